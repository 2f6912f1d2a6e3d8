// The program's process-wide state, which start-up, the window procedure and
// the commands share, and the instance DLLMAIN records when another program
// loads QRN.EXE.
#include <windows.h>

#include "app/app.h"
#include "picker/picker.h"

AppState& App() {
  static auto* state = new AppState();
  return *state;
}

BOOL WINAPI DLLMAIN(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    App().instance = instance;
    SetPickerInstance(instance);
  }
  return TRUE;
}
