// QRN.EXE's exported interface: the functions other programs call after
// loading QRN.EXE as a library, under the undecorated names of exports/qrn.def.
//
// All are __stdcall. Strings are OLE counted byte strings holding ANSI bytes
// (SysAllocStringByteLen / SysFreeString), a null pointer being the empty
// string. A string passed by value is only read. A string slot passed by
// reference (BSTR*) that the callee stores into has its old string released
// and a new one left in it, which the caller then owns; a null slot is left
// alone.
//
// Inside, names are UTF-8: the strings are converted from and to the ANSI
// code page here. A string that is not text of that code page, or a name
// (chosen in the picker, or a setting) that the code page cannot hold
// exactly, is never handed on mangled: the call leaves its slots null, sets
// the thread's last error to 1113 (ERROR_NO_UNICODE_TRANSLATION) and, for
// VTPICKF, returns 1113 instead of a button's number. The accessors set the
// last error to 0 when they worked.
//
// Each one first binds QRN.EXE's own imports (exports/selfbind.h), so that
// they work in a program that loaded QRN.EXE as a library.
#pragma once

#include <windows.h>
// The OLE strings need the line above first.
#include <oleauto.h>

#include <cstdint>

namespace qrnexport {

extern "C" {

// The picker's string settings: mode non-zero stores the slot's text, mode 0
// replaces the slot's text by the setting.
void __stdcall VTPICKINFILE(BSTR* value, int32_t mode);
void __stdcall VTPICKLASTFILE(BSTR* value, int32_t mode);
void __stdcall VTFILTERCHOICE(BSTR* value, int32_t mode);
void __stdcall VTPICKFILTER(BSTR* value, int32_t mode);
void __stdcall VTUSEFILTER(BSTR* value, int32_t mode);

// The one-shot requests (see picker.h).
int32_t __stdcall VTPICKMULTI(int32_t value);
int32_t __stdcall VTNOTICONISE(int32_t value);

// The picker (see picker.h for the arguments); selection and name are slots.
int32_t __stdcall VTPICKF(HWND owner, BSTR startPath, BSTR title, BSTR filters, BSTR buttons,
                          BSTR listLabel, BSTR treeLabel, BSTR filterLabel, BSTR reserved,
                          BSTR nameLabel, int32_t editMode, BSTR* selection, BSTR* name,
                          int32_t firstPatternOnly);

// The picker's window procedure and the filter of its modal loop.
LRESULT __stdcall DIRLISTPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int32_t __stdcall DLDIALOGMESSAGE(HWND dialog, MSG* message);

// The main window's procedure, exported as WNDPROC.
LRESULT __stdcall ExportedWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Records the module's instance on process attach; 1 for every reason.
BOOL __stdcall DLLMAIN(HINSTANCE instance, DWORD reason, LPVOID reserved);

}  // extern "C"

}  // namespace qrnexport
