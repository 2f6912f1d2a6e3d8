// The popup container: the engine's frame around a dialog window of the
// caller's, with a caption, a close button and the frame line, its record in
// the container window's extra bytes.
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

// Containers are registered and created under this class name, and ContainerOf passes it when
// fetching a window's record.
constexpr char kPopupClass[] = "VTPOPUP";

// The close button lights up red, as on the main window's frame.
constexpr COLORREF kCloseHover = RGB(0xD9, 0x3A, 0x2B);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
// Half the span of the close cross: with a centre at (376, 16), each diagonal is drawn between
// coordinates 5 before and 6 past the centre.
constexpr int kGlyphHalf = 5;
constexpr int kTitleLead = 12;

// Per-container state, created and attached in VTPOPUPCONTAINER and detached at WM_NCDESTROY;
// every handler below works on it by reference.
struct Container {
  HWND window = nullptr;
  HWND hosted = nullptr;
  HWND focus = nullptr;  // the control to give the focus back to
  int32_t style = kPopupStyleDark;
  bool active = true;
  // close_hot means the pointer is over the close button; close_down means the left button went
  // down on it and has not been released.
  bool close_hot = false;
  bool close_down = false;
};

Container* ContainerOf(HWND window) { return RecordOn<Container>(window, kPopupClass); }

// Caption strip inside the frame border: with border 1, caption_height 30 and a client width of
// 400, this gives {1, 1, 399, 31}.
RECT CaptionRect(HWND container) {
  RECT client = {};
  GetClientRect(container, &client);
  const SkinMetrics& m = CurrentSkinMetrics();
  return RECT{m.border, m.border, client.right - m.border, m.border + m.caption_height};
}

// Right end of the caption, button_width wide: with the numbers above and button_width 46, this
// gives {353, 1, 399, 31}.
RECT CloseRect(HWND container) {
  RECT caption = CaptionRect(container);
  caption.left = caption.right - CurrentSkinMetrics().button_width;
  return caption;
}

bool InClose(HWND container, POINT at) {
  RECT close = CloseRect(container);
  return PtInRect(&close, at) != FALSE;
}

void InvalidateCaption(HWND container) {
  RECT caption = CaptionRect(container);
  InvalidateRect(container, &caption, FALSE);
}

void PaintCloseGlyph(HDC dc, const RECT& place, COLORREF ink) {
  const int x = (place.left + place.right) / 2;
  const int y = (place.top + place.bottom) / 2;
  const int h = kGlyphHalf;
  // Two strokes side by side make each diagonal a little heavier.
  for (int shift = 0; shift < 2; ++shift) {
    // With centre (376, 16) the first pass draws (371, 11) to (382, 22) and the second draws (372,
    // 11) to (382, 21).
    Line(dc, x - h + shift, y - h, x + h + 1, y + h + 1 - shift, ink);
    Line(dc, x + h - shift, y - h, x - h - 1, y + h + 1 - shift, ink);
  }
}

// The caption bar: its face, the title and the close button.
void PaintContainerCaption(HDC dc, HWND window, const Container& c) {
  // Only kPopupStyleLight uses the panel colours; any other style value gets the caption colours.
  const bool light = c.style == kPopupStyleLight;
  const COLORREF face = SkinColour(light ? kPanelFace : kCaptionFace);
  COLORREF ink = SkinColour(light ? kPanelInk : kCaptionText);
  // An inactive container's ink goes through Mix with the face colour, so the title and the cross
  // look dimmed.
  if (!c.active) ink = Mix(ink, face, 45, 100);
  RECT caption = CaptionRect(window);
  Fill(dc, caption, face);
  // The light caption shares the panel's face, so a one-pixel line along its bottom edge divides
  // it from the body.
  if (light) {
    Fill(dc, RECT{caption.left, caption.bottom - 1, caption.right, caption.bottom},
         Mix(SkinColour(kPanelFace), SkinColour(kPanelInk), 18, 100));
  }
  RECT close = CloseRect(window);
  const std::string title = KeptText(window);
  {
    Selected font(dc, SkinCaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    // The title runs from kTitleLead past the caption edge to 4 pixels before the close button and
    // is cut with an ellipsis.
    RECT place = {caption.left + kTitleLead, caption.top, close.left - 4, caption.bottom};
    DrawUtf8(dc, title, &place, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  COLORREF glyph = ink;
  // Only a hot button gets a fill, red or darker red while pressed, with a white cross; otherwise
  // the cross sits on the caption face.
  if (c.close_hot) {
    Fill(dc, close, c.close_down ? Mix(kCloseHover, RGB(0, 0, 0), 19, 100) : kCloseHover);
    glyph = kWhite;
  }
  PaintCloseGlyph(dc, close, glyph);
}

void PaintContainer(HWND window, const Container& c) {
  PaintCanvasAlwaysEnded canvas(window);
  if (!canvas.ok()) return;
  const RECT& client = canvas.client();
  HDC dc = canvas.dc();
  // Order matters: body, then caption, then the outline last so the frame line lies over both.
  Fill(dc, client, SkinColour(kPanelFace));
  PaintContainerCaption(dc, window, c);
  Outline(dc, client, CurrentSkinMetrics().border, SkinColour(kFrameLine));
  canvas.Show();
}

// Only direct children are searched, in z-order, and the first visible, enabled tab stop wins.
HWND FirstTabStop(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The window may not be shown yet: its children's own style decides.
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
  }
  return nullptr;
}

// The control the container gives the focus to when it gets it.
HWND FocusTarget(const Container& c) {
  // Falls back from the remembered control to the hosted dialog's first tab stop, then to the
  // dialog itself, which may be null.
  if (c.focus && IsWindow(c.focus) && IsChild(c.window, c.focus)) return c.focus;
  HWND first = c.hosted && IsWindow(c.hosted) ? FirstTabStop(c.hosted) : nullptr;
  return first ? first : c.hosted;
}

void SetCloseState(HWND window, Container& c, bool hot, bool down) {
  // Repaints only on a change, so mouse moves within the button do not repaint each time.
  if (c.close_hot == hot && c.close_down == down) return;
  c.close_hot = hot;
  c.close_down = down;
  InvalidateCaption(window);
}

LRESULT OnContainerHitTest(HWND window, LPARAM lparam) {
  POINT at = PointOf(lparam);
  ScreenToClient(window, &at);
  RECT caption = CaptionRect(window);
  // The caption outside the close button reports HTCAPTION so the system drags the container; the
  // close button stays client so its mouse messages reach the handlers.
  if (PtInRect(&caption, at) && !InClose(window, at)) return HTCAPTION;
  return HTCLIENT;
}

LRESULT OnContainerMouseMove(HWND window, Container& c, LPARAM lparam) {
  const bool inside = InClose(window, PointOf(lparam));
  if (inside) {
    // Asks for WM_MOUSELEAVE so the highlight goes when the pointer leaves the window.
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
  }
  // Moving out while pressed clears close_down for good: returning and releasing inside then does
  // not close.
  SetCloseState(window, c, inside, c.close_down && inside);
  return 1;
}

LRESULT OnContainerButtonDown(HWND window, Container& c, LPARAM lparam) {
  if (!InClose(window, PointOf(lparam))) return 1;
  // Capture makes the button-up arrive even if it is released outside the container.
  SetCapture(window);
  SetCloseState(window, c, true, true);
  return 1;
}

LRESULT OnContainerButtonUp(HWND window, Container& c, LPARAM lparam) {
  // Closing needs both a press that began on the button and a release inside it.
  const bool was_down = c.close_down;
  const bool inside = InClose(window, PointOf(lparam));
  SetCloseState(window, c, inside, false);
  if (GetCapture() == window) ReleaseCapture();
  // The procedure decides what closing means; the record may be gone after.
  if (was_down && inside) SendMessageA(window, WM_CLOSE, 0, 0);
  return 1;
}

LRESULT OnContainerActivate(HWND window, Container& c, WPARAM wparam) {
  c.active = LOWORD(wparam) != WA_INACTIVE;
  InvalidateCaption(window);
  if (!c.active) {
    HWND focus = GetFocus();
    // The focused control is saved so reactivation can return the focus there.
    if (focus && IsChild(window, focus)) c.focus = focus;
    return 1;
  }
  if (!IsIconic(window)) {
    if (HWND target = FocusTarget(c)) SetFocus(target);
  }
  return 1;
}

LRESULT OnContainerSetText(HWND window, WPARAM wparam, LPARAM lparam) {
  // The title is kept as UTF-16 for the caption painter; a zero from KeepTextWide is still
  // answered TRUE.
  LRESULT done = KeepTextWide(window, wparam, lparam);
  InvalidateCaption(window);
  return done ? done : TRUE;
}

LRESULT OnContainerDestroyed(HWND window, WPARAM wparam, LPARAM lparam) {
  // The record is detached before default processing, so ContainerOf finds nothing for any later
  // message.
  DetachRecord<Container>(window);
  DefWindowProcA(window, WM_NCDESTROY, wparam, lparam);
  return 1;
}

// Answers 0 for messages it does not handle and for keys other than Escape.
LRESULT OnContainerMessage(HWND window, Container& c, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return OnContainerHitTest(window, lparam);
    case WM_ERASEBKGND:
      // Erasing is skipped because WM_PAINT fills the whole client area.
      return 1;
    case WM_PAINT:
      PaintContainer(window, c);
      return 1;
    case WM_MOUSEMOVE:
      return OnContainerMouseMove(window, c, lparam);
    case WM_MOUSELEAVE:
      if (!c.close_down) SetCloseState(window, c, false, false);
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OnContainerButtonDown(window, c, lparam);
    case WM_LBUTTONUP:
      return OnContainerButtonUp(window, c, lparam);
    case WM_CAPTURECHANGED:
      // Losing capture to another window cancels the hot and pressed look.
      if (reinterpret_cast<HWND>(lparam) != window) SetCloseState(window, c, false, false);
      return 1;
    case WM_ACTIVATE:
      return OnContainerActivate(window, c, wparam);
    case WM_SETFOCUS:
      if (HWND target = FocusTarget(c)) {
        if (target != window) SetFocus(target);
      }
      return 1;
    case WM_KEYDOWN:
      if (wparam != VK_ESCAPE) return 0;
      SendMessageA(window, WM_CLOSE, 0, 0);
      return 1;
    case WM_SETTEXT:
      return OnContainerSetText(window, wparam, lparam);
    case WM_DESTROY:
      return 1;
    case WM_NCDESTROY:
      return OnContainerDestroyed(window, wparam, lparam);
    default:
      return 0;
  }
}

// Makes window (its client the size of inside) a child of container at
// (left, top) and shows the container in front.
void HostAndShow(HWND container, HWND window, int left, int top, const RECT& inside) {
  // The dialog becomes a child before SetParent; SWP_FRAMECHANGED below makes the new style take
  // effect.
  const LONG hosted_style = GetWindowLongA(window, GWL_STYLE);
  SetWindowLongA(window, GWL_STYLE,
                 static_cast<LONG>((hosted_style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS));
  SetParent(window, container);
  // The client rectangle starts at 0, so its right and bottom are the dialog's width and height.
  SetWindowPos(window, HWND_TOP, left, top, inside.right, inside.bottom,
               SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  ShowWindow(container, SW_SHOW);
  SetForegroundWindow(container);
  UpdateWindow(container);
}

}  // namespace

// False means the window has no container record and the caller must handle the message itself.
bool ContainerMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  Container* c = ContainerOf(window);
  if (!c) return false;
  result = OnContainerMessage(window, *c, message, wparam, lparam);
  return true;
}

HWND VTPOPUPCONTAINER(HWND window, const std::string& name, int32_t x, int32_t y, int32_t, int32_t,
                      WNDPROC proc, int32_t, int32_t style) {
  if (!window || !IsWindow(window) ||
      !RegisterEngineClass(kPopupClass, DefWindowProcA, CS_DROPSHADOW, kRecordBytes)) {
    return nullptr;
  }
  RECT inside = {};
  GetClientRect(window, &inside);
  // The container is the hosted client plus margins: if the metrics gave 2, 30, 2 and 2, a 300 by
  // 200 client makes a 304 by 232 container.
  const int32_t left = VTGETSYSTEMMETRICS(4);
  const int32_t top = VTGETSYSTEMMETRICS(1);
  const int32_t width = inside.right + left + VTGETSYSTEMMETRICS(5);
  const int32_t height = inside.bottom + top + VTGETSYSTEMMETRICS(6);
  // An empty name takes the hosted window's own text.
  const std::string title = name.empty() ? TextOf(window) : name;
  HWND owner = GetWindow(window, GW_OWNER);
  HWND focus = GetFocus();
  // The remembered focus is the current focus if it lies in the dialog, else its first tab stop,
  // possibly null.
  if (!(focus && IsChild(window, focus))) focus = FirstTabStop(window);

  // The dialog's owner becomes the container's owner; the container is created hidden and shown by
  // HostAndShow.
  HWND container = CreateWindowExA(0, kPopupClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                                   width, height, owner, nullptr, EngineModule(), nullptr);
  if (!container) return nullptr;
  // Kept again as UTF-16: creation keeps it in the code page.
  KeepTextWide(container, 0, reinterpret_cast<LPARAM>(title.c_str()));
  // The record is attached before proc replaces the class procedure and before showing, so
  // messages sent while hosting find it.
  auto c = std::make_unique<Container>();
  c->window = container;
  c->hosted = window;
  c->focus = focus;
  c->style = style;
  AttachRecord(container, std::move(c));
  if (proc) SetWindowLongPtrA(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));

  HostAndShow(container, window, left, top, inside);
  // Returns the control meant to have the focus, or the container when there is none.
  return focus ? focus : container;
}

HWND PopupOf(HWND window) {
  // Walks from the window itself up through its parents to the first with a container record.
  for (HWND w = window; w; w = GetParent(w)) {
    if (ContainerOf(w)) return w;
  }
  return nullptr;
}

int32_t PopupStyle(HWND container) {
  const Container* c = ContainerOf(container);
  // -1 means the window has no container record.
  return c ? c->style : -1;
}
