// What the engine's dialog controls share (Windows only): the background
// images (vtback.cc), the popup container (vtpopup.cc), the push buttons
// (vtbutton.cc) and the colours and tooltips given to other controls
// (vtctl.cc, which also answers VTGETBOX by asking each of them in turn).
//
// Containers and buttons are windows of the engine's own classes: each keeps
// its record in its window's extra bytes, made when the window is and freed
// on its WM_NCDESTROY. What is given to windows of other classes is kept in
// properties of those windows.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "skin/skin.h"

// Where a container's or a button's record sits in its window's extra bytes.
constexpr int kRecordSlot = 0;
constexpr int kRecordBytes = static_cast<int>(sizeof(LONG_PTR));

// The record on a window of the engine's class class_name; null for any
// other window and once the record is gone.
template <typename T>
T* RecordOn(HWND window, const char* class_name) {
  if (!IsEngineWindow(window, class_name)) return nullptr;
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, kRecordSlot));
}

// Gives window its record; the window owns it from here on.
template <typename T>
void AttachRecord(HWND window, std::unique_ptr<T> record) {
  SetWindowLongPtrA(window, kRecordSlot, reinterpret_cast<LONG_PTR>(record.release()));
}

// Takes the record off window (for freeing); null when it has none.
template <typename T>
std::unique_ptr<T> DetachRecord(HWND window) {
  std::unique_ptr<T> record(reinterpret_cast<T*>(GetWindowLongPtrA(window, kRecordSlot)));
  SetWindowLongPtrA(window, kRecordSlot, 0);
  return record;
}

// The client point a mouse message carries.
inline POINT PointOf(LPARAM lparam) {
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// The window text of window as UTF-8 (a wide window's) or in the code page.
std::string TextOf(HWND window);

// --- background images (vtback.cc) ----------------------------------------------------

// Copies the part of parent's background image under child onto dc at (0, 0);
// the panel face when parent has none.
void PaintParentBackground(HWND child, HDC dc, int width, int height);
// VTGETBOX for a window with a background image: false for any other window.
bool BackdropMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

// --- the popup container (vtpopup.cc) ---------------------------------------------------

// VTGETBOX for a container: false for any other window.
bool ContainerMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

// --- buttons (vtbutton.cc) ----------------------------------------------------------------

// True when window is a live push button of the engine.
bool IsEngineButton(HWND window);

// --- colours and tooltips of other controls (vtctl.cc) ------------------------------------

// Answers WM_CTLCOLORSTATIC of a control given colours by VTSETCOLOR; 0 for
// any other control.
LRESULT ColourControl(WPARAM wparam, LPARAM lparam);
// Destroys the tooltip window VTBUTTONTIP made for parent, if any.
void DestroyTipsOf(HWND parent);
