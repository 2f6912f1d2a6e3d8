// Skinned modal boxes (VTMSGBOX).
//
// A box is a popup window of the class "VTMSGBOX", owned by the caller's
// top-level window. It draws its own caption bar (the skin's caption face,
// caption text and close button, as on the main window's frame), a body in
// the record's colours with the icon at the left and the text beside it, and
// a footer band with the buttons at the right.
//
// So that other programs and screen readers can read and work a box, its
// window text is the caption, the text lives in a "Static" child (the lines
// joined with CR LF) and the buttons are real "Button" children (drawn by
// the box) whose window texts are their captions; BM_CLICK works on them.
//
// VTMSGBOX runs its own message loop with the owner disabled. Keys for the
// box are handled in that loop before dispatch: Enter presses the button
// with the focus (the first one at the start), Escape and Alt+F4 close the
// box, Tab, Shift+Tab and the arrow keys move between the buttons, and a
// button's accelerator letter (with or without Alt) presses it. WM_QUIT ends
// the loop and is posted again once the box is gone. On every way out the
// owner is enabled before the box is destroyed, then activated again.
#include <algorithm>
#include <string>
#include <vector>

#include "base/widetext.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

constexpr char kBoxClass[] = "VTMSGBOX";
constexpr int kTextId = 1000;      // the Static; the buttons are 1, 2, ...
constexpr size_t kMaxButtons = 8;  // further captions are not shown
constexpr uint16_t kRecordMarker = 0xFFFF;

// --- the box's record ----------------------------------------------------------

struct BoxLayout {
  int width = 0;
  int height = 0;
  RECT caption = {};  // the caption bar, close button included
  RECT close = {};
  RECT body = {};
  RECT footer = {};
  RECT icon = {};
  RECT text = {};
  int wrap = 0;  // the width the text's lines are broken at
  int line_height = 16;
  std::vector<RECT> buttons;
  RECT extra = {};  // the caller's control, under the text
};

struct BoxColours {
  COLORREF ink;
  COLORREF face;
  COLORREF footer;
  COLORREF separator;
  COLORREF frame;
  COLORREF caption_face;
  COLORREF caption_text;
  COLORREF close_hover;
  COLORREF accent;
  COLORREF accent_text;
  COLORREF button_face;
  COLORREF button_line;
};

struct BoxState {
  std::string caption;
  std::string text;  // lines joined with CR LF
  std::vector<std::string> captions;
  HFONT caption_font = nullptr;
  HFONT text_font = nullptr;
  HICON icon = nullptr;
  BoxColours colours = {};
  HBRUSH face_brush = nullptr;  // for the Static, owned by VTMSGBOX
  BoxLayout layout;
  const BoxExtra* extra = nullptr;

  HWND box = nullptr;
  HWND text_window = nullptr;
  std::vector<HWND> buttons;
  int focus = 0;  // the button that had the focus last
  int hot = -1;   // the button under the mouse
  bool close_hot = false;
  bool close_down = false;

  bool done = false;
  int32_t result = 0;
};

BoxColours ColoursFor(const MsgBoxRecord& record) {
  BoxColours c = {};
  bool filled = record.marker == kRecordMarker;
  c.ink = filled ? record.colour1 : SkinColour(113);
  c.face = filled ? record.colour2 : SkinColour(112);
  c.footer = Mix(c.face, c.ink, 5, 100);
  c.separator = Mix(c.face, c.ink, 14, 100);
  c.frame = SkinColour(122);
  c.caption_face = SkinColour(120);
  c.caption_text = SkinColour(121);
  c.close_hover = SkinColour(131);
  c.accent = SkinColour(114);
  c.accent_text = SkinColour(115);
  c.button_face = SkinColour(104);
  c.button_line = Mix(c.face, c.ink, 30, 100);
  return c;
}

std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

std::string JoinLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '|') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The letter after a single "&", or 0.
char Accelerator(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption[i + 1];
    ++i;
  }
  return 0;
}

// --- layout --------------------------------------------------------------------

struct Measure {
  int dpi = 96;
  int line_height = 16;
  int Scale(int pixels) const { return MulDiv(pixels, dpi, 96); }
};

// The size of the text when wrapped at width.
SIZE WrappedExtent(HDC dc, HFONT font, const std::string& text, int width, int line_height) {
  Selected select(dc, font);
  const std::vector<std::wstring> lines = WrapLines(dc, Utf8ToWideShown(text), width);
  SIZE size = {0, static_cast<LONG>(lines.size()) * line_height};
  for (const std::wstring& line : lines) {
    SIZE extent = {};
    GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &extent);
    size.cx = std::max<LONG>(size.cx, extent.cx);
  }
  return size;
}

SIZE TextExtent(HDC dc, HFONT font, const std::string& text, UINT format, int max_width) {
  Selected select(dc, font);
  RECT r = {0, 0, max_width, 0};
  DrawUtf8(dc, text, &r, format | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT WorkAreaFor(HWND owner) {
  HMONITOR monitor = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                           : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoA(monitor, &info)) return info.rcWork;
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return work;
}

// Sizes every part of the box for its text, within the work area.
BoxLayout LayOut(const BoxState& s, const RECT& work) {
  WindowDc screen(nullptr);
  Measure m;
  if (screen.get()) m.dpi = std::max(GetDeviceCaps(screen.get(), LOGPIXELSY), 96);
  m.line_height =
      std::max<int>(1, TextExtent(screen.get(), s.text_font, "Ag", DT_SINGLELINE, 0).cy);

  const SkinMetrics& skin = CurrentSkinMetrics();
  const int border = skin.border;
  const int caption_h = skin.caption_height;
  const int pad = m.Scale(20);
  const int icon_side = s.icon ? GetSystemMetrics(SM_CXICON) : 0;
  const int icon_room = s.icon ? icon_side + m.Scale(16) : 0;
  const int footer_pad = m.Scale(12);
  const int button_h = std::max(m.Scale(28), m.line_height + m.Scale(12));
  const int button_gap = m.Scale(8);
  const int max_w = std::max<int>(m.Scale(240), (work.right - work.left) - m.Scale(32));
  const int max_h = std::max<int>(m.Scale(160), (work.bottom - work.top) - m.Scale(32));

  std::vector<int> button_w;
  int buttons_total = 0;
  for (const auto& caption : s.captions) {
    int w = TextExtent(screen.get(), s.text_font, caption, DT_SINGLELINE, 0).cx + m.Scale(32);
    button_w.push_back(std::max(w, m.Scale(88)));
    buttons_total += button_w.back() + (button_w.size() > 1 ? button_gap : 0);
  }
  const int footer_h = button_h + 2 * footer_pad;
  const int fixed_h = 2 * border + caption_h + 2 * pad + footer_h;
  const int fixed_w = 2 * border + 2 * pad + icon_room;

  // Wrap at a comfortable width; a text too tall for the screen gets a
  // wider box, and what still does not fit is cut at a whole line.
  int wrap = std::min(m.Scale(440), max_w - fixed_w);
  SIZE text = WrappedExtent(screen.get(), s.text_font, s.text, wrap, m.line_height);
  if (fixed_h + text.cy > max_h) {
    wrap = std::max(wrap, std::min(m.Scale(900), max_w - fixed_w));
    text = WrappedExtent(screen.get(), s.text_font, s.text, wrap, m.line_height);
  }
  text.cx = std::min<LONG>(std::max<LONG>(text.cx, 1), wrap);
  text.cy = std::max<LONG>(text.cy, m.line_height);
  const int room_h = std::max(m.line_height, max_h - fixed_h);
  if (text.cy > room_h) text.cy = room_h / m.line_height * m.line_height;

  const int text_w = static_cast<int>(text.cx) + m.Scale(8);
  const int caption_w =
      TextExtent(screen.get(), s.caption_font, s.caption, DT_SINGLELINE | DT_HIDEPREFIX, 0).cx;
  int width = std::max({fixed_w + text_w, 2 * border + 2 * pad + buttons_total,
                        2 * border + m.Scale(14) + caption_w + m.Scale(24) + skin.button_width,
                        m.Scale(340)});
  width = std::min(width, max_w);
  const int extra_w = s.extra ? s.extra->width : 0;
  const int extra_h = s.extra ? s.extra->height + pad : 0;
  width = std::min(std::max(width, 2 * border + 2 * pad + extra_w), max_w);
  const int body_h = std::max<int>(icon_side, text.cy) + extra_h;
  const int height = fixed_h + body_h;

  BoxLayout l;
  l.width = width;
  l.height = height;
  l.wrap = wrap;
  l.line_height = m.line_height;
  const int inner_r = width - border;
  l.caption = RECT{border, border, inner_r, border + caption_h};
  l.close = RECT{inner_r - skin.button_width, border, inner_r, border + caption_h};
  l.body = RECT{border, l.caption.bottom, inner_r, l.caption.bottom + 2 * pad + body_h};
  l.footer = RECT{border, l.body.bottom, inner_r, height - border};
  const int top = l.body.top + pad;
  if (s.icon) l.icon = RECT{border + pad, top, border + pad + icon_side, top + icon_side};
  const int text_top = top + (text.cy < icon_side ? (icon_side - text.cy) / 2 : 0);
  const int text_left = border + pad + icon_room;
  l.text =
      RECT{text_left, text_top, std::min(text_left + text_w, inner_r - pad), text_top + text.cy};
  if (s.extra) {
    const int extra_top = top + std::max<int>(icon_side, text.cy) + pad;
    l.extra = RECT{border + pad, extra_top, inner_r - pad, extra_top + s.extra->height};
  }
  int x = inner_r - pad - buttons_total;
  const int button_top = l.footer.top + footer_pad;
  for (int w : button_w) {
    l.buttons.push_back(RECT{x, button_top, x + w, button_top + button_h});
    x += w + button_gap;
  }
  return l;
}

POINT PlaceBox(HWND owner, const RECT& work, int width, int height) {
  RECT around = work;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  LONG x = around.left + ((around.right - around.left) - width) / 2;
  LONG y = around.top + ((around.bottom - around.top) - height) / 2;
  x = std::max(work.left, std::min(x, work.right - width));
  y = std::max(work.top, std::min(y, work.bottom - height));
  return POINT{x, y};
}

// --- painting ------------------------------------------------------------------

void PaintCloseButton(HDC dc, const BoxState& s) {
  const RECT& r = s.layout.close;
  Fill(dc, r, s.close_hot ? s.colours.close_hover : s.colours.caption_face);
  const int half = MulDiv(5, std::max(CurrentSkinMetrics().caption_height, 16), 30);
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, s.colours.caption_text));
  Selected select(dc, pen.get());
  // Two strokes a pixel apart for each bar give the cross some weight.
  for (int dx = 0; dx <= 1; ++dx) {
    MoveToEx(dc, cx - half + dx, cy - half, nullptr);
    LineTo(dc, cx + half + 1 + dx, cy + half + 1);
    MoveToEx(dc, cx + half + dx, cy - half, nullptr);
    LineTo(dc, cx - half - 1 + dx, cy + half + 1);
  }
}

void PaintCaption(HDC dc, const BoxState& s) {
  const BoxLayout& l = s.layout;
  Fill(dc, l.caption, s.colours.caption_face);
  RECT text = l.caption;
  text.left += MulDiv(14, CurrentSkinMetrics().caption_height, 30);
  text.right = l.close.left - 4;
  Selected font(dc, s.caption_font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s.colours.caption_text);
  // A caption taken from a menu item keeps its "&" marks; like the menu, the
  // box does not show them ("&&" shows one "&").
  DrawUtf8(dc, s.caption, &text, DT_SINGLELINE | DT_VCENTER | DT_HIDEPREFIX | DT_END_ELLIPSIS);
  PaintCloseButton(dc, s);
}

void PaintFrame(HDC dc, const BoxState& s) {
  const int border = CurrentSkinMetrics().border;
  const BoxLayout& l = s.layout;
  for (int i = 0; i < border; ++i) {
    GdiObject<HBRUSH> brush(CreateSolidBrush(s.colours.frame));
    RECT r = {i, i, l.width - i, l.height - i};
    if (brush.get()) FrameRect(dc, &r, brush.get());
  }
}

void PaintBox(BoxState& s) {
  PaintDcAlwaysEnded paint(s.box);
  if (!paint.get()) return;
  const BoxLayout& l = s.layout;
  PaintCaption(paint.get(), s);
  Fill(paint.get(), l.body, s.colours.face);
  Fill(paint.get(), l.footer, s.colours.footer);
  RECT line = {l.footer.left, l.footer.top, l.footer.right, l.footer.top + 1};
  Fill(paint.get(), line, s.colours.separator);
  if (s.icon) {
    DrawIconEx(paint.get(), l.icon.left, l.icon.top, s.icon, l.icon.right - l.icon.left,
               l.icon.bottom - l.icon.top, 0, nullptr, DI_NORMAL);
  }
  PaintFrame(paint.get(), s);
}

// The text, in the lines the layout measured.
void DrawBoxText(const BoxState& s, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  Fill(dc, r, s.colours.face);
  Selected select(dc, s.text_font);
  SetTextColor(dc, s.colours.ink);
  SetBkMode(dc, TRANSPARENT);
  int y = r.top;
  for (const std::wstring& line : WrapLines(dc, Utf8ToWideShown(s.text), s.layout.wrap)) {
    // What the screen cannot hold is cut at a whole line.
    if (y + s.layout.line_height > r.bottom) break;
    TextOutW(dc, r.left, y, line.data(), static_cast<int>(line.size()));
    y += s.layout.line_height;
  }
}

void DrawButton(const BoxState& s, const DRAWITEMSTRUCT& item) {
  const int index = static_cast<int>(item.CtlID) - 1;
  if (index < 0 || static_cast<size_t>(index) >= s.captions.size()) return;
  const BoxColours& c = s.colours;
  const bool primary = index == 0;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const bool hot = index == s.hot;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  Fill(dc, r, c.footer);

  COLORREF fill = primary ? c.accent : c.button_face;
  COLORREF line = primary ? c.accent : c.button_line;
  COLORREF ink = primary ? c.accent_text : c.ink;
  if (pressed) {
    fill = primary ? Mix(c.accent, RGB(0, 0, 0), 25, 100) : Mix(c.button_face, c.accent, 18, 100);
  } else if (hot) {
    fill = primary ? Mix(c.accent, RGB(0, 0, 0), 12, 100) : Mix(c.button_face, c.accent, 8, 100);
  }
  if (focused) {
    // A ring in a light tint of the accent, around the button.
    GdiObject<HPEN> ring_pen(CreatePen(PS_SOLID, 1, Mix(c.accent, c.footer, 45, 100)));
    GdiObject<HBRUSH> ring_fill(CreateSolidBrush(Mix(c.accent, c.footer, 45, 100)));
    Selected p(dc, ring_pen.get());
    Selected b(dc, ring_fill.get());
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 8, 8);
  }
  InflateRect(&r, -2, -2);
  {
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, line));
    GdiObject<HBRUSH> brush(CreateSolidBrush(fill));
    Selected p(dc, pen.get());
    Selected b(dc, brush.get());
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
  }
  const std::string& caption = s.captions[static_cast<size_t>(index)];
  Selected font(dc, s.text_font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  if (pressed) OffsetRect(&r, 0, 1);
  DrawUtf8(dc, caption, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

// --- the box's handlers --------------------------------------------------------

void Finish(BoxState& s, int32_t result) {
  if (s.done) return;
  s.result = result;
  s.done = true;
}

void FocusButton(BoxState& s, int index) {
  if (s.buttons.empty()) return;
  const int n = static_cast<int>(s.buttons.size());
  s.focus = ((index % n) + n) % n;
  SetFocus(s.buttons[static_cast<size_t>(s.focus)]);
}

int FocusedButton(const BoxState& s) {
  HWND focus = GetFocus();
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    if (s.buttons[i] == focus) return static_cast<int>(i);
  }
  return s.focus;
}

void SetHot(BoxState& s, int index) {
  if (s.hot == index) return;
  int old = s.hot;
  s.hot = index;
  for (int i : {old, index}) {
    if (i >= 0 && static_cast<size_t>(i) < s.buttons.size()) {
      InvalidateRect(s.buttons[static_cast<size_t>(i)], nullptr, FALSE);
    }
  }
}

LRESULT OnCreate(BoxState& s, HWND box) {
  s.box = box;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(box, GWLP_HINSTANCE));
  const RECT& t = s.layout.text;
  // The text may name files outside the ANSI code page: given as UTF-16.
  s.text_window =
      CreateWindowExW(0, L"Static", Utf8ToWideShown(s.text).c_str(),
                      WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, t.left, t.top,
                      t.right - t.left, t.bottom - t.top, box,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
  if (!s.text_window) return -1;
  SendMessageA(s.text_window, WM_SETFONT, reinterpret_cast<WPARAM>(s.text_font), FALSE);
  for (size_t i = 0; i < s.captions.size(); ++i) {
    const RECT& r = s.layout.buttons[i];
    HWND button = CreateWindowExA(
        0, "Button", s.captions[i].c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
        r.left, r.top, r.right - r.left, r.bottom - r.top, box,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, nullptr);
    if (!button) return -1;
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(s.text_font), FALSE);
    s.buttons.push_back(button);
  }
  if (s.extra && s.extra->make && !s.extra->make(box, s.layout.extra)) return -1;
  return 0;
}

LRESULT OnHitTest(BoxState& s, HWND box, WPARAM wparam, LPARAM lparam) {
  POINT at = {static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  ScreenToClient(box, &at);
  if (PtInRect(&s.layout.caption, at) && !PtInRect(&s.layout.close, at)) return HTCAPTION;
  return DefWindowProcA(box, WM_NCHITTEST, wparam, lparam);
}

bool InClose(const BoxState& s, LPARAM lparam) {
  POINT at = {static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  return PtInRect(&s.layout.close, at) != FALSE;
}

void SetCloseHot(BoxState& s, bool hot) {
  if (s.close_hot == hot) return;
  s.close_hot = hot;
  InvalidateRect(s.box, &s.layout.close, FALSE);
}

void OnMouseMove(BoxState& s, LPARAM lparam) {
  SetCloseHot(s, InClose(s, lparam));
  TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, s.box, 0};
  TrackMouseEvent(&track);
}

void OnLButtonDown(BoxState& s, LPARAM lparam) {
  if (!InClose(s, lparam)) return;
  s.close_down = true;
  SetCapture(s.box);
}

void OnLButtonUp(BoxState& s, LPARAM lparam) {
  if (!s.close_down) return;
  s.close_down = false;
  if (GetCapture() == s.box) ReleaseCapture();
  if (InClose(s, lparam)) Finish(s, 0);
}

void OnCommand(BoxState& s, WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) != BN_CLICKED || id < 1 || static_cast<size_t>(id) > s.buttons.size()) return;
  if (reinterpret_cast<HWND>(lparam) != s.buttons[static_cast<size_t>(id) - 1]) return;
  Finish(s, id);
}

void OnActivate(BoxState& s, WPARAM wparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    s.focus = FocusedButton(s);
  } else {
    FocusButton(s, s.focus);
  }
}

LRESULT OnControlColour(BoxState& s, HDC dc, HWND control) {
  if (control != s.text_window) return 0;
  SetTextColor(dc, s.colours.ink);
  SetBkColor(dc, s.colours.face);
  return reinterpret_cast<LRESULT>(s.face_brush);
}

BoxState* StateOf(HWND box) {
  return reinterpret_cast<BoxState*>(GetWindowLongPtrA(box, GWLP_USERDATA));
}

// The caption's close button and the mouse; false for any other message.
bool OnBoxMouse(BoxState& s, HWND box, UINT message, WPARAM wparam, LPARAM lparam,
                LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_NCHITTEST:
      result = OnHitTest(s, box, wparam, lparam);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(s, lparam);
      return true;
    case WM_MOUSELEAVE:
      SetCloseHot(s, false);
      return true;
    case WM_LBUTTONDOWN:
      OnLButtonDown(s, lparam);
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp(s, lparam);
      return true;
    default:
      return false;
  }
}

LRESULT OnDrawItem(BoxState& s, WPARAM wparam, LPARAM lparam) {
  if (wparam == kTextId) {
    DrawBoxText(s, *reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
  } else {
    DrawButton(s, *reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
  }
  return TRUE;
}

// Creation, painting, the buttons, activation and closing; false for any
// other message.
bool OnBoxOwn(BoxState& s, HWND box, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_CREATE:
      result = OnCreate(s, box);
      return true;
    case WM_PAINT:
      PaintBox(s);
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_COMMAND:
      OnCommand(s, wparam, lparam);
      return true;
    case WM_DRAWITEM:
      result = OnDrawItem(s, wparam, lparam);
      return true;
    case WM_CTLCOLORSTATIC:
      result = OnControlColour(s, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
      return true;
    case WM_ACTIVATE:
      OnActivate(s, wparam);
      return true;
    case WM_CLOSE:
      Finish(s, 0);
      return true;
    case WM_DESTROY:
      Finish(s, 0);
      s.box = nullptr;
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  BoxState* s = StateOf(box);
  if (!s) return DefWindowProcA(box, message, wparam, lparam);
  LRESULT result = 0;
  if (OnBoxMouse(*s, box, message, wparam, lparam, result) ||
      OnBoxOwn(*s, box, message, wparam, lparam, result)) {
    return result;
  }
  if (message == WM_NCDESTROY) SetWindowLongPtrA(box, GWLP_USERDATA, 0);
  return DefWindowProcA(box, message, wparam, lparam);
}

// --- the modal loop ------------------------------------------------------------

bool RegisterBoxClass(HINSTANCE instance) {
  WNDCLASSEXA known = {};
  known.cbSize = sizeof known;
  if (GetClassInfoExA(instance, kBoxClass, &known)) return true;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DROPSHADOW;
  wc.lpfnWndProc = BoxProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kBoxClass;
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool IsBoxWindow(const BoxState& s, HWND window) {
  return s.box && window && (window == s.box || IsChild(s.box, window));
}

int ButtonIndex(const BoxState& s, HWND window) {
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    if (s.buttons[i] == window) return static_cast<int>(i);
  }
  return -1;
}

bool PressAccelerator(BoxState& s, WPARAM key) {
  for (size_t i = 0; i < s.captions.size(); ++i) {
    char letter = Accelerator(s.captions[i]);
    if (!letter) continue;
    SHORT scan = VkKeyScanA(letter);
    if (scan != -1 && LOBYTE(scan) == key) {
      Finish(s, static_cast<int32_t>(i + 1));
      return true;
    }
  }
  return false;
}

bool OnBoxKey(BoxState& s, const MSG& msg) {
  const bool alt = msg.message == WM_SYSKEYDOWN;
  switch (msg.wParam) {
    case VK_RETURN:
    case VK_SPACE:
      Finish(s, FocusedButton(s) + 1);
      return true;
    case VK_ESCAPE:
      Finish(s, 0);
      return true;
    case VK_TAB:
      FocusButton(s, FocusedButton(s) + (GetKeyState(VK_SHIFT) < 0 ? -1 : 1));
      return true;
    case VK_LEFT:
    case VK_UP:
      FocusButton(s, FocusedButton(s) - 1);
      return true;
    case VK_RIGHT:
    case VK_DOWN:
      FocusButton(s, FocusedButton(s) + 1);
      return true;
    case VK_F4:
      if (!alt) return false;
      Finish(s, 0);
      return true;
    default:
      return PressAccelerator(s, msg.wParam);
  }
}

// The box's share of a message before it is dispatched; true when used up.
bool PreTranslate(BoxState& s, const MSG& msg) {
  if (!IsBoxWindow(s, msg.hwnd)) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return OnBoxKey(s, msg);
    case WM_SYSCHAR:
      return true;  // no menu to look the letter up in
    case WM_MOUSEMOVE: {
      // The buttons have no procedure of ours: their hover is tracked here.
      int index = ButtonIndex(s, msg.hwnd);
      if (index >= 0) {
        SetHot(s, index);
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, msg.hwnd, 0};
        TrackMouseEvent(&track);
      }
      return false;
    }
    case WM_MOUSELEAVE:
      if (ButtonIndex(s, msg.hwnd) >= 0) SetHot(s, -1);
      return false;
    default:
      return false;
  }
}

// Everything a box changes outside itself, put back on every way out: the
// owner enabled again before the box goes, the box destroyed, the owner
// active again and a quit message seen by the loop posted anew.
struct ModalSession {
  BoxState& state;
  HWND owner;
  bool disabled_owner = false;
  bool quit = false;
  WPARAM quit_code = 0;

  ModalSession(BoxState& s, HWND o) : state(s), owner(o) {}
  ~ModalSession() {
    if (disabled_owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (state.box) DestroyWindow(state.box);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (quit) PostQuitMessage(static_cast<int>(quit_code));
  }
  ModalSession(const ModalSession&) = delete;
  ModalSession& operator=(const ModalSession&) = delete;

  void DisableOwner() {
    if (owner && IsWindowEnabled(owner)) {
      EnableWindow(owner, FALSE);
      disabled_owner = true;
    }
  }

  void Run() {
    while (!state.done) {
      MSG msg;
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        quit = true;
        quit_code = msg.wParam;
        return;
      }
      if (got == -1) return;
      if (PreTranslate(state, msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
};

}  // namespace

void FillMsgBoxRecord(MsgBoxRecord& rec, HICON icon) {
  rec.icon = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(icon));
  rec.colour1 = VTGETSYSCOLOR(113);
  rec.colour2 = VTGETSYSCOLOR(112);
  rec.marker = kRecordMarker;
  rec.style_a = 3;
  rec.style_b = 3;
}

// flags is reserved (0).
int32_t VTMSGBOX(HWND owner, HFONT font, const std::string& caption, const std::string& text,
                 const std::string& buttons, MsgBoxRecord& record, int32_t flags) {
  return MsgBoxWith(owner, font, caption, text, buttons, record, nullptr);
}

int32_t MsgBoxWith(HWND owner, HFONT font, const std::string& caption, const std::string& text,
                   const std::string& buttons, MsgBoxRecord& record, const BoxExtra* extra) {
  HINSTANCE instance = EngineModule();
  if (!RegisterBoxClass(instance)) return 0;
  HWND top = owner && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;

  BoxState s;
  s.caption = caption;
  s.text = JoinLines(text);
  s.captions = buttons.empty() ? std::vector<std::string>{"OK"} : SplitAt(buttons, '|');
  if (s.captions.size() > kMaxButtons) s.captions.resize(kMaxButtons);
  s.caption_font = font ? font : VTCAPTIONFONT();
  s.text_font = VTDEFAULTFONT();
  s.icon = reinterpret_cast<HICON>(static_cast<uintptr_t>(record.icon));
  s.colours = ColoursFor(record);
  s.extra = extra;
  GdiObject<HBRUSH> face_brush(CreateSolidBrush(s.colours.face));
  s.face_brush = face_brush.get();
  const RECT work = WorkAreaFor(top);
  s.layout = LayOut(s, work);
  const POINT at = PlaceBox(top, work, s.layout.width, s.layout.height);

  ModalSession session(s, top);
  HWND box = CreateWindowExA(0, kBoxClass, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, at.x, at.y,
                             s.layout.width, s.layout.height, top, nullptr, instance, &s);
  if (!box) return 0;
  session.DisableOwner();
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  FocusButton(s, 0);
  UpdateWindow(box);
  session.Run();
  return s.result;
}
