// QRN.EXE's entry point.
#include <objbase.h>
#include <windows.h>

#include <string>

#include "app/app.h"
#include "base/widetext.h"

namespace {

// The command line after the program's name, as UTF-8: read as UTF-16 so
// that names outside the ANSI code page come through. The program's name
// ends at its closing quote, or at the first blank when it is not quoted,
// as the system splits it for WinMain.
std::string CommandTail() {
  const wchar_t* line = GetCommandLineW();
  if (!line) return std::string();
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return WideToUtf8Shown(line);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CoInitialize(nullptr);
  int rc = QrnMain(instance, CommandTail());
  CoUninitialize();
  ExitProcess(static_cast<UINT>(rc));
}
