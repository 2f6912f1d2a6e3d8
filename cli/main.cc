// qrn: the command line of QRN.
//
// Names inside the program are UTF-8. On Windows the arguments come in as
// UTF-16 (wmain) and are turned into UTF-8; what the program prints goes to
// a console as UTF-16 (WriteConsoleW), whatever its code page, and to a file
// or a pipe as the UTF-8 bytes themselves.
#include <cstdlib>
#include <iostream>

#include "base/fs.h"
#include "cli/commands.h"

#ifdef _WIN32
#include <windows.h>

#include <streambuf>
#include <string>

#include "base/widetext.h"

namespace {

// Writes to a console as UTF-16, whole characters at a time: a sequence cut
// by a flush waits for its last bytes.
class ConsoleBuf final : public std::streambuf {
 public:
  explicit ConsoleBuf(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (c == '\n' || pending_.size() >= 4096) Emit();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.size() >= 4096 || pending_.find('\n') != std::string::npos) Emit();
    return n;
  }
  int sync() override {
    Emit();
    return 0;
  }

 private:
  void Emit() {
    // Up to the last character that is complete.
    size_t end = pending_.size();
    size_t back = 0;
    while (back < 3 && back < end &&
           (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80)
      ++back;
    if (back < end) {
      const unsigned char lead = static_cast<unsigned char>(pending_[end - 1 - back]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) end -= back + 1;
    }
    const std::wstring text = Utf8ToWideShown(pending_.substr(0, end));
    pending_.erase(0, end);
    DWORD written = 0;
    for (size_t at = 0; at < text.size(); at += written) {
      if (!WriteConsoleW(console_, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                         nullptr) ||
          written == 0)
        break;
    }
  }

  HANDLE console_;
  std::string pending_;
};

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// A console that takes ANSI colour sequences: its virtual terminal mode on.
bool ConsoleShowsColour(HANDLE h) {
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || h == nullptr || GetConsoleMode(h, &mode) == 0) return false;
  const DWORD vt = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & vt) != 0 || SetConsoleMode(h, mode | vt) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg;
    if (WideToUtf8(argv[i], &arg) != kErrOk) {
      std::cerr << "QRNCLI.EXE: argument " << i << " is not valid text\n";
      return 2;
    }
    args.push_back(arg);
  }
  ConsoleBuf out_console(GetStdHandle(STD_OUTPUT_HANDLE));
  ConsoleBuf err_console(GetStdHandle(STD_ERROR_HANDLE));
  std::ostream console_out(&out_console), console_err(&err_console);
  CliIo io;
  io.out = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) ? &console_out : &std::cout;
  io.err = IsConsole(GetStdHandle(STD_ERROR_HANDLE)) ? &console_err : &std::cerr;
  io.terminal = StderrIsTerminal();
  io.colour = WantsColour(ConsoleShowsColour(GetStdHandle(STD_OUTPUT_HANDLE)), std::getenv("TERM"),
                          std::getenv("NO_COLOR"));
  int rc = RunQrn(args, io);
  io.out->flush();
  io.err->flush();
  return rc;
}

#else

#include <unistd.h>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CliIo io;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.terminal = StderrIsTerminal();
  io.colour = WantsColour(isatty(1) == 1, std::getenv("TERM"), std::getenv("NO_COLOR"));
  int rc = RunQrn(args, io);
  std::cout.flush();
  return rc;
}

#endif
