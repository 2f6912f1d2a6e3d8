// The engine's dialog services that are not a control of their own: the
// first call of a dialog's procedure (VTGETBOX), edges and captions, the
// colours and tooltips given to controls of other classes, and small helpers
// for list boxes, combo boxes, edits and texts. The background images, the
// popup container and the buttons are in vtback.cc, vtpopup.cc and
// vtbutton.cc.
//
// The colours given to a control are kept in properties of the control, a
// parent's tooltip window in a property of the parent. The brushes for the
// colours are the skin's (SkinBrush), kept for the life of the process.
#include "skin/vtctl.h"

#include <commctrl.h>

#include <cstdint>
#include <vector>

#include "base/widetext.h"
#include "skin/gdiguard.h"
#include "skin/skin.h"
#include "skin/skincolours.h"
#include "skin/vtctlparts.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"

namespace {

// Size in chars of the buffer that ButtonTipText reads a tip into; its last char is kept for the
// terminator.
constexpr size_t kTipBuffer = 1024;
constexpr char kTipProperty[] = "VtTip";
// Set beside the two colours because a colour of 0 stored as a property reads back as null, the
// same as having no property at all.
constexpr char kColouredProperty[] = "VtColoured";
constexpr char kInkProperty[] = "VtInk";
constexpr char kBackProperty[] = "VtBack";

// --- colours given to controls -----------------------------------------------------------

HANDLE ColourValue(COLORREF colour) {
  // Stores a colour as a property value; ColourProperty reverses the cast.
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(colour));
}

COLORREF ColourProperty(HWND control, const char* name) {
  return static_cast<COLORREF>(reinterpret_cast<uintptr_t>(GetPropA(control, name)));
}

// --- tooltips ----------------------------------------------------------------------------

HWND TipWindowOf(HWND parent, bool make) {
  // Reuses the parent's tooltip window while it still exists and drops a stale property left by a
  // destroyed one. With make false it never creates one.
  auto tip = static_cast<HWND>(parent ? GetPropA(parent, kTipProperty) : nullptr);
  if (tip && IsWindow(tip)) return tip;
  if (tip) RemovePropA(parent, kTipProperty);
  if (!make) return nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // The tooltip is owned by the parent and topmost. It shows even when the parent is inactive and
  // does not treat ampersands as prefixes.
  tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, EngineModule(), nullptr);
  if (!tip) return nullptr;
  // Long tips wrap at 480 pixels instead of running on one line.
  SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 480);
  // If the tip cannot be recorded on the parent it is destroyed, so no unreachable tooltip is left
  // behind.
  if (!SetPropA(parent, kTipProperty, tip)) {
    DestroyWindow(tip);
    return nullptr;
  }
  return tip;
}

TOOLINFOA ToolFor(HWND parent, HWND control) {
  TOOLINFOA info = {};
  info.cbSize = TTTOOLINFOA_V1_SIZE;
  // uId holds the control's handle, and the tooltip subclasses the control to see its mouse
  // messages, so no relaying is needed.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = parent;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  return info;
}

}  // namespace

// --- shared with the controls -------------------------------------------------------------

std::string TextOf(HWND window) {
  // Unicode windows are read wide and converted to UTF-8; ANSI windows are read as bytes. The
  // length is only a bound: the buffer gets one extra char for the terminator and is cut to the
  // count actually copied, which is empty on failure.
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

// Handles a colour message, where wparam is the control's DC and lparam the control. It returns 0
// when VTSETCOLOR gave the control no colours. Otherwise it sets the DC's colours and returns the
// skin's brush for the back colour, which the skin keeps.
LRESULT ColourControl(WPARAM wparam, LPARAM lparam) {
  auto control = reinterpret_cast<HWND>(lparam);
  COLORREF ink = 0, back = 0;
  if (!ControlColours(control, ink, back)) return 0;
  auto dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, ink);
  SetBkColor(dc, back);
  return reinterpret_cast<LRESULT>(SkinBrush(back));
}

void DestroyTipsOf(HWND parent) {
  // The property is removed before the tip is destroyed, so no stale handle stays on the parent.
  auto tip = static_cast<HWND>(RemovePropA(parent, kTipProperty));
  if (tip && IsWindow(tip)) DestroyWindow(tip);
}

// --- the first call of a dialog's procedure -------------------------------------------------

LRESULT VTGETBOX(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window) return 0;
  // A window that became a child (hosted by a container) no longer takes its
  // owned tooltip window with it: the tooltip goes here.
  if (message == WM_DESTROY) DestroyTipsOf(window);
  LRESULT result = 0;
  // Each handler may claim the message, the container first and then the backdrop. Unclaimed
  // messages return 0.
  if (ContainerMessage(window, message, wparam, lparam, result)) return result;
  if (BackdropMessage(window, message, wparam, lparam, result)) return result;
  // Only static controls are coloured here; other colour messages return 0.
  if (message == WM_CTLCOLORSTATIC) return ColourControl(wparam, lparam);
  return 0;
}

// --- drawing --------------------------------------------------------------------------

int32_t VTGETSYSTEMMETRICS(int32_t index) {
  // Index 1 is the border plus the caption height, so a border of 4 and a caption of 20 give 24.
  // Indexes 4 to 6 all give the border, and unknown indexes give 0.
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
  // Etched and field edges are one-pixel lines in mixes of the panel colours, drawn on the sides
  // named in sides; every other edge goes to DrawEdge.
  if (!dc || width <= 0 || height <= 0) return;
  const COLORREF face = SkinColour(kPanelFace);
  const COLORREF ink = SkinColour(kPanelInk);
  COLORREF line = 0;
  switch (edge) {
    case kEdgeEtched:
      line = Mix(face, ink, 16, 100);
      break;
    case kEdgeField:
      line = Mix(face, ink, 32, 100);
      // The field's interior is filled inside its one-pixel border, so a width of 10 fills 8
      // pixels starting at x + 1. At 2 or less there is no interior.
      if (width > 2 && height > 2) {
        VTFILLRECT(dc, x + 1, y + 1, width - 2, height - 2, SkinColour(kControlBack));
      }
      break;
    default: {
      RECT r = {x, y, x + width, y + height};
      // sides is masked to the four side flags, so any other BF_ bits passed in are dropped.
      DrawEdge(dc, &r, static_cast<UINT>(edge), static_cast<UINT>(sides) & BF_RECT);
      return;
    }
  }
  if (sides & BF_TOP) VTFILLRECT(dc, x, y, width, 1, line);
  // The bottom and right lines sit on the last pixel inside, at height - 1 and width - 1 from the
  // origin.
  if (sides & BF_BOTTOM) VTFILLRECT(dc, x, y + height - 1, width, 1, line);
  if (sides & BF_LEFT) VTFILLRECT(dc, x, y, 1, height, line);
  if (sides & BF_RIGHT) VTFILLRECT(dc, x + width - 1, y, 1, height, line);
}

// Draws one line of UTF-8 text with its top left at x, y, then restores the DC's colours and mode.
// The font selection is undone by the guard.
void VTPRINT3DU(HDC dc, const std::string& text, int32_t x, int32_t y, COLORREF ink, COLORREF back,
                HFONT font, int32_t mode) {
  if (!dc || text.empty()) return;
  Selected select(dc, font ? font : SkinCaptionFont());
  const COLORREF old_ink = SetTextColor(dc, ink);
  const COLORREF old_back = SetBkColor(dc, back);
  const int old_mode = SetBkMode(dc, mode == kPrintOpaque ? OPAQUE : TRANSPARENT);
  // An empty rectangle at the origin, together with DT_NOCLIP, lets the text run past it
  // unclipped.
  RECT place = {x, y, x, y};
  DrawUtf8(dc, text, &place, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP);
  SetBkMode(dc, old_mode);
  SetBkColor(dc, old_back);
  SetTextColor(dc, old_ink);
}

void VTGETTEXTEXTENT(HWND window, HFONT font, const std::string& text, int32_t& width,
                     int32_t& height) {
  // Zeroed first, so a missing DC or a failed measure reports 0 by 0.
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

// Nulls the caller's handle, so a second call on the same variable deletes nothing.
void VTDELETEOBJECT(HGDIOBJ& object) {
  if (object) DeleteObject(object);
  object = nullptr;
}

// --- controls ---------------------------------------------------------------------------

void VTSETCOLOR(HWND control, COLORREF text, COLORREF back) {
  if (!control || !IsWindow(control)) return;
  // All three properties must be set. The marker goes last, so a control counts as coloured only
  // after both of its colours are stored.
  if (!SetPropA(control, kInkProperty, ColourValue(text)) ||
      !SetPropA(control, kBackProperty, ColourValue(back)) ||
      !SetPropA(control, kColouredProperty, ColourValue(1))) {
    return;
  }
  // Creates the skin's brush for back now, before the first colour message asks for it.
  SkinBrush(back);
  InvalidateRect(control, nullptr, TRUE);
}

bool ControlColours(HWND control, COLORREF& text, COLORREF& back) {
  // Without the marker the control has no given colours, and text and back are left as they were.
  if (!control || !IsWindow(control) || !GetPropA(control, kColouredProperty)) return false;
  text = ColourProperty(control, kInkProperty);
  back = ColourProperty(control, kBackProperty);
  return true;
}

void VTLIMITTEXTEDIT(HWND edit, int32_t limit) {
  // Zero and negative limits are sent as 0.
  if (edit) SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(limit > 0 ? limit : 0), 0);
}

int32_t VTADDSTRINGCOMBO(HWND combo, const std::string& text) {
  if (!combo) return CB_ERR;
  // Converts the text from UTF-8 and adds it with the wide message. The result is the new item's
  // index or a CB_ error value.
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
  // The length excludes the terminator, so the buffer gets one more char. A copy count outside 1
  // to length gives empty text.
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
  // Same steps as VTGETTEXTCOMBO, using the list box messages.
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
  // lpszText is a non-const pointer, so a writable copy of the text is handed over; the copy lives
  // until the messages below return.
  std::string copy = text;
  info.lpszText = &copy[0];
  // A second info with no text asks whether the tool exists, so the query writes nothing into
  // info. An existing tool gets its text replaced instead of a duplicate being added.
  TOOLINFOA known = ToolFor(parent, control);
  if (SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&known))) {
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  }
}

std::string ButtonTipText(HWND parent, HWND control) {
  // Never creates a tooltip window; without one the result is empty.
  HWND tip = TipWindowOf(parent, false);
  if (!tip) return std::string();
  std::vector<char> buffer(kTipBuffer, '\0');
  TOOLINFOA info = ToolFor(parent, control);
  info.lpszText = buffer.data();
  // wparam passes the buffer's size. The last char is then forced to 0, so the string stops inside
  // the buffer whatever the tooltip wrote.
  SendMessageA(tip, TTM_GETTEXTA, buffer.size(), reinterpret_cast<LPARAM>(&info));
  buffer.back() = '\0';
  return std::string(buffer.data());
}
