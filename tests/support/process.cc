/*
 * Starts, polls, waits for and kills other programs for the tests, with one implementation over
 * the Win32 process calls and one over posix_spawn and waitpid. ChildProcess keeps started_,
 * ended_ and code_ the same way on both: Start refuses a second start, and Ended, Wait and Kill
 * set ended_ and keep code_ once the child is seen to have gone. After that they answer from the
 * kept state without asking the system again. Kill and the destructor end a running child and then
 * wait until it is gone.
 */
#include "tests/support/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

// Declared here for posix_spawn, which is handed the parent's environment so the child inherits
// it.
extern char** environ;
#endif

#include "base/fs.h"
#ifdef _WIN32
#include "base/widetext.h"
#endif

namespace {

// Step of the POSIX polling wait: a limit is rounded up to whole steps, so 5 ms gives sleeps at 0,
// 2 and 4 ms.
constexpr int32_t kPollMs = 2;

std::string FolderOf(const std::string& path) {
  // Either separator counts, and the folder keeps its trailing one so a name can be appended:
  // "/a/b/t" gives "/a/b/", and "t" gives "".
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

#ifdef _WIN32
// One argument as the C runtime's command line parser splits it again:
// quoted when it holds blanks or quotes, backslashes before a quote doubled.
std::string QuoteArgument(const std::string& a) {
  // An empty argument falls through and is written as "" so that it is not lost when the line is
  // split.
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and one more escapes the quote itself: a\"b
      // becomes "a\\\"b".
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}
#endif

}  // namespace

std::string ThisProgramPath() {
#ifdef _WIN32
  return PlatformFileSystem()->ExeName();
#else
  char buf[PATH_MAX];
  // readlink writes no terminator, so n gives the length; a failure gives an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
#endif
}

std::string ProgramBeside(const std::string& name) {
#ifdef _WIN32
  return FolderOf(ThisProgramPath()) + name + ".exe";
#else
  return FolderOf(ThisProgramPath()) + name;
#endif
}

ChildProcess::~ChildProcess() {
  if (started_ && !ended_) Kill();
#ifdef _WIN32
  if (process_) CloseHandle(process_);
#endif
}

#ifdef _WIN32

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& output) {
  if (started_) return false;
  // The program goes into the command line too, because the child's own first argument is taken
  // from that line.
  std::string line = QuoteArgument(program);
  for (const std::string& a : args) line += " " + QuoteArgument(a);
  // Names and arguments are UTF-8 here, UTF-16 for the system.
  std::wstring wide_line, wide_program, wide_output;
  if (Utf8ToWide(line, &wide_line) != 0 || Utf8ToWide(program, &wide_program) != 0 ||
      Utf8ToWide(output, &wide_output) != 0)
    return false;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // The handle is made inheritable so that the child can get it, and shared for reading so tests
    // can read the file while the child writes.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    out = CreateFileW(wide_output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
  }
  PROCESS_INFORMATION pi = {};
  // Handles are inherited only when output is redirected. CreateProcessW may write into the
  // command line, so it gets a writable buffer.
  const BOOL ok = CreateProcessW(wide_program.c_str(), &wide_line[0], nullptr, nullptr,
                                 out != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &si, &pi);
  // The parent's copy is closed whether or not the child started; a started child holds its own.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  started_ = true;
  ended_ = false;
  return true;
}

bool ChildProcess::Ended() {
  if (!started_ || ended_) return ended_;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  code_ = static_cast<int>(code);
  ended_ = true;
  return true;
}

int ChildProcess::Wait(int32_t timeout_ms) {
  if (!started_) return -1;
  if (!ended_) {
    // The wait's own result is not used: Ended decides, so a timeout and a failed wait both give
    // -1.
    WaitForSingleObject(process_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (!Ended()) return -1;
  }
  return code_;
}

void ChildProcess::Kill() {
  if (!started_ || Ended()) return;
  // 137 is what ExitCodeOf gives for SIGKILL (128 + 9), so killed children report the same code on
  // both systems.
  TerminateProcess(process_, 137);
  WaitForSingleObject(process_, INFINITE);
  Ended();
}

#else

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& output) {
  if (started_) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    // The file is opened as descriptor 1 in the child, and then 2 is made a copy of it, so
    // standard error lands in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any nonzero value means no child
  // was started.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  started_ = true;
  ended_ = false;
  return true;
}

namespace {

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Uses the shell convention for a child ended by a signal: SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool ChildProcess::Ended() {
  if (!started_ || ended_) return ended_;
  int status = 0;
  // WNOHANG gives 0 while the child runs. An error such as an already reaped child counts as
  // ended, with code -1.
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0) return false;
  code_ = got == pid_ ? ExitCodeOf(status) : -1;
  ended_ = true;
  return true;
}

int ChildProcess::Wait(int32_t timeout_ms) {
  if (!started_) return -1;
  // Without a limit the call blocks, retrying when a signal interrupts it. The polling loop below
  // then stops at once, because waited < timeout_ms is false.
  if (timeout_ms < 0 && !ended_) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    code_ = got == pid_ ? ExitCodeOf(status) : -1;
    ended_ = true;
  }
  // A timeout of 0 makes this a single check.
  for (int32_t waited = 0; !Ended() && waited < timeout_ms; waited += kPollMs) SleepMs(kPollMs);
  return ended_ ? code_ : -1;
}

void ChildProcess::Kill() {
  if (!started_ || Ended()) return;
  kill(pid_, SIGKILL);
  // Waiting without limit reaps the child, so no finished process is left behind.
  Wait();
}

#endif
