// The main window's skinned frame: its own caption bar with the About,
// minimise and close buttons, the frame line, the containers ("VTMENU" and
// "VTHOLDER") and the status line laid out inside it, and the progress bar.
//
// The main window is a WS_POPUP without a frame of the system's: everything
// is drawn in its client area. VTGETMESSAGE, the first call of the window
// procedure that the main window and its two containers share, tells the
// windows apart by a property the engine puts on them. The containers and
// the status line get it when they are made; a top-level window gets it the
// first time VTGETMESSAGE sees it: the frame when its class is "KELSDI" or it
// has no caption of the system's, a plain window otherwise (left alone).
#include <windows.h>
// The common controls need the line above first.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

// The "VTMENU" container's messages (vtmenu.cc).
LRESULT MenuBarMessage(HWND bar, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

// Holds a Kind as the property's value, not a pointer; a window without the property reads as
// kUnknown.
constexpr char kKindProperty[] = "VtWindowKind";
// Holds the frame's FrameState, owned through the property until ForgetFrame frees it on
// WM_NCDESTROY.
constexpr char kFrameProperty[] = "VtFrame";
constexpr char kFrameClass[] = "KELSDI";
constexpr char kMenuBarClass[] = "VTMENU";
constexpr char kHolderClass[] = "VTHOLDER";
constexpr char kStatusClass[] = "VTSTATUS";

enum Kind : int { kUnknown = 0, kFrame, kMenuBar, kHolder, kStatus, kPlain };

// VTWINDOWSTYLE bits that the frame reads; the others are kept for callers.
constexpr int32_t kDefaultStyle = 59;
// The default 59 has bits 2, 8 and 16 set, so all three caption buttons show.
constexpr int32_t kStyleAbout = 2;
constexpr int32_t kStyleMinimise = 8;
constexpr int32_t kStyleClose = 16;

// The close button lights up red, whatever the skin, as people expect it to.
constexpr COLORREF kCloseHover = RGB(0xD9, 0x3A, 0x2B);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);

constexpr int kIconLead = 10;
constexpr int kIconSize = 16;
constexpr int kTitleGap = 8;
constexpr int kGlyphHalf = 5;  // caption button glyphs are 11 pixels across
constexpr int kStatusLead = 10;
// The range VTPROGRESS32 gives each progress bar: 0 to 100.
constexpr int kProgressRange = 100;

enum Button : int { kNoButton = -1, kAbout = 0, kMinimise = 1, kClose = 2 };

// --- drawing helpers ----------------------------------------------------------------

POINT PointOf(LPARAM lparam) {
  // The casts to short keep positions left of or above the window negative while the mouse is
  // captured.
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// --- the application's settings and each frame's state ----------------------------

// What VTWINDOWSTYLE and VTAPPTITLE set: one application, one of each.
struct FrameSettings {
  // Copied into a frame's state when the frame is first seen; a later VTWINDOWSTYLE leaves frames
  // already seen as they are.
  int32_t style = kDefaultStyle;  // for frames seen from now on
  // Shown by any frame whose own text is empty.
  std::string title;
};

FrameSettings& Settings() {
  static auto* settings = new FrameSettings();
  return *settings;
}

// A frame's state, in a property of its window from the first message the
// frame gets until its WM_NCDESTROY.
struct FrameState {
  int32_t style = kDefaultStyle;
  int hover = kNoButton;    // the button under the mouse
  // Set only while the frame holds the capture; hover is then either this button or none.
  int pressed = kNoButton;  // the button the mouse went down on
  bool active = true;
};

// The state of frame, made on first use; null only when no property can be set.
FrameState* FrameOf(HWND frame) {
  // When SetPropA fails the fresh state is freed and the frame's messages go unhandled; the next
  // message tries again.
  if (auto* f = static_cast<FrameState*>(GetPropA(frame, kFrameProperty))) return f;
  auto fresh = std::make_unique<FrameState>();
  fresh->style = Settings().style;
  if (!SetPropA(frame, kFrameProperty, fresh.get())) return nullptr;
  return fresh.release();
}

void ForgetFrame(HWND frame) {
  // RemovePropA hands back the pointer, freed when gone leaves scope; a frame without a state
  // gives null and nothing is freed.
  std::unique_ptr<FrameState> gone(static_cast<FrameState*>(RemovePropA(frame, kFrameProperty)));
}

Kind KindOf(HWND window) {
  return static_cast<Kind>(reinterpret_cast<INT_PTR>(GetPropA(window, kKindProperty)));
}

void SetKind(HWND window, Kind kind) {
  SetPropA(window, kKindProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind)));
}

bool ClassIs(HWND window, const char* name) {
  char buffer[64] = {};
  GetClassNameA(window, buffer, sizeof buffer);
  return lstrcmpiA(buffer, name) == 0;
}

// A stored kind is used as it is. A child without one is plain and, not stored, is looked at again
// each time. A top-level window is a frame when its class is "KELSDI" or WS_CAPTION is not fully
// set (it is two bits, so a window with only one counts). On WM_NCDESTROY nothing is stored, as
// the kind is removed right after.
Kind Recognise(HWND window, UINT message) {
  Kind kind = KindOf(window);
  if (kind != kUnknown) return kind;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if (style & WS_CHILD) return kPlain;
  kind = ClassIs(window, kFrameClass) || (style & WS_CAPTION) != WS_CAPTION ? kFrame : kPlain;
  if (message != WM_NCDESTROY) SetKind(window, kind);
  return kind;
}

// --- layout --------------------------------------------------------------------------------

void Place(HWND child, int x, int y, int width, int height) {
  // Moves the child only when its place in the parent's client area differs, so a layout with
  // nothing changed sends no move or size messages.
  RECT now;
  GetWindowRect(child, &now);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&now), 2);
  if (now.left == x && now.top == y && now.right - now.left == width &&
      now.bottom - now.top == height) {
    return;
  }
  SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The menu bar under the caption, the status line at the bottom and the
// holder between them, each as wide as the frame's inside.
void LayOut(HWND frame) {
  // Skipped while minimised, when the client area has no size. Example: border 1, caption 30, menu
  // 20, status 22 and an 800 x 600 client give the bar (1, 31) 798 x 20, the status line (1, 577)
  // 798 x 22 and the holder (1, 51) 798 x 526.
  if (IsIconic(frame)) return;
  RECT client;
  GetClientRect(frame, &client);
  const SkinMetrics& m = CurrentSkinMetrics();
  int top = m.border + m.caption_height;
  int bottom = client.bottom - m.border;
  int width = client.right - 2 * m.border;
  if (width < 0) width = 0;
  HWND bar = nullptr;
  HWND holder = nullptr;
  HWND status = nullptr;
  // When several children share a kind the last one wins.
  for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    switch (KindOf(child)) {
      case kMenuBar:
        bar = child;
        break;
      case kHolder:
        holder = child;
        break;
      case kStatus:
        status = child;
        break;
      default:
        break;
    }
  }
  if (bar) {
    Place(bar, m.border, top, width, m.menu_height);
    top += m.menu_height;
  }
  if (status) {
    bottom -= m.status_height;
    Place(status, m.border, bottom, width, m.status_height);
  }
  if (holder) Place(holder, m.border, top, width, bottom > top ? bottom - top : 0);
}

// --- the caption ------------------------------------------------------------------------

RECT CaptionRect(HWND frame) {
  RECT client;
  GetClientRect(frame, &client);
  const SkinMetrics& m = CurrentSkinMetrics();
  return RECT{m.border, m.border, client.right - m.border, m.border + m.caption_height};
}

// The buttons the style shows, from the right edge leftwards.
std::vector<int> ButtonsOf(int32_t style) {
  std::vector<int> buttons;
  if (style & kStyleClose) buttons.push_back(kClose);
  if (style & kStyleMinimise) buttons.push_back(kMinimise);
  if (style & kStyleAbout) buttons.push_back(kAbout);
  return buttons;
}

// Example: button width 46 and caption right 799 give place 0 at 753..799 and place 1 at 707..753.
RECT ButtonRect(const RECT& caption, size_t place_from_right) {
  int width = CurrentSkinMetrics().button_width;
  int right = caption.right - static_cast<int>(place_from_right) * width;
  return RECT{right - width, caption.top, right, caption.bottom};
}

int ButtonAt(HWND frame, const FrameState& f, POINT client_point) {
  RECT caption = CaptionRect(frame);
  std::vector<int> buttons = ButtonsOf(f.style);
  for (size_t i = 0; i < buttons.size(); ++i) {
    RECT r = ButtonRect(caption, i);
    if (PtInRect(&r, client_point)) return buttons[i];
  }
  return kNoButton;
}

void InvalidateCaption(HWND frame) {
  RECT caption = CaptionRect(frame);
  InvalidateRect(frame, &caption, FALSE);
}

// Repaints the caption of window when it is a frame of this process.
BOOL CALLBACK InvalidateFrameCaption(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && GetPropA(window, kFrameProperty)) {
    InvalidateCaption(window);
  }
  return TRUE;
}

HICON SmallIconOf(HWND frame) {
  auto icon = reinterpret_cast<HICON>(GetClassLongPtrA(frame, GCLP_HICONSM));
  if (!icon) icon = reinterpret_cast<HICON>(GetClassLongPtrA(frame, GCLP_HICON));
  return icon;
}

std::string TitleOf(HWND frame) {
  std::string title = KeptText(frame);
  return title.empty() ? Settings().title : title;
}

// Glyphs centre on the middle of place; the minimise bar is one pixel high and kGlyphHalf * 2 + 1
// wide.
void DrawGlyph(HDC dc, const RECT& place, int button, COLORREF ink) {
  int x = (place.left + place.right) / 2;
  int y = (place.top + place.bottom) / 2;
  const int h = kGlyphHalf;
  switch (button) {
    case kClose:
      // Two strokes side by side make each diagonal a little heavier.
      for (int shift = 0; shift < 2; ++shift) {
        Line(dc, x - h + shift, y - h, x + h + 1, y + h + 1 - shift, ink);
        Line(dc, x + h - shift, y - h, x - h - 1, y + h + 1 - shift, ink);
      }
      break;
    case kMinimise:
      Fill(dc, RECT{x - h, y, x + h + 1, y + 1}, ink);
      break;
    case kAbout: {
      SavedDc saved(dc);
      SelectObject(dc, SkinCaptionFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ink);
      RECT text = place;
      DrawTextA(dc, "?", 1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      break;
    }
    default:
      break;
  }
}

// A pressed button dragged off is not lit, so it shows plain until the pointer returns. Example:
// the close red's 0xD9 channel darkened by 48/256 becomes 217 - 40 = 177 while held; inactive ink
// moves 110/256 of the way to the face.
void PaintButton(HDC dc, const RECT& place, int button, const FrameState& f) {
  bool lit = f.hover == button;
  bool down = lit && f.pressed == button;
  COLORREF face = SkinColour(kCaptionFace);
  COLORREF ink = SkinColour(kCaptionText);
  if (!f.active) ink = Mix(ink, face, 110, 256);
  if (lit) {
    COLORREF hover = button == kClose ? kCloseHover : SkinColour(kButtonHover);
    Fill(dc, place, down ? Mix(hover, kBlack, 48, 256) : hover);
    if (button == kClose) ink = kWhite;
  }
  DrawGlyph(dc, place, button, ink);
}

// Example: caption right 799 with three 46-pixel buttons gives title_right 799 - 138 - 8 = 653; a
// longer title ends in an ellipsis.
void PaintCaption(HDC dc, HWND frame, const FrameState& f) {
  RECT caption = CaptionRect(frame);
  COLORREF face = SkinColour(kCaptionFace);
  Fill(dc, caption, face);
  int x = caption.left + kIconLead;
  if (HICON icon = SmallIconOf(frame)) {
    int y = (caption.top + caption.bottom - kIconSize) / 2;
    DrawIconEx(dc, x, y, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
    x += kIconSize + kTitleGap;
  }
  std::vector<int> buttons = ButtonsOf(f.style);
  int title_right = caption.right -
                    static_cast<int>(buttons.size()) * CurrentSkinMetrics().button_width -
                    kTitleGap;
  std::string title = TitleOf(frame);
  {
    SavedDc saved(dc);
    SelectObject(dc, SkinCaptionFont());
    SetBkMode(dc, TRANSPARENT);
    COLORREF ink = SkinColour(kCaptionText);
    SetTextColor(dc, f.active ? ink : Mix(ink, face, 110, 256));
    RECT place = {x, caption.top, title_right, caption.bottom};
    DrawUtf8(dc, title, &place, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    PaintButton(dc, ButtonRect(caption, i), buttons[i], f);
  }
}

// The frame line is drawn last, over the edges of the fill and the caption.
void PaintFrame(HWND frame, const FrameState& f) {
  PaintCanvas canvas(frame);
  if (!canvas.ok()) return;
  const RECT& client = canvas.client();
  HDC dc = canvas.dc();
  Fill(dc, client, SkinColour(kPanelFace));
  PaintCaption(dc, frame, f);
  Outline(dc, client, CurrentSkinMetrics().border, SkinColour(kFrameLine));
  canvas.Show();
}

// --- frame messages ------------------------------------------------------------------------

LRESULT OnFrameHitTest(HWND frame, const FrameState& f, LPARAM lparam) {
  // lparam is in screen coordinates. Outside the caption 0 leaves the test to the window
  // procedure; on the caption HTCAPTION lets the system drag the window, while over a button
  // HTCLIENT keeps the mouse messages coming to the handlers here.
  POINT at = PointOf(lparam);
  ScreenToClient(frame, &at);
  RECT caption = CaptionRect(frame);
  if (!PtInRect(&caption, at)) return 0;
  return ButtonAt(frame, f, at) == kNoButton ? HTCAPTION : HTCLIENT;
}

// Only for a class without a cursor, which default handling would leave unset; 0 otherwise.
LRESULT OnFrameSetCursor(HWND frame, LPARAM lparam) {
  if (LOWORD(lparam) != HTCLIENT || GetClassLongPtrA(frame, GCLP_HCURSOR)) return 0;
  SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
  return TRUE;
}

void SetHover(HWND frame, FrameState& f, int button) {
  if (f.hover == button) return;
  f.hover = button;
  InvalidateCaption(frame);
}

// While a button is held it is lit only with the pointer over it. Otherwise a leave notice is
// asked for over a button, so WM_MOUSELEAVE can clear the light when the pointer leaves the window
// straight from it.
void OnFrameMouseMove(HWND frame, FrameState& f, LPARAM lparam) {
  int button = ButtonAt(frame, f, PointOf(lparam));
  if (f.pressed != kNoButton) {
    SetHover(frame, f, button == f.pressed ? button : kNoButton);
    return;
  }
  if (button != kNoButton) {
    TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, frame, 0};
    TrackMouseEvent(&leave);
  }
  SetHover(frame, f, button);
}

// During a press the light is left to the button up or the loss of capture.
void OnFrameMouseLeave(HWND frame, FrameState& f) {
  if (f.pressed == kNoButton) SetHover(frame, f, kNoButton);
}

// A double-click counts as a press too. The capture brings the button up here even outside the
// frame; 1 marks the press handled, 0 off the buttons.
LRESULT OnFrameButtonDown(HWND frame, FrameState& f, LPARAM lparam) {
  int button = ButtonAt(frame, f, PointOf(lparam));
  if (button == kNoButton) return 0;
  f.pressed = button;
  f.hover = button;
  SetCapture(frame);
  InvalidateCaption(frame);
  return 1;
}

// About and close are posted, so they run after the current mouse message returns; default
// handling turns SC_CLOSE into WM_CLOSE, while About's wParam 0 is left to the window procedure.
void PressButton(HWND frame, int button) {
  switch (button) {
    case kAbout:
      PostMessageA(frame, WM_SYSCOMMAND, 0, 0);
      break;
    case kMinimise:
      ShowWindow(frame, SW_MINIMIZE);
      break;
    case kClose:
      PostMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    default:
      break;
  }
}

// pressed is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it brings finds no press to
// cancel. The action runs only when released over the button pressed: down on close and up on
// minimise does nothing.
LRESULT OnFrameButtonUp(HWND frame, FrameState& f, LPARAM lparam) {
  int pressed = f.pressed;
  if (pressed == kNoButton) return 0;
  int button = ButtonAt(frame, f, PointOf(lparam));
  f.pressed = kNoButton;
  f.hover = button;
  if (GetCapture() == frame) ReleaseCapture();
  InvalidateCaption(frame);
  if (button == pressed) PressButton(frame, button);
  return 1;
}

// Capture taken elsewhere cancels the press without its action.
void OnFrameCaptureLost(HWND frame, FrameState& f) {
  if (f.pressed == kNoButton) return;
  f.pressed = kNoButton;
  f.hover = kNoButton;
  InvalidateCaption(frame);
}

// A minimised frame gets no mouse leave, so hover and press are dropped here; otherwise the
// buttons move with the width and the caption is redrawn.
void OnFrameSize(HWND frame, FrameState& f, WPARAM wparam) {
  if (wparam == SIZE_MINIMIZED) {
    f.hover = f.pressed = kNoButton;
    return;
  }
  LayOut(frame);
  InvalidateCaption(frame);
}

LRESULT OnFrameSetText(HWND frame, WPARAM wparam, LPARAM lparam) {
  LRESULT done = KeepTextWide(frame, wparam, lparam);
  InvalidateCaption(frame);
  // A 0 from default handling is reported as TRUE.
  return done ? done : TRUE;
}

// Losing activation dims the caption and sends WM_CANCELMODE to the first "VTMENU" child found.
void OnFrameActivate(HWND frame, FrameState& f, WPARAM wparam) {
  f.active = LOWORD(wparam) != WA_INACTIVE;
  InvalidateCaption(frame);
  if (!f.active) {
    if (HWND bar = FindWindowExA(frame, nullptr, kMenuBarClass, nullptr)) {
      SendMessageA(bar, WM_CANCELMODE, 0, 0);
    }
  }
}

// Non-zero means handled in full; moves, leaves, sizes, activation and destruction are acted on
// yet return 0.
LRESULT OnFrameMessage(HWND frame, FrameState& f, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return OnFrameHitTest(frame, f, lparam);
    case WM_SETCURSOR:
      return OnFrameSetCursor(frame, lparam);
    case WM_ERASEBKGND:
      // WM_PAINT fills the whole client area, so erasing is skipped.
      return 1;
    case WM_PAINT:
      PaintFrame(frame, f);
      return 1;
    case WM_MOUSEMOVE:
      OnFrameMouseMove(frame, f, lparam);
      return 0;
    case WM_MOUSELEAVE:
      OnFrameMouseLeave(frame, f);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OnFrameButtonDown(frame, f, lparam);
    case WM_LBUTTONUP:
      return OnFrameButtonUp(frame, f, lparam);
    case WM_CAPTURECHANGED:
      OnFrameCaptureLost(frame, f);
      return 0;
    case WM_SIZE:
      OnFrameSize(frame, f, wparam);
      return 0;
    case WM_SETTEXT:
      return OnFrameSetText(frame, wparam, lparam);
    case WM_ACTIVATE:
      OnFrameActivate(frame, f, wparam);
      return 0;
    case WM_NCDESTROY:
      ForgetFrame(frame);
      return 0;
    default:
      return 0;
  }
}

LRESULT FrameMessage(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  FrameState* f = FrameOf(frame);
  return f ? OnFrameMessage(frame, *f, message, wparam, lparam) : 0;
}

// --- the holder ------------------------------------------------------------------------

LRESULT HolderMessage(HWND holder, UINT message, WPARAM wparam, LPARAM) {
  // Only erasing is done, tiling the controls' background from the holder's (0, 0); every other
  // message gives 0.
  if (message != WM_ERASEBKGND) return 0;
  RECT client;
  GetClientRect(holder, &client);
  VTTILEBLT(reinterpret_cast<HDC>(wparam), 0, 0, client.right, client.bottom, VTCTLBACK());
  return 1;
}

// --- the status line ------------------------------------------------------------------

void PaintStatus(HWND status) {
  PaintCanvas canvas(status);
  if (!canvas.ok()) return;
  const RECT& client = canvas.client();
  HDC dc = canvas.dc();
  COLORREF face = SkinColour(kStatusFace);
  Fill(dc, client, face);
  // A one-pixel line along the top, a quarter (64/256) of the way from the face to the frame line.
  Fill(dc, RECT{0, 0, client.right, 1}, Mix(face, SkinColour(kFrameLine), 64, 256));
  std::string text = KeptText(status);
  {
    SavedDc saved(dc);
    SelectObject(dc, SkinDefaultFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, SkinColour(kStatusText));
    RECT place = {kStatusLead, 1, client.right - kStatusLead, client.bottom};
    DrawUtf8(dc, text, &place, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  canvas.Show();
}

LRESULT OnStatusSetText(HWND status, WPARAM wparam, LPARAM lparam) {
  LRESULT done = KeepTextWide(status, wparam, lparam);
  InvalidateRect(status, nullptr, FALSE);
  return done;
}

// The class's own procedure; the kind property is removed on WM_NCDESTROY, as properties must be
// gone when the window is.
LRESULT CALLBACK StatusProc(HWND status, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintStatus(status);
      return 0;
    case WM_SETTEXT:
      return OnStatusSetText(status, wparam, lparam);
    case WM_NCDESTROY:
      RemovePropA(status, kKindProperty);
      break;
    default:
      break;
  }
  return DefWindowProcA(status, message, wparam, lparam);
}

// --- the progress bar ------------------------------------------------------------------

void DrawProgress(HWND progress, HDC target) {
  // Range and position are read back from the control. The fill is span * (pos - low) / (high -
  // low) by MulDiv, rounded: a 202-pixel bar has an inside of 200, so position 37 of 0..100 fills
  // 74. A position at or below low fills nothing; above high it counts as high.
  RECT client;
  GetClientRect(progress, &client);
  Canvas canvas(target, client.right, client.bottom);
  HDC dc = canvas.dc();
  COLORREF track = SkinColour(kProgressTrack);
  COLORREF fill = SkinColour(kProgressFill);
  Fill(dc, client, Mix(track, SkinColour(kFrameLine), 56, 256));
  RECT inside = {1, 1, client.right - 1, client.bottom - 1};
  Fill(dc, inside, track);
  int low = static_cast<int>(SendMessageA(progress, PBM_GETRANGE, TRUE, 0));
  int high = static_cast<int>(SendMessageA(progress, PBM_GETRANGE, FALSE, 0));
  int pos = static_cast<int>(SendMessageA(progress, PBM_GETPOS, 0, 0));
  if (high > low && pos > low) {
    if (pos > high) pos = high;
    int span = inside.right - inside.left;
    int width = MulDiv(span, pos - low, high - low);
    Fill(dc, RECT{inside.left, inside.top, inside.left + width, inside.bottom}, fill);
  }
  canvas.Show();
}

// WM_PRINTCLIENT draws into the given context as WM_PAINT does into the window; the subclass is
// taken off on WM_NCDESTROY before the message goes on.
LRESULT CALLBACK ProgressProc(HWND progress, UINT message, WPARAM wparam, LPARAM lparam,
                              UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintDc paint(progress);
      if (paint.get()) DrawProgress(progress, paint.get());
      return 0;
    }
    case WM_PRINTCLIENT:
      DrawProgress(progress, reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(progress, ProgressProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(progress, message, wparam, lparam);
}

}  // namespace

// --- the calls ---------------------------------------------------------------------------

int32_t VTWINDOWSTYLE(int32_t style) {
  Settings().style = style;
  return style;
}

// Every frame of the process repaints its caption, so frames with no text of their own show the
// new title.
std::string VTAPPTITLE(const std::string& title) {
  Settings().title = title;
  EnumWindows(InvalidateFrameCaption, 0);
  return title;
}

int32_t VTXMINI() { return CurrentSkinMetrics().min_width; }

// Width is at least min_width inside. Example: border 1, caption 30, menu 20, status 22, min_width
// 400: client_width 300 and holder_height 500 give 402 x 574. Menu and status heights count
// whether or not those windows exist.
void VTSETMAXSIZE(int32_t client_width, int32_t holder_height, int32_t& width, int32_t& height) {
  const SkinMetrics& m = CurrentSkinMetrics();
  int32_t inside = client_width > m.min_width ? client_width : m.min_width;
  width = inside + 2 * m.border;
  height = 2 * m.border + m.caption_height + m.menu_height +
           (holder_height > 0 ? holder_height : 0) + m.status_height;
}

// kind must be exactly "VTMENU" or "VTHOLDER" (case counts); anything else gives null. The class
// is registered with DefWindowProcA, and proc, when given, replaces it outright.
HWND VTHOLDER(HWND parent, const std::string& kind, int32_t, int32_t, WNDPROC proc) {
  if (!parent || !IsWindow(parent)) return nullptr;
  Kind k = kind == kMenuBarClass ? kMenuBar : kind == kHolderClass ? kHolder : kUnknown;
  if (k == kUnknown) return nullptr;
  const char* name = k == kMenuBar ? kMenuBarClass : kHolderClass;
  if (!RegisterEngineClass(name, DefWindowProcA)) return nullptr;
  HWND container = CreateWindowExA(0, name, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                   parent, nullptr, EngineModule(), nullptr);
  if (!container) return nullptr;
  // The kind goes on before LayOut, which finds the children by it and replaces the zero size made
  // above unless the parent is minimised.
  SetKind(container, k);
  if (proc) SetWindowLongPtrA(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  LayOut(parent);
  return container;
}

HWND VTSTATUSWINDOW(HWND parent, const std::string& text) {
  if (!parent || !IsWindow(parent) || !RegisterEngineClass(kStatusClass, StatusProc))
    return nullptr;
  HWND status = CreateWindowExA(0, kStatusClass, text.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                parent, nullptr, EngineModule(), nullptr);
  if (!status) return nullptr;
  // Kept again as UTF-16: creation keeps it in the code page.
  KeepTextWide(status, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Kind before LayOut, which finds the status line by it.
  SetKind(status, kStatus);
  LayOut(parent);
  return status;
}

HWND VTPROGRESS32(HWND parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t) {
  if (!parent || !IsWindow(parent)) return nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HWND progress = CreateWindowExA(
      0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, x, y, width, height, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), EngineModule(), nullptr);
  if (!progress) return nullptr;
  // DrawProgress reads the range back, so a later PBM_SETRANGE changes the drawing too.
  SendMessageA(progress, PBM_SETRANGE32, 0, kProgressRange);
  // The control draws itself in the skin's colours too, should drawing it
  // here ever be bypassed.
  SendMessageA(progress, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(SkinColour(kProgressFill)));
  SendMessageA(progress, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(SkinColour(kProgressTrack)));
  // Subclass id 1; ProgressProc removes it with the id it is given.
  SetWindowSubclass(progress, ProgressProc, 1, 0);
  return progress;
}

// The arguments are references but are left unchanged. Status lines and plain windows give 0. On
// WM_NCDESTROY the handler runs first, then the kind property is removed for every window passing
// through.
LRESULT VTGETMESSAGE(HWND& window, UINT& message, WPARAM& wparam, LPARAM& lparam) {
  if (!window) return 0;
  LRESULT result = 0;
  switch (Recognise(window, message)) {
    case kFrame:
      result = FrameMessage(window, message, wparam, lparam);
      break;
    case kMenuBar:
      result = MenuBarMessage(window, message, wparam, lparam);
      break;
    case kHolder:
      result = HolderMessage(window, message, wparam, lparam);
      break;
    default:
      break;
  }
  if (message == WM_NCDESTROY) RemovePropA(window, kKindProperty);
  return result;
}
