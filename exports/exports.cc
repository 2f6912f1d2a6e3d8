// The exported functions: OLE counted strings in and out, handed on to the
// in-process calls. Nothing here may depend on QRN's start-up having run.
#include "exports/exports.h"

#include <string>

#include "app/app.h"
#include "base/widetext.h"
#include "exports/selfbind.h"
#include "picker/picker.h"

namespace {

// The caller's ANSI bytes as the UTF-8 used inside; *rc receives
// kErrNoUnicodeTranslation when they are not text of the code page.
std::string TextOf(BSTR text, int32_t* rc) {
  if (!text) return std::string();
  const std::string ansi(reinterpret_cast<const char*>(text), SysStringByteLen(text));
  std::string utf8;
  if (const int32_t e = AnsiToUtf8(ansi, &utf8)) *rc = e;
  return utf8;
}

// Releases the slot's string and leaves a new one for text (null when
// empty), in the ANSI code page. A text that code page cannot hold exactly
// leaves null and gives kErrNoUnicodeTranslation: a name turned into
// look-alikes or '?' could name another file.
int32_t Replace(BSTR* slot, const std::string& text) {
  if (!slot) return 0;
  std::string ansi;
  const int32_t rc = Utf8ToAnsi(text, &ansi);
  BSTR fresh =
      ansi.empty() ? nullptr : SysAllocStringByteLen(ansi.data(), static_cast<UINT>(ansi.size()));
  SysFreeString(*slot);
  *slot = fresh;
  return rc;
}

void Access(void (*accessor)(std::string&, int32_t), BSTR* value, int32_t mode) {
  BindOwnImports();
  if (!value) return;
  int32_t rc = 0;
  std::string text = TextOf(*value, &rc);
  if (rc == 0) {
    accessor(text, mode);
    if (mode == 0) rc = Replace(value, text);
  }
  SetLastError(static_cast<DWORD>(rc));
}

}  // namespace

namespace qrnexport {

void __stdcall VTPICKINFILE(BSTR* value, int32_t mode) { Access(::VTPICKINFILE, value, mode); }

void __stdcall VTPICKLASTFILE(BSTR* value, int32_t mode) { Access(::VTPICKLASTFILE, value, mode); }

void __stdcall VTFILTERCHOICE(BSTR* value, int32_t mode) { Access(::VTFILTERCHOICE, value, mode); }

void __stdcall VTPICKFILTER(BSTR* value, int32_t mode) { Access(::VTPICKFILTER, value, mode); }

void __stdcall VTUSEFILTER(BSTR* value, int32_t mode) { Access(::VTUSEFILTER, value, mode); }

int32_t __stdcall VTPICKMULTI(int32_t value) {
  BindOwnImports();
  return ::VTPICKMULTI(value);
}

int32_t __stdcall VTNOTICONISE(int32_t value) {
  BindOwnImports();
  return ::VTNOTICONISE(value);
}

int32_t __stdcall VTPICKF(HWND owner, BSTR startPath, BSTR title, BSTR filters, BSTR buttons,
                          BSTR listLabel, BSTR treeLabel, BSTR filterLabel, BSTR reserved,
                          BSTR nameLabel, int32_t editMode, BSTR* selection, BSTR* name,
                          int32_t firstPatternOnly) {
  BindOwnImports();
  int32_t rc = 0;
  PickRequest r;
  r.owner = owner;
  r.startPath = TextOf(startPath, &rc);
  r.title = TextOf(title, &rc);
  r.filters = TextOf(filters, &rc);
  r.buttons = TextOf(buttons, &rc);
  r.listLabel = TextOf(listLabel, &rc);
  r.treeLabel = TextOf(treeLabel, &rc);
  r.filterLabel = TextOf(filterLabel, &rc);
  r.reserved = TextOf(reserved, &rc);
  r.nameLabel = TextOf(nameLabel, &rc);
  r.editMode = editMode;
  r.firstPatternOnly = firstPatternOnly;
  std::string chosen = selection ? TextOf(*selection, &rc) : std::string();
  std::string typed = name ? TextOf(*name, &rc) : std::string();
  if (rc != 0) {
    SetLastError(static_cast<DWORD>(rc));
    return rc;
  }
  const int32_t result = ::VTPICKF(r, chosen, typed);
  // What was chosen must reach the caller whole or not at all.
  rc = Replace(selection, chosen);
  if (const int32_t e = Replace(name, typed)) rc = e;
  if (rc != 0) {
    Replace(selection, std::string());
    Replace(name, std::string());
    SetLastError(static_cast<DWORD>(rc));
    return rc;
  }
  return result;
}

LRESULT __stdcall DIRLISTPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  BindOwnImports();
  return ::DIRLISTPROC(window, message, wparam, lparam);
}

int32_t __stdcall DLDIALOGMESSAGE(HWND dialog, MSG* message) {
  BindOwnImports();
  return ::DLDIALOGMESSAGE(dialog, message);
}

LRESULT __stdcall ExportedWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  BindOwnImports();
  return MainWndProc(window, message, wparam, lparam);
}

BOOL __stdcall DLLMAIN(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  BindOwnImports();
  return ::DLLMAIN(instance, reason, reserved);
}

}  // namespace qrnexport
