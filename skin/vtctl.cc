// The engine's dialog services: background images, the popup container,
// push buttons, tooltips, edges, captions and control helpers.
//
// Containers and buttons are windows of the engine's own classes: each keeps
// its record in its window's extra bytes, made when the window is and freed
// on its WM_NCDESTROY. What is given to windows of other classes is noted in
// one process-wide record (Ctl()), so that a handle can be told apart from
// any other and released once: background images by window, the colours
// given to controls and the brushes for them, and one tooltip window per
// parent. Entries of windows that are gone are dropped when the record is
// next searched.
#include "skin/vtctl.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/widetext.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

constexpr char kButtonClass[] = "VTBUT3D";
constexpr char kPopupClass[] = "VTPOPUP";

// The close button lights up red, as on the main window's frame.
constexpr COLORREF kCloseHover = RGB(0xD9, 0x3A, 0x2B);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr int kGlyphHalf = 5;
constexpr int kTitleLead = 12;
constexpr size_t kTipBuffer = 1024;
// Where a container's or a button's record sits in its window's extra bytes.
constexpr int kRecordSlot = 0;
constexpr int kRecordBytes = static_cast<int>(sizeof(LONG_PTR));

// --- drawing helpers ------------------------------------------------------------------

COLORREF Mix(COLORREF a, COLORREF b, int percent) { return MixColours(a, b, percent, 100); }

void RoundBox(HDC dc, const RECT& r, int radius, COLORREF line, COLORREF fill) {
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, line));
  GdiObject<HBRUSH> brush(CreateSolidBrush(fill));
  Selected p(dc, pen.get());
  Selected b(dc, brush.get());
  RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
}

POINT PointOf(LPARAM lparam) {
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

std::string TextOf(HWND window) {
  if (IsWindowUnicode(window)) {
    const int wide_length = GetWindowTextLengthW(window);
    if (wide_length <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(wide_length) + 1, L'\0');
    const int got = GetWindowTextW(window, &wide[0], wide_length + 1);
    wide.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return WideToUtf8Shown(wide);
  }
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  length = GetWindowTextA(window, &text[0], length + 1);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

// --- the process-wide record -------------------------------------------------------------

struct Backdrop {
  HWND window = nullptr;
  HBITMAP bitmap = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  HDC dc = nullptr;  // while the caller draws (VTGETDC .. VTRELEASEDC)
  HGDIOBJ old = nullptr;
};

struct Container {
  HWND window = nullptr;
  HWND hosted = nullptr;
  HWND focus = nullptr;  // the control to give the focus back to
  int32_t style = kPopupStyleDark;
  bool active = true;
  bool close_hot = false;
  bool close_down = false;
};

struct Button {
  HWND window = nullptr;
  HFONT font = nullptr;
  bool classic = false;
  bool hot = false;
  bool down = false;  // the mouse went down on it and is still held
  bool inside = false;
};

struct Coloured {
  HWND control = nullptr;
  COLORREF ink = 0;
  COLORREF back = 0;
};

struct Brush {
  COLORREF colour = 0;
  HBRUSH brush = nullptr;  // kept for the life of the process
};

struct Tips {
  HWND parent = nullptr;
  HWND tip = nullptr;
};

struct CtlRecord {
  std::vector<Backdrop> backdrops;
  std::vector<Coloured> coloured;
  std::vector<Brush> brushes;
  std::vector<Tips> tips;
};

CtlRecord& Ctl() {
  static auto* record = new CtlRecord();
  return *record;
}

template <typename T, typename Match>
T* Find(std::vector<T>& all, Match match) {
  for (T& item : all) {
    if (match(item)) return &item;
  }
  return nullptr;
}

template <typename T, typename Match>
void Drop(std::vector<T>& all, Match match) {
  all.erase(std::remove_if(all.begin(), all.end(), match), all.end());
}

Backdrop* BackdropOf(HWND window) {
  if (!window) return nullptr;
  return Find(Ctl().backdrops, [window](const Backdrop& b) { return b.window == window; });
}

// --- records kept on the window -----------------------------------------------------------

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

Container* ContainerOf(HWND window) { return RecordOn<Container>(window, kPopupClass); }

Button* ButtonOf(HWND window) { return RecordOn<Button>(window, kButtonClass); }

void EndDrawing(Backdrop& b) {
  if (!b.dc) return;
  if (b.old) SelectObject(b.dc, b.old);
  DeleteDC(b.dc);
  b.dc = nullptr;
  b.old = nullptr;
}

void ReleaseBackdrop(Backdrop& b) {
  EndDrawing(b);
  if (b.bitmap) DeleteObject(b.bitmap);
  b.bitmap = nullptr;
}

void ForgetBackdrop(HWND window) {
  if (Backdrop* b = BackdropOf(window)) ReleaseBackdrop(*b);
  Drop(Ctl().backdrops, [window](const Backdrop& b) { return b.window == window; });
}

HBRUSH BrushFor(COLORREF colour) {
  CtlRecord& r = Ctl();
  if (Brush* b = Find(r.brushes, [colour](const Brush& x) { return x.colour == colour; })) {
    return b->brush;
  }
  HBRUSH brush = CreateSolidBrush(colour);
  if (brush) r.brushes.push_back(Brush{colour, brush});
  return brush;
}

// Copies the part of parent's background image under child onto dc at (0, 0);
// the panel face when parent has none.
void PaintParentBackground(HWND child, HDC dc, int width, int height) {
  HWND parent = GetParent(child);
  Backdrop* b = BackdropOf(parent);
  RECT area = {0, 0, width, height};
  if (!b || !b->bitmap) {
    Fill(dc, area, SkinColour(kPanelFace));
    return;
  }
  POINT at = {0, 0};
  MapWindowPoints(child, parent, &at, 1);
  if (b->dc) {
    BitBlt(dc, 0, 0, width, height, b->dc, at.x, at.y, SRCCOPY);
    return;
  }
  MemoryDc source(dc, b->bitmap);
  if (source.ok()) {
    BitBlt(dc, 0, 0, width, height, source.get(), at.x, at.y, SRCCOPY);
  } else {
    Fill(dc, area, SkinColour(kPanelFace));
  }
}

// --- background images --------------------------------------------------------------------

LRESULT PaintBackdrop(HWND window, Backdrop& b) {
  PaintDcAlwaysEnded paint(window);
  if (!paint.get()) return 1;
  if (b.dc) {
    BitBlt(paint.get(), 0, 0, b.width, b.height, b.dc, 0, 0, SRCCOPY);
    return 1;
  }
  MemoryDc source(paint.get(), b.bitmap);
  if (source.ok()) BitBlt(paint.get(), 0, 0, b.width, b.height, source.get(), 0, 0, SRCCOPY);
  return 1;
}

LRESULT ColourControl(WPARAM wparam, LPARAM lparam) {
  auto control = reinterpret_cast<HWND>(lparam);
  COLORREF ink = 0, back = 0;
  if (!VTGETCOLOR(control, ink, back)) return 0;
  auto dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, ink);
  SetBkColor(dc, back);
  return reinterpret_cast<LRESULT>(BrushFor(back));
}

LRESULT BackdropMessage(HWND window, Backdrop& b, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return PaintBackdrop(window, b);
    case WM_CTLCOLORSTATIC:
      return ColourControl(wparam, lparam);
    case WM_NCDESTROY:
      // The image goes with its window; the procedure still sees the message.
      ForgetBackdrop(window);
      return 0;
    default:
      return 0;
  }
}

// --- the popup container ------------------------------------------------------------------

RECT CaptionRect(HWND container) {
  RECT client = {};
  GetClientRect(container, &client);
  const SkinMetrics& m = CurrentSkinMetrics();
  return RECT{m.border, m.border, client.right - m.border, m.border + m.caption_height};
}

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
    Line(dc, x - h + shift, y - h, x + h + 1, y + h + 1 - shift, ink);
    Line(dc, x + h - shift, y - h, x - h - 1, y + h + 1 - shift, ink);
  }
}

void PaintContainer(HWND window, const Container& c) {
  PaintDcAlwaysEnded paint(window);
  if (!paint.get()) return;
  RECT client = {};
  GetClientRect(window, &client);
  Canvas canvas(paint.get(), client.right, client.bottom);
  HDC dc = canvas.dc();
  const bool light = c.style == kPopupStyleLight;
  const COLORREF face = SkinColour(light ? kPanelFace : kCaptionFace);
  COLORREF ink = SkinColour(light ? kPanelInk : kCaptionText);
  if (!c.active) ink = Mix(ink, face, 45);
  Fill(dc, client, SkinColour(kPanelFace));
  RECT caption = CaptionRect(window);
  Fill(dc, caption, face);
  if (light) {
    Fill(dc, RECT{caption.left, caption.bottom - 1, caption.right, caption.bottom},
         Mix(SkinColour(kPanelFace), SkinColour(kPanelInk), 18));
  }
  RECT close = CloseRect(window);
  const std::string title = KeptText(window);
  {
    Selected font(dc, SkinCaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    RECT place = {caption.left + kTitleLead, caption.top, close.left - 4, caption.bottom};
    DrawUtf8(dc, title, &place, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  COLORREF glyph = ink;
  if (c.close_hot) {
    Fill(dc, close, c.close_down ? Mix(kCloseHover, RGB(0, 0, 0), 19) : kCloseHover);
    glyph = kWhite;
  }
  PaintCloseGlyph(dc, close, glyph);
  const int border = CurrentSkinMetrics().border;
  const COLORREF line = SkinColour(kFrameLine);
  for (int i = 0; i < border; ++i) {
    RECT r = {i, i, client.right - i, client.bottom - i};
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, line);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, line);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, line);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, line);
  }
  canvas.Show();
}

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
  if (c.focus && IsWindow(c.focus) && IsChild(c.window, c.focus)) return c.focus;
  HWND first = c.hosted && IsWindow(c.hosted) ? FirstTabStop(c.hosted) : nullptr;
  return first ? first : c.hosted;
}

void SetCloseState(HWND window, Container& c, bool hot, bool down) {
  if (c.close_hot == hot && c.close_down == down) return;
  c.close_hot = hot;
  c.close_down = down;
  InvalidateCaption(window);
}

LRESULT OnContainerHitTest(HWND window, LPARAM lparam) {
  POINT at = PointOf(lparam);
  ScreenToClient(window, &at);
  RECT caption = CaptionRect(window);
  if (PtInRect(&caption, at) && !InClose(window, at)) return HTCAPTION;
  return HTCLIENT;
}

LRESULT OnContainerMouseMove(HWND window, Container& c, LPARAM lparam) {
  const bool inside = InClose(window, PointOf(lparam));
  if (inside) {
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
  }
  SetCloseState(window, c, inside, c.close_down && inside);
  return 1;
}

LRESULT OnContainerButtonDown(HWND window, Container& c, LPARAM lparam) {
  if (!InClose(window, PointOf(lparam))) return 1;
  SetCapture(window);
  SetCloseState(window, c, true, true);
  return 1;
}

LRESULT OnContainerButtonUp(HWND window, Container& c, LPARAM lparam) {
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
    if (focus && IsChild(window, focus)) c.focus = focus;
    return 1;
  }
  if (!IsIconic(window)) {
    if (HWND target = FocusTarget(c)) SetFocus(target);
  }
  return 1;
}

LRESULT OnContainerSetText(HWND window, WPARAM wparam, LPARAM lparam) {
  LRESULT done = KeepTextWide(window, wparam, lparam);
  InvalidateCaption(window);
  return done ? done : TRUE;
}

LRESULT OnContainerDestroyed(HWND window, WPARAM wparam, LPARAM lparam) {
  DetachRecord<Container>(window);
  DefWindowProcA(window, WM_NCDESTROY, wparam, lparam);
  return 1;
}

LRESULT ContainerMessage(HWND window, Container& c, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return OnContainerHitTest(window, lparam);
    case WM_ERASEBKGND:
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

// --- buttons ---------------------------------------------------------------------------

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

void PaintSkinButton(HDC dc, const RECT& r, bool pressed, bool focused, bool hot, bool enabled) {
  const COLORREF panel = SkinColour(kPanelFace);
  const COLORREF accent = SkinColour(kSelectionFace);
  const COLORREF back = SkinColour(kControlBack);
  COLORREF line = focused ? accent : Mix(panel, SkinColour(kPanelInk), 30);
  COLORREF fill = back;
  if (pressed) {
    fill = Mix(back, accent, 22);
  } else if (hot) {
    fill = Mix(back, accent, 9);
  }
  RECT body = r;
  if (focused) {
    RoundBox(dc, r, 8, Mix(accent, panel, 45), Mix(accent, panel, 45));
    InflateRect(&body, -1, -1);
  }
  if (!enabled) line = Mix(panel, SkinColour(kPanelInk), 18);
  RoundBox(dc, body, 6, line, fill);
}

void PaintButton(HWND window, Button& b) {
  PaintDcAlwaysEnded paint(window);
  if (!paint.get()) return;
  RECT client = {};
  GetClientRect(window, &client);
  Canvas canvas(paint.get(), client.right, client.bottom);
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
  if (!enabled) ink = Mix(ink, SkinColour(kPanelFace), 55);
  SetTextColor(dc, ink);
  RECT text = client;
  if (pressed) OffsetRect(&text, 0, 1);
  DrawUtf8(dc, caption, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  canvas.Show();
}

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

LRESULT OnButtonMouseMove(HWND window, Button& b, LPARAM lparam) {
  const bool inside = InsideClient(window, lparam);
  if (inside && !b.hot) {
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, window, 0};
    TrackMouseEvent(&leave);
  }
  SetButtonLook(window, b, inside, b.down, inside);
  return 0;
}

LRESULT OnButtonDown(HWND window, Button& b) {
  if (GetFocus() != window) SetFocus(window);
  SetCapture(window);
  SetButtonLook(window, b, true, true, true);
  return 0;
}

LRESULT OnButtonUp(HWND window, Button& b, LPARAM lparam) {
  const bool clicked = b.down && InsideClient(window, lparam);
  SetButtonLook(window, b, b.hot, false, false);
  if (GetCapture() == window) ReleaseCapture();
  if (clicked) Click(window);
  return 0;
}

void AttachButton(HWND window) {
  auto fresh = std::make_unique<Button>();
  fresh->window = window;
  AttachRecord(window, std::move(fresh));
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) AttachButton(window);
  Button* b = reinterpret_cast<Button*>(GetWindowLongPtrA(window, kRecordSlot));
  if (!b) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintButton(window, *b);
      return 0;
    case WM_SETFONT:
      b->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(b->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      return OnButtonMouseMove(window, *b, lparam);
    case WM_MOUSELEAVE:
      SetButtonLook(window, *b, false, b->down, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OnButtonDown(window, *b);
    case WM_LBUTTONUP:
      return OnButtonUp(window, *b, lparam);
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != window) SetButtonLook(window, *b, false, false, false);
      return 0;
    case WM_KEYDOWN:
      if (wparam != VK_SPACE && wparam != VK_RETURN) break;
      Click(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BM_CLICK:
      Click(window);
      return 0;
    case WM_SETTEXT: {
      LRESULT done = DefWindowProcA(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, FALSE);
      return done;
    }
    case WM_NCDESTROY:
      DetachRecord<Button>(window);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// --- tooltips ----------------------------------------------------------------------------

HWND TipWindowOf(HWND parent, bool make) {
  CtlRecord& r = Ctl();
  Drop(r.tips, [](const Tips& t) { return !IsWindow(t.tip) || !IsWindow(t.parent); });
  if (Tips* t = Find(r.tips, [parent](const Tips& x) { return x.parent == parent; })) return t->tip;
  if (!make) return nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  HWND tip =
      CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                      WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, EngineModule(), nullptr);
  if (!tip) return nullptr;
  SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 480);
  r.tips.push_back(Tips{parent, tip});
  return tip;
}

void DestroyTipsOf(HWND parent) {
  CtlRecord& r = Ctl();
  for (const Tips& t : r.tips) {
    if (t.parent == parent && IsWindow(t.tip)) DestroyWindow(t.tip);
  }
  Drop(r.tips, [parent](const Tips& t) { return t.parent == parent; });
}

TOOLINFOA ToolFor(HWND parent, HWND control) {
  TOOLINFOA info = {};
  info.cbSize = TTTOOLINFOA_V1_SIZE;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = parent;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  return info;
}

}  // namespace

// --- buttons ---------------------------------------------------------------------------

HWND VTBUT3D(HWND parent, const std::string& caption, HFONT font, int32_t x, int32_t y,
             int32_t width, int32_t height, int32_t id, const ButtonStyleRecord& style) {
  if (!parent || !IsWindow(parent) ||
      !RegisterEngineClass(kButtonClass, ButtonProc, CS_DBLCLKS, kRecordBytes)) {
    return nullptr;
  }
  HWND button = CreateWindowExA(
      0, kButtonClass, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), EngineModule(), nullptr);
  if (!button) return nullptr;
  if (Button* b = ButtonOf(button)) {
    b->font = font ? font : SkinCaptionFont();
    b->classic = style.bytes[kButtonFaceByte] != 1;
  }
  return button;
}

// --- background images ---------------------------------------------------------------------

HBITMAP VTCREATEMEMBMP(HWND window, int32_t width, int32_t height) {
  if (!window || !IsWindow(window) || width <= 0 || height <= 0) return nullptr;
  HBITMAP bitmap = nullptr;
  {
    WindowDc screen(nullptr);
    if (!screen.get()) return nullptr;
    bitmap = CreateCompatibleBitmap(screen.get(), width, height);
    if (!bitmap) return nullptr;
    MemoryDc paint(screen.get(), bitmap);
    if (paint.ok()) VTFILLRECT(paint.get(), 0, 0, width, height, SkinColour(kPanelFace));
  }
  ForgetBackdrop(window);
  Backdrop b;
  b.window = window;
  b.bitmap = bitmap;
  b.width = width;
  b.height = height;
  Ctl().backdrops.push_back(b);
  return bitmap;
}

HDC VTGETDC(HWND window) {
  Backdrop* b = BackdropOf(window);
  if (!b || !b->bitmap) return nullptr;
  if (b->dc) return b->dc;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HGDIOBJ old = SelectObject(dc, b->bitmap);
  if (!old) {
    DeleteDC(dc);
    return nullptr;
  }
  b->dc = dc;
  b->old = old;
  return dc;
}

void VTRELEASEDC(HWND window, HDC dc) {
  Backdrop* b = BackdropOf(window);
  if (!b || !dc || b->dc != dc) return;
  EndDrawing(*b);
  if (IsWindow(window)) InvalidateRect(window, nullptr, FALSE);
}

void VTDELETEMEMBMP(HANDLE handle) {
  if (!handle) return;
  CtlRecord& r = Ctl();
  if (Backdrop* b = Find(r.backdrops, [handle](const Backdrop& x) { return x.bitmap == handle; })) {
    ForgetBackdrop(b->window);
    return;
  }
  auto window = static_cast<HWND>(handle);
  if (ButtonOf(window) && IsWindow(window)) DestroyWindow(window);
}

// --- the popup container ------------------------------------------------------------------

HWND VTPOPUPCONTAINER(HWND window, const std::string& name, int32_t x, int32_t y, int32_t, int32_t,
                      WNDPROC proc, int32_t, int32_t style) {
  if (!window || !IsWindow(window) ||
      !RegisterEngineClass(kPopupClass, DefWindowProcA, CS_DROPSHADOW, kRecordBytes)) {
    return nullptr;
  }
  RECT inside = {};
  GetClientRect(window, &inside);
  const int32_t left = VTGETSYSTEMMETRICS(4);
  const int32_t top = VTGETSYSTEMMETRICS(1);
  const int32_t width = inside.right + left + VTGETSYSTEMMETRICS(5);
  const int32_t height = inside.bottom + top + VTGETSYSTEMMETRICS(6);
  const std::string title = name.empty() ? TextOf(window) : name;
  HWND owner = GetWindow(window, GW_OWNER);
  HWND focus = GetFocus();
  if (!(focus && IsChild(window, focus))) focus = FirstTabStop(window);

  HWND container = CreateWindowExA(0, kPopupClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                                   width, height, owner, nullptr, EngineModule(), nullptr);
  if (!container) return nullptr;
  // Kept again as UTF-16: creation keeps it in the code page.
  KeepTextWide(container, 0, reinterpret_cast<LPARAM>(title.c_str()));
  auto c = std::make_unique<Container>();
  c->window = container;
  c->hosted = window;
  c->focus = focus;
  c->style = style;
  AttachRecord(container, std::move(c));
  if (proc) SetWindowLongPtrA(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));

  const LONG hosted_style = GetWindowLongA(window, GWL_STYLE);
  SetWindowLongA(window, GWL_STYLE,
                 static_cast<LONG>((hosted_style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS));
  SetParent(window, container);
  SetWindowPos(window, HWND_TOP, left, top, inside.right, inside.bottom,
               SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  ShowWindow(container, SW_SHOW);
  SetForegroundWindow(container);
  UpdateWindow(container);
  return focus ? focus : container;
}

HWND VTPOPUPOF(HWND window) {
  for (HWND w = window; w; w = GetParent(w)) {
    if (ContainerOf(w)) return w;
  }
  return nullptr;
}

int32_t VTPOPUPSTYLE(HWND container) {
  const Container* c = ContainerOf(container);
  return c ? c->style : -1;
}

LRESULT VTGETBOX(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window) return 0;
  // A window that became a child (hosted by a container) no longer takes its
  // owned tooltip window with it: the tooltip goes here.
  if (message == WM_DESTROY) DestroyTipsOf(window);
  if (Container* c = ContainerOf(window))
    return ContainerMessage(window, *c, message, wparam, lparam);
  if (Backdrop* b = BackdropOf(window)) return BackdropMessage(window, *b, message, wparam, lparam);
  if (message == WM_CTLCOLORSTATIC) return ColourControl(wparam, lparam);
  return 0;
}

// --- drawing --------------------------------------------------------------------------

int32_t VTGETSYSTEMMETRICS(int32_t index) {
  const SkinMetrics& m = CurrentSkinMetrics();
  switch (index) {
    case 1:
      return m.border + m.caption_height;
    case 2:
      return m.menu_height;
    case 3:
      return m.status_height;
    case 4:
    case 5:
    case 6:
      return m.border;
    default:
      return 0;
  }
}

void VTDRAWEDGE(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t edge,
                int32_t sides) {
  if (!dc || width <= 0 || height <= 0) return;
  const COLORREF face = SkinColour(kPanelFace);
  const COLORREF ink = SkinColour(kPanelInk);
  COLORREF line = 0;
  switch (edge) {
    case kEdgeEtched:
      line = Mix(face, ink, 16);
      break;
    case kEdgeField:
      line = Mix(face, ink, 32);
      if (width > 2 && height > 2) {
        VTFILLRECT(dc, x + 1, y + 1, width - 2, height - 2, SkinColour(kControlBack));
      }
      break;
    default: {
      RECT r = {x, y, x + width, y + height};
      DrawEdge(dc, &r, static_cast<UINT>(edge), static_cast<UINT>(sides) & BF_RECT);
      return;
    }
  }
  if (sides & BF_TOP) VTFILLRECT(dc, x, y, width, 1, line);
  if (sides & BF_BOTTOM) VTFILLRECT(dc, x, y + height - 1, width, 1, line);
  if (sides & BF_LEFT) VTFILLRECT(dc, x, y, 1, height, line);
  if (sides & BF_RIGHT) VTFILLRECT(dc, x + width - 1, y, 1, height, line);
}

void VTPRINT3DU(HDC dc, const std::string& text, int32_t x, int32_t y, COLORREF ink, COLORREF back,
                HFONT font, int32_t mode) {
  if (!dc || text.empty()) return;
  Selected select(dc, font ? font : SkinCaptionFont());
  const COLORREF old_ink = SetTextColor(dc, ink);
  const COLORREF old_back = SetBkColor(dc, back);
  const int old_mode = SetBkMode(dc, mode == kPrintOpaque ? OPAQUE : TRANSPARENT);
  RECT place = {x, y, x, y};
  DrawUtf8(dc, text, &place, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP);
  SetBkMode(dc, old_mode);
  SetBkColor(dc, old_back);
  SetTextColor(dc, old_ink);
}

void VTGETTEXTEXTENT(HWND window, HFONT font, const std::string& text, int32_t& width,
                     int32_t& height) {
  width = 0;
  height = 0;
  WindowDc dc(window);
  if (!dc.get()) return;
  Selected select(dc.get(), font ? font : SkinDefaultFont());
  SIZE size = {};
  if (GetTextExtentPoint32A(dc.get(), text.c_str(), static_cast<int>(text.size()), &size)) {
    width = size.cx;
    height = size.cy;
  }
}

void VTDELETEOBJECT(HGDIOBJ& object) {
  if (object) DeleteObject(object);
  object = nullptr;
}

// --- controls ---------------------------------------------------------------------------

void VTSETCOLOR(HWND control, COLORREF text, COLORREF back) {
  if (!control || !IsWindow(control)) return;
  CtlRecord& r = Ctl();
  Drop(r.coloured, [](const Coloured& c) { return !IsWindow(c.control); });
  if (Coloured* c =
          Find(r.coloured, [control](const Coloured& x) { return x.control == control; })) {
    c->ink = text;
    c->back = back;
  } else {
    r.coloured.push_back(Coloured{control, text, back});
  }
  BrushFor(back);
  InvalidateRect(control, nullptr, TRUE);
}

bool VTGETCOLOR(HWND control, COLORREF& text, COLORREF& back) {
  if (!control || !IsWindow(control)) return false;
  const Coloured* c =
      Find(Ctl().coloured, [control](const Coloured& x) { return x.control == control; });
  if (!c) return false;
  text = c->ink;
  back = c->back;
  return true;
}

void VTLIMITTEXTEDIT(HWND edit, int32_t limit) {
  if (edit) SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(limit > 0 ? limit : 0), 0);
}

int32_t VTADDSTRINGCOMBO(HWND combo, const std::string& text) {
  if (!combo) return CB_ERR;
  const std::wstring shown = Utf8ToWideShown(text);
  return static_cast<int32_t>(
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str())));
}

int32_t VTADDSTRINGLISTBOX(HWND list, const std::string& text) {
  if (!list) return LB_ERR;
  const std::wstring shown = Utf8ToWideShown(text);
  return static_cast<int32_t>(
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str())));
}

std::string VTGETTEXTCOMBO(HWND combo, int32_t item) {
  if (!combo || item < 0) return std::string();
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(item), 0);
  if (length == CB_ERR || length <= 0) return std::string();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item),
                                   reinterpret_cast<LPARAM>(&text[0]));
  text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
  return WideToUtf8Shown(text);
}

std::string VTGETTEXTLISTBOX(HWND list, int32_t item) {
  if (!list || item < 0) return std::string();
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
  if (length == LB_ERR || length <= 0) return std::string();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got =
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
  return WideToUtf8Shown(text);
}

std::string VTGETCTLTEXT(HWND control) { return control ? TextOf(control) : std::string(); }

void VTBUTTONTIP(HWND parent, HWND control, const std::string& text) {
  if (!parent || !control || !IsWindow(parent) || !IsWindow(control)) return;
  HWND tip = TipWindowOf(parent, true);
  if (!tip) return;
  TOOLINFOA info = ToolFor(parent, control);
  std::string copy = text;
  info.lpszText = &copy[0];
  TOOLINFOA known = ToolFor(parent, control);
  if (SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&known))) {
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  }
}

std::string VTBUTTONTIPTEXT(HWND parent, HWND control) {
  HWND tip = TipWindowOf(parent, false);
  if (!tip) return std::string();
  std::vector<char> buffer(kTipBuffer, '\0');
  TOOLINFOA info = ToolFor(parent, control);
  info.lpszText = buffer.data();
  SendMessageA(tip, TTM_GETTEXTA, buffer.size(), reinterpret_cast<LPARAM>(&info));
  buffer.back() = '\0';
  return std::string(buffer.data());
}
