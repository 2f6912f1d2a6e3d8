// The exported functions: OLE counted strings in and out, handed on to the
// in-process calls. Nothing here may depend on QRN's start-up having run.
#include "exports/exports.h"

#include <string>

#include "app/app.h"
#include "exports/selfbind.h"
#include "picker/picker.h"

namespace {

std::string TextOf(BSTR text) {
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

// Releases the slot's string and leaves a new one for text (null when empty).
void Replace(BSTR* slot, const std::string& text) {
  if (!slot) return;
  BSTR fresh =
      text.empty() ? nullptr : SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()));
  SysFreeString(*slot);
  *slot = fresh;
}

void Access(void (*accessor)(std::string&, int32_t), BSTR* value, int32_t mode) {
  BindOwnImports();
  if (!value) return;
  std::string text = TextOf(*value);
  accessor(text, mode);
  if (mode == 0) Replace(value, text);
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
  PickRequest r;
  r.owner = owner;
  r.startPath = TextOf(startPath);
  r.title = TextOf(title);
  r.filters = TextOf(filters);
  r.buttons = TextOf(buttons);
  r.listLabel = TextOf(listLabel);
  r.treeLabel = TextOf(treeLabel);
  r.filterLabel = TextOf(filterLabel);
  r.reserved = TextOf(reserved);
  r.nameLabel = TextOf(nameLabel);
  r.editMode = editMode;
  r.firstPatternOnly = firstPatternOnly;
  std::string chosen = selection ? TextOf(*selection) : std::string();
  std::string typed = name ? TextOf(*name) : std::string();
  const int32_t result = ::VTPICKF(r, chosen, typed);
  Replace(selection, chosen);
  Replace(name, typed);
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
