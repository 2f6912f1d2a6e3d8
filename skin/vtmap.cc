// The map control: a strip of cells, a scale and a legend under it, and the
// line that tells what the cell under the mouse holds.
#include "skin/vtmap.h"

#include <algorithm>
#include <string>
#include <vector>

#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

constexpr char kMapClass[] = "VTMAPSTRIP";
// Height of the cell strip in pixels; MapStripArea uses it for the area's height, and
// MapStripHeight counts it in the control's height.
constexpr int kStripHeight = 28;
constexpr int kTick = 4;
constexpr int kGap = 6;
constexpr int kSwatch = 12;

struct MapState {
  MapStrip strip;
  int hot = -1;  // the cell under the mouse
  // Set only when TrackMouseEvent succeeded, so the leave request is not repeated on every move;
  // WM_MOUSELEAVE clears it, so the next move asks again.
  bool tracking = false;
};

// The pointer is stored at WM_NCCREATE and cleared at WM_NCDESTROY, so this is null before and
// after those messages.
MapState* StateOf(HWND window) {
  return reinterpret_cast<MapState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The text height of the default font on a screen DC, at least 12, or 16 when no screen DC is had;
// painting, mouse hit rows and MapStripHeight all use it, so they agree on row size.
int LineHeight() {
  WindowDc screen(nullptr);
  if (!screen.get()) return 16;
  Selected font(screen.get(), VTDEFAULTFONT());
  TEXTMETRICA tm = {};
  GetTextMetricsA(screen.get(), &tm);
  return std::max<int>(tm.tmHeight, 12);
}

// The left edge of cell i of count over [left, right).
int CellEdge(int left, int right, size_t count, size_t i) {
  // With left 0, right 100 and count 3 the edges are 0, 33, 66 and 100. The product is taken in 64
  // bits so width times i cannot overflow, and count 0 is treated as 1 to avoid dividing by zero.
  return left + static_cast<int>(static_cast<int64_t>(right - left) * static_cast<int64_t>(i) /
                                 static_cast<int64_t>(std::max<size_t>(count, 1)));
}

void DrawCells(HDC dc, const MapState& s, const RECT& area, COLORREF ink) {
  const size_t n = s.strip.cells.size();
  for (size_t i = 0; i < n; ++i) {
    // Cell i runs from edge i to edge i + 1, so cells tile the area with no gaps and the last one
    // ends exactly at right.
    RECT cell = {CellEdge(area.left, area.right, n, i), area.top,
                 CellEdge(area.left, area.right, n, i + 1), area.bottom};
    Fill(dc, cell, StripKindColour(s.strip.cells[i].kind));
  }
  GdiObject<HBRUSH> frame(CreateSolidBrush(ink));
  if (!frame.get()) return;
  RECT outline = area;
  // The outline sits one pixel outside the area so it covers none of the cells.
  InflateRect(&outline, 1, 1);
  FrameRect(dc, &outline, frame.get());
  if (s.hot >= 0 && static_cast<size_t>(s.hot) < n) {
    const size_t i = static_cast<size_t>(s.hot);
    // The hot cell's frame is one pixel wider each side and three pixels taller above and below,
    // so it stands out of the outline.
    RECT cell = {CellEdge(area.left, area.right, n, i) - 1, area.top - 3,
                 CellEdge(area.left, area.right, n, i + 1) + 1, area.bottom + 3};
    FrameRect(dc, &cell, frame.get());
  }
}

void DrawScale(HDC dc, const MapState& s, const RECT& area, int top, int line, COLORREF ink) {
  const int middle = (area.left + area.right) / 2;
  // The right tick is at right - 1 so it stays inside the area.
  for (int x : {static_cast<int>(area.left), middle, static_cast<int>(area.right - 1)}) {
    RECT tick = {x, area.bottom + 1, x + 1, area.bottom + 1 + kTick};
    Fill(dc, tick, ink);
  }
  // All three scale words share this rectangle; only the alignment flags place them at the start,
  // middle and end.
  RECT r = {area.left, top, area.right, top + line};
  DrawUtf8(dc, s.strip.scale_start, &r, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
  DrawUtf8(dc, s.strip.scale_middle, &r, DT_SINGLELINE | DT_CENTER | DT_NOPREFIX);
  DrawUtf8(dc, s.strip.scale_end, &r, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX);
}

void DrawLegend(HDC dc, const MapState& s, int left, int top, int line, COLORREF ink) {
  const MapStripTexts& t = s.strip.texts;
  const std::pair<StripKind, const std::string*> entries[] = {{StripKind::kLive, &t.live},
                                                              {StripKind::kDeleted, &t.deleted},
                                                              {StripKind::kOlder, &t.older},
                                                              {StripKind::kDamage, &t.damage}};
  GdiObject<HBRUSH> frame(CreateSolidBrush(ink));
  int x = left;
  for (const auto& entry : entries) {
    const int y = top + (line - kSwatch) / 2;
    RECT swatch = {x, y, x + kSwatch, y + kSwatch};
    Fill(dc, swatch, StripKindColour(entry.first));
    if (frame.get()) FrameRect(dc, &swatch, frame.get());
    x += kSwatch + kGap;
    RECT text = {x, top, x + 1000, top + line};
    // DT_CALCRECT only measures, shrinking text.right to the word's width (1000 is just an upper
    // bound), so the next entry starts 3 * kGap after this word.
    DrawUtf8(dc, *entry.second, &text, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    DrawUtf8(dc, *entry.second, &text, DT_SINGLELINE | DT_NOPREFIX);
    x = text.right + 3 * kGap;
  }
}

// The whole control onto target, through a picture of it.
void PaintInto(HDC target, HWND window, const MapState& s) {
  RECT client;
  GetClientRect(window, &client);
  Canvas canvas(target, client.right, client.bottom);
  HDC dc = canvas.dc();
  const COLORREF face = SkinColour(112);
  const COLORREF ink = SkinColour(113);
  Fill(dc, client, face);
  Selected font(dc, VTDEFAULTFONT());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  // Rows go top to bottom: cells, ticks, scale, gap, legend, gap, then the window text line.
  const RECT area = MapStripArea(client);
  const int line = LineHeight();
  DrawCells(dc, s, area, ink);
  int top = area.bottom + 1 + kTick;
  DrawScale(dc, s, area, top, line, ink);
  top += line + kGap;
  DrawLegend(dc, s, area.left, top, line, ink);
  top += line + kGap;
  RECT said = {area.left, top, area.right, top + line};
  // KeptText gives the text kept on WM_SETTEXT, so what SetHot sets with SetWindowTextA is drawn
  // here.
  DrawUtf8(dc, KeptText(window), &said, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  canvas.Show();
}

void Paint(HWND window, const MapState& s) {
  PaintDcAlwaysEnded paint(window);
  if (paint.get()) PaintInto(paint.get(), window, s);
}

void SetHot(HWND window, MapState& s, int hot) {
  // A move within the same cell changes no text and causes no redraw.
  if (hot == s.hot) return;
  s.hot = hot;
  // A hot index at or above zero comes from MapCellAt, which returns only indices below the cell
  // count.
  const std::string& text =
      hot >= 0 ? s.strip.cells[static_cast<size_t>(hot)].text : s.strip.texts.hint;
  SetWindowTextA(window, text.c_str());
  // No erase is asked for: WM_ERASEBKGND is ignored and painting fills the whole client.
  InvalidateRect(window, nullptr, FALSE);
}

void OnMouseMove(HWND window, MapState& s, LPARAM lparam) {
  RECT client;
  GetClientRect(window, &client);
  const RECT area = MapStripArea(client);
  // The cast to SHORT keeps negative coordinates negative.
  const int x = static_cast<SHORT>(LOWORD(lparam));
  const int y = static_cast<SHORT>(HIWORD(lparam));
  // The rows under the strip point at the cell above them too, so that the
  // scale can be followed down with the mouse.
  const bool in_rows = y >= area.top && y < area.bottom + kTick + LineHeight();
  // An x outside [left, right) gives -1 from MapCellAt, so the hint is shown.
  SetHot(window, s, in_rows ? MapCellAt(area.left, area.right, s.strip.cells.size(), x) : -1);
  if (!s.tracking) {
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
    s.tracking = TrackMouseEvent(&track) != FALSE;
  }
}

LRESULT CALLBACK MapProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // lpCreateParams is the strip CreateMapStrip passed; it is copied here, so the caller's strip
  // need not outlive the call.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    const auto* strip = static_cast<const MapStrip*>(create->lpCreateParams);
    auto* state = new MapState;
    if (strip) state->strip = *strip;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  // Messages that come before WM_NCCREATE find no state, hence the null checks below.
  MapState* s = StateOf(window);
  switch (message) {
    case WM_SETTEXT:
      return KeepTextWide(window, wparam, lparam);
    case WM_PAINT:
      if (s) Paint(window, *s);
      return 0;
    case WM_PRINTCLIENT:
      if (s) PaintInto(reinterpret_cast<HDC>(wparam), window, *s);
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 skips erasing; painting covers the whole client.
      return 1;
    case WM_MOUSEMOVE:
      if (s) OnMouseMove(window, *s, lparam);
      return 0;
    case WM_MOUSELEAVE:
      if (s) {
        s->tracking = false;
        SetHot(window, *s, -1);
      }
      return 0;
    case WM_NCDESTROY:
      // The state is freed and the pointer cleared, so StateOf returns null afterwards; the
      // message still goes on to DefWindowProcA.
      delete s;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool RegisterMapClass(HINSTANCE instance) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MapProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  return VTREGISTERCLASS(&wc, kMapClass) != 0;
}

}  // namespace

// The colours of the map wherever QRN draws it (the terminal's and the
// picture's too).
COLORREF StripKindColour(StripKind kind) {
  // kEmpty falls to the default: the face colour, the same as the background.
  switch (kind) {
    case StripKind::kLive:
      return RGB(0x3C, 0x9A, 0x46);
    case StripKind::kDeleted:
      return RGB(0xE0, 0xB1, 0x2F);
    case StripKind::kOlder:
      return RGB(0x3A, 0xA6, 0xC4);
    case StripKind::kDamage:
      return RGB(0xD2, 0x30, 0x2A);
    default:
      return SkinColour(112);
  }
}

int32_t MapCellAt(int32_t left, int32_t right, size_t count, int32_t x) {
  // The range is half-open: x equal to right is outside.
  if (count == 0 || x < left || x >= right) return -1;
  // The last cell whose left edge is at or before x.
  for (size_t i = count; i-- > 0;) {
    if (CellEdge(left, right, count, i) <= x) return static_cast<int32_t>(i);
  }
  return -1;
}

// Two pixels, the strip, the ticks, then three rows (scale, legend, text), each with a gap.
int32_t MapStripHeight() { return 2 + kStripHeight + kTick + 3 * (LineHeight() + kGap); }

RECT MapStripArea(const RECT& client) {
  // One pixel in on each side leaves room for the outline drawn outside the area; four at the top
  // leave room for the hot frame, which reaches three above.
  return RECT{client.left + 1, client.top + 4, client.right - 1, client.top + 4 + kStripHeight};
}

HWND CreateMapStrip(HWND parent, int32_t id, const RECT& place, const MapStrip& strip) {
  HINSTANCE instance = EngineModule();
  if (!RegisterMapClass(instance)) return nullptr;
  // The strip's address goes in as the create parameter; MapProc only copies it during this call.
  HWND window = CreateWindowExA(0, kMapClass, "", WS_CHILD | WS_VISIBLE, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                const_cast<MapStrip*>(&strip));
  // The line starts as the hint; the text goes through WM_SETTEXT and is kept for painting.
  if (window) SetWindowTextA(window, strip.texts.hint.c_str());
  return window;
}
