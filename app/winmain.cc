// QRN.EXE's entry point.
#include <objbase.h>
#include <windows.h>

#include "app/app.h"

// COM is initialised around QrnMain, and its return code becomes the exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_tail, int) {
  CoInitialize(nullptr);
  int rc = QrnMain(instance, command_tail ? command_tail : "");
  CoUninitialize();
  ExitProcess(static_cast<UINT>(rc));
}
