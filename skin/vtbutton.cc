// The engine's push buttons (class "VTBUT3D"): a rounded face in the panel
// colours or the system's classic one, drawn over the parent's background
// image, with the record of their state in the button window's extra bytes.
#include <windows.h>

#include <memory>
#include <string>

#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtctl.h"
#include "skin/vtctlparts.h"
#include "skin/vtdraw.h"

namespace {

constexpr char kButtonClass[] = "VTBUT3D";

// One record per button window, made at WM_NCCREATE and freed at WM_NCDESTROY by ButtonProc; the
// look flags change only through SetButtonLook, so each change repaints once.
struct Button {
  HWND window = nullptr;
  // A null font makes painting fall back to the skin's caption font.
  HFONT font = nullptr;
  // Set at creation from the style record; chooses the system push-button face instead of the
  // skin's rounded one.
  bool classic = false;
  // True while the pointer is over the client area; it also marks that leave tracking has already
  // been asked for.
  bool hot = false;
  bool down = false;  // the mouse went down on it and is still held
  // Whether the pointer was last seen inside the client. Together with down it gives the pressed
  // look, so dragging out while the button is held shows it raised.
  bool inside = false;
};

Button* ButtonOf(HWND window) { return RecordOn<Button>(window, kButtonClass); }

// Draws a rounded rectangle with a one-pixel outline. The Selected guards are declared after the
// pen and brush, so they are destroyed first and the objects leave the DC before they are freed.
void RoundBox(HDC dc, const RECT& r, int radius, COLORREF line, COLORREF fill) {
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, line));
  GdiObject<HBRUSH> brush(CreateSolidBrush(fill));
  Selected p(dc, pen.get());
  Selected b(dc, brush.get());
  RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
}

// Reports a click the way a system button does: WM_COMMAND to the parent, with the control id in
// the low word, BN_CLICKED in the high word and the button's handle in lparam. Keys and BM_CLICK
// also come here, so the enabled check keeps a disabled button from reporting.
void Click(HWND button) {
  if (!IsWindowEnabled(button)) return;
  HWND parent = GetParent(button);
  const int id = GetDlgCtrlID(button);
  if (parent) {
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
}

void PaintClassicButton(HDC dc, const RECT& r, const Button& b, bool pressed, bool focused) {
  RECT face = r;
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  if (focused) {
    RECT ring = r;
    InflateRect(&ring, -3, -3);
    DrawFocusRect(dc, &ring);
  }
  (void)b;
}

// The focus ring is a filled rounded box one pixel larger than the body; it is drawn first and the
// body then covers all but its edge. The disabled outline colour is set last, so it overrides the
// focus colour. Pressed passes 22 of 100 toward the accent to Mix and hot passes 9, so a press is
// tinted more strongly than a hover.
void PaintSkinButton(HDC dc, const RECT& r, bool pressed, bool focused, bool hot, bool enabled) {
  const COLORREF panel = SkinColour(kPanelFace);
  const COLORREF accent = SkinColour(kSelectionFace);
  const COLORREF back = SkinColour(kControlBack);
  COLORREF line = focused ? accent : Mix(panel, SkinColour(kPanelInk), 30, 100);
  COLORREF fill = back;
  if (pressed) {
    fill = Mix(back, accent, 22, 100);
  } else if (hot) {
    fill = Mix(back, accent, 9, 100);
  }
  RECT body = r;
  if (focused) {
    RoundBox(dc, r, 8, Mix(accent, panel, 45, 100), Mix(accent, panel, 45, 100));
    InflateRect(&body, -1, -1);
  }
  if (!enabled) line = Mix(panel, SkinColour(kPanelInk), 18, 100);
  RoundBox(dc, body, 6, line, fill);
}

// Paints the parent's background first, so the corners outside the rounded face show the parent's
// image, then draws the face and then the caption. A pressed caption moves one pixel down.
void PaintButton(HWND window, Button& b) {
  PaintCanvasAlwaysEnded canvas(window);
  if (!canvas.ok()) return;
  const RECT& client = canvas.client();
  HDC dc = canvas.dc();
  PaintParentBackground(window, dc, client.right, client.bottom);
  const bool pressed = b.down && b.inside;
  const bool focused = GetFocus() == window;
  const bool enabled = IsWindowEnabled(window) != FALSE;
  if (b.classic) {
    PaintClassicButton(dc, client, b, pressed, focused);
  } else {
    PaintSkinButton(dc, client, pressed, focused, b.hot, enabled);
  }
  const std::string caption = TextOf(window);
  Selected font(dc, b.font ? b.font : SkinCaptionFont());
  SetBkMode(dc, TRANSPARENT);
  COLORREF ink = b.classic ? GetSysColor(COLOR_BTNTEXT) : SkinColour(kControlText);
  // Disabled text is mixed 55 of 100 toward the panel face.
  if (!enabled) ink = Mix(ink, SkinColour(kPanelFace), 55, 100);
  SetTextColor(dc, ink);
  RECT text = client;
  if (pressed) OffsetRect(&text, 0, 1);
  DrawUtf8(dc, caption, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  canvas.Show();
}

// Stores the three flags and repaints only when one of them changed, so repeated mouse moves do
// not redraw. There is no erase because PaintButton covers the whole client itself.
void SetButtonLook(HWND window, Button& b, bool hot, bool down, bool inside) {
  if (b.hot == hot && b.down == down && b.inside == inside) return;
  b.hot = hot;
  b.down = down;
  b.inside = inside;
  InvalidateRect(window, nullptr, FALSE);
}

bool InsideClient(HWND window, LPARAM lparam) {
  RECT client = {};
  GetClientRect(window, &client);
  POINT at = PointOf(lparam);
  return PtInRect(&client, at) != FALSE;
}

// Asks for WM_MOUSELEAVE only on entering, while hot is still false, so tracking is requested once
// per visit. While the mouse is captured and outside, hot and inside go false but down stays set,
// so moving back in restores the pressed look.
LRESULT OnButtonMouseMove(HWND window, Button& b, LPARAM lparam) {
  const bool inside = InsideClient(window, lparam);
  if (inside && !b.hot) {
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
  }
  SetButtonLook(window, b, inside, b.down, inside);
  return 0;
}

// Takes the focus and the capture, so the release is seen even when it happens outside the button.
LRESULT OnButtonDown(HWND window, Button& b) {
  if (GetFocus() != window) SetFocus(window);
  SetCapture(window);
  SetButtonLook(window, b, true, true, true);
  return 0;
}

LRESULT OnButtonUp(HWND window, Button& b, LPARAM lparam) {
  // Computed before SetButtonLook clears down. A release outside the client, or one with no press
  // before it, does not click.
  const bool clicked = b.down && InsideClient(window, lparam);
  SetButtonLook(window, b, b.hot, false, false);
  if (GetCapture() == window) ReleaseCapture();
  // Click comes after the capture is released, so the parent's handler runs with the mouse free.
  if (clicked) Click(window);
  return 0;
}

// ButtonProc calls this at WM_NCCREATE, so the record exists for every later message and for
// ButtonOf as soon as CreateWindowExA returns.
void AttachButton(HWND window) {
  auto fresh = std::make_unique<Button>();
  fresh->window = window;
  AttachRecord(window, std::move(fresh));
}

// The mouse's messages; false for any other.
bool OnButtonMouse(HWND window, Button& b, UINT message, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_MOUSEMOVE:
      result = OnButtonMouseMove(window, b, lparam);
      return true;
    case WM_MOUSELEAVE:
      SetButtonLook(window, b, false, b.down, false);
      return true;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so a quick second press arrives as a double click; it is handled
    // as a press so that it is not lost.
    case WM_LBUTTONDBLCLK:
      result = OnButtonDown(window, b);
      return true;
    case WM_LBUTTONUP:
      result = OnButtonUp(window, b, lparam);
      return true;
    case WM_CAPTURECHANGED:
      // lparam is the window taking the capture. When another window takes it in the middle of a
      // press, the press is dropped without a click.
      if (reinterpret_cast<HWND>(lparam) != window) SetButtonLook(window, b, false, false, false);
      return true;
    default:
      return false;
  }
}

LRESULT OnButtonSetFont(HWND window, Button& b, WPARAM wparam, LPARAM lparam) {
  b.font = reinterpret_cast<HFONT>(wparam);
  // The low word of lparam is the redraw flag of WM_SETFONT.
  if (LOWORD(lparam)) InvalidateRect(window, nullptr, FALSE);
  return 0;
}

LRESULT OnButtonSetText(HWND window, WPARAM wparam, LPARAM lparam) {
  // The default procedure stores the text. The repaint follows because PaintButton draws the
  // caption.
  LRESULT done = DefWindowProcA(window, WM_SETTEXT, wparam, lparam);
  InvalidateRect(window, nullptr, FALSE);
  return done;
}

// Painting, the font, the focus, the keys and the text; false for any other
// message and for keys other than Space and Enter.
bool OnButtonOwn(HWND window, Button& b, UINT message, WPARAM wparam, LPARAM lparam,
                 LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_ERASEBKGND:
      // Reports the background as erased, since PaintButton paints every pixel.
      result = 1;
      return true;
    case WM_PAINT:
      PaintButton(window, b);
      return true;
    case WM_SETFONT:
      result = OnButtonSetFont(window, b, wparam, lparam);
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(b.font);
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return true;
    case WM_KEYDOWN:
      // Other keys return false and go on to DefWindowProcA.
      if (wparam != VK_SPACE && wparam != VK_RETURN) return false;
      Click(window);
      return true;
    case WM_GETDLGCODE:
      // Tells the dialog manager that this is a push button but not the default one.
      result = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return true;
    case BM_CLICK:
      Click(window);
      return true;
    case WM_SETTEXT:
      result = OnButtonSetText(window, wparam, lparam);
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The record is attached before the slot is read, so WM_NCCREATE itself finds it. Messages that
  // arrive before it find no record and go to DefWindowProcA.
  if (message == WM_NCCREATE) AttachButton(window);
  Button* b = reinterpret_cast<Button*>(GetWindowLongPtrA(window, kRecordSlot));
  if (!b) return DefWindowProcA(window, message, wparam, lparam);
  LRESULT result = 0;
  if (OnButtonMouse(window, *b, message, lparam, result) ||
      OnButtonOwn(window, *b, message, wparam, lparam, result)) {
    return result;
  }
  // Neither handler claims WM_NCDESTROY, so it reaches this line; the record is freed before
  // default processing.
  if (message == WM_NCDESTROY) DetachRecord<Button>(window);
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// True only for a window that carries a button record and still exists.
bool IsEngineButton(HWND window) { return ButtonOf(window) && IsWindow(window); }

HWND VTBUT3D(HWND parent, const std::string& caption, HFONT font, int32_t x, int32_t y,
             int32_t width, int32_t height, int32_t id, const ButtonStyleRecord& style) {
  // Registers the class with double clicks and with extra bytes for the record. A missing parent
  // or a failed registration gives null.
  if (!parent || !IsWindow(parent) ||
      !RegisterEngineClass(kButtonClass, ButtonProc, CS_DBLCLKS, kRecordBytes)) {
    return nullptr;
  }
  // The id is passed in the menu parameter, as child windows take it; Click later reads it back
  // with GetDlgCtrlID.
  HWND button = CreateWindowExA(
      0, kButtonClass, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), EngineModule(), nullptr);
  if (!button) return nullptr;
  if (Button* b = ButtonOf(button)) {
    b->font = font ? font : SkinCaptionFont();
    // Any value of the face byte other than 1 gives the classic face.
    b->classic = style.bytes[kButtonFaceByte] != 1;
  }
  return button;
}
