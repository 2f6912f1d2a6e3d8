// Other programs for the tests: started with arguments, waited for, killed
// hard. posix_spawn and signals natively, CreateProcessW and
// TerminateProcess under Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The running test program's full file name.
std::string ThisProgramPath();
// A program in the test program's folder: name, with ".exe" under Windows.
std::string ProgramBeside(const std::string& name);

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child still running.
  ~ChildProcess();

  // Starts program with args (the program's name is not among them). Its
  // standard output and error go to output (created or emptied) when given.
  // False when it could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& output = std::string());
  bool started() const { return started_; }
  // True once the child has ended (its exit code is then kept).
  bool Ended();
  // Waits for the child at most timeout_ms (< 0: without limit). Returns its
  // exit code, or -1 when it has not ended in time.
  int Wait(int32_t timeout_ms = -1);
  // Ends the child at once, as SIGKILL or TerminateProcess do, and waits for
  // it to be gone.
  void Kill();

 private:
  bool started_ = false;
  bool ended_ = false;
  int code_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};
