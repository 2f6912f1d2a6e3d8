// The skin engine's dialog services (Windows only): the popup container that
// frames a dialog window, the background image a dialog is drawn on, the
// engine's push buttons and tooltips, edges and captions, and small helpers
// for list boxes, combo boxes, edits and texts.
//
// A dialog built on these calls works like this: the caller creates its own
// borderless popup window, gives it a background image (VTCREATEMEMBMP), draws
// captions and edges onto that image between VTGETDC and VTRELEASEDC, creates
// its controls and VTBUT3D buttons on it, and finally shows it framed by
// VTPOPUPCONTAINER. Its window procedure calls VTGETBOX first, which paints
// the background image, colours controls given colours by VTSETCOLOR, and
// handles everything of the container (caption, close button, activation).
//
// Texts are byte strings in the ANSI code page. Nothing here needs start-up
// to have run; classes are registered for the module this code is in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// --- buttons ------------------------------------------------------------------

// The style record of VTBUT3D: 60 bytes. Byte 56 selects the face: 1 the
// skin's own (a rounded face in the panel colours with a focus ring), 0 the
// system's classic raised face. Every other byte is reserved (0).
#pragma pack(push, 1)
struct ButtonStyleRecord {
  uint8_t bytes[60] = {};
};
#pragma pack(pop)
static_assert(sizeof(ButtonStyleRecord) == 60, "button style record size");
constexpr size_t kButtonFaceByte = 56;

// Creates a push button of the engine (class "VTBUT3D") with its caption as
// window text, as a tab stop child of parent with control id id. A click, the
// space bar or Enter while it has the focus, or BM_CLICK sends parent
// WM_COMMAND with id in the low word of wParam (BN_CLICKED in the high word)
// and the button in lParam. Returns the button window, or null; released
// with VTDELETEMEMBMP (or with its parent).
HWND VTBUT3D(HWND parent, const std::string& caption, HFONT font, int32_t x, int32_t y,
             int32_t width, int32_t height, int32_t id, const ButtonStyleRecord& style);

// --- background images -----------------------------------------------------------

// Makes the background image of window, width x height pixels, filled with
// the panel face (112). VTGETBOX paints it as the window's client area; the
// caller draws on it between VTGETDC and VTRELEASEDC. A window has at most one
// image: a new one replaces (and releases) the old. Returns the image handle,
// null when none could be made.
HBITMAP VTCREATEMEMBMP(HWND window, int32_t width, int32_t height);
// A drawing context on the background image of window (null when it has
// none); the same context until VTRELEASEDC.
HDC VTGETDC(HWND window);
// Ends drawing on the image and has the window repaint it.
void VTRELEASEDC(HWND window, HDC dc);
// Releases a background image made by VTCREATEMEMBMP or a button made by
// VTBUT3D. Any other handle, or one released already, is left alone.
void VTDELETEMEMBMP(HANDLE handle);

// --- the popup container ------------------------------------------------------------

// Container styles (VTPOPUPCONTAINER's last argument).
enum : int32_t {
  kPopupStyleDark = 0,   // the caption in the skin's caption colours (120, 121)
  kPopupStyleLight = 2,  // the caption in the panel colours (112, 113)
};

// Frames window (a borderless popup with its client size already set) with the
// engine's popup container: a top-level window at (x, y) owned by window's
// owner, VTGETSYSTEMMETRICS(4) + (5) wider and (1) + (6) higher, with a
// caption showing the title (name, or window's text when name is empty) and
// a close button. window becomes its child below the caption and is shown.
// The container's messages go to proc (when given), which calls VTGETBOX
// first; what VTGETBOX leaves to proc are WM_CLOSE (from the close button,
// Alt+F4, or Escape while the container itself has the focus) and the
// messages every window gets. The container goes when it is destroyed or
// with its owner; it does not destroy itself when window goes.
// Returns the window that should receive the focus: the one inside window that
// has it, else window's first visible, enabled tab stop, else the container.
HWND VTPOPUPCONTAINER(HWND window, const std::string& name, int32_t x, int32_t y, int32_t, int32_t,
                      WNDPROC proc, int32_t, int32_t style);
// The container that frames window (window itself when it is one), or null.
HWND PopupOf(HWND window);
// The style a container was made with (-1 when window is none).
int32_t PopupStyle(HWND container);

// First call of the window procedure of a dialog built on these services and
// of its container. Non-zero: the message is handled and that is the result.
// For a window with a background image: WM_ERASEBKGND and WM_PAINT (the
// image), and WM_CTLCOLORSTATIC of controls given colours by VTSETCOLOR. For a
// container: painting, the caption (dragging) and its close button,
// activation and the focus, WM_DESTROY and WM_NCDESTROY. 0 for anything else
// and for any other window. On WM_DESTROY of any window its tooltip window
// (VTBUTTONTIP) goes too.
LRESULT VTGETBOX(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// --- drawing --------------------------------------------------------------------------

// Frame measures of the engine's windows, by index: 1 the height above a
// container's inside (frame line and caption), 4 and 5 the frame at the left
// and the right, 6 the frame at the bottom, 2 the menu bar, 3 the status line.
// 0 for other indices.
int32_t VTGETSYSTEMMETRICS(int32_t index);

// Edge kinds of VTDRAWEDGE (bit values as for the system's DrawEdge), drawn
// flat in the skin's colours: 6 a soft line (groups, the dialog border), 9
// a field (a line and the control background inside it). Others are drawn
// by the system. sides: 1 left, 2 top, 4 right, 8 bottom (15 all four).
enum : int32_t {
  kEdgeEtched = 6,
  kEdgeField = 9,
};
void VTDRAWEDGE(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t edge,
                int32_t sides);

// Draws a caption with its top-left corner at (x, y) in ink, in font (the
// caption font when null); "&x" underlines x and "&&" is one "&". mode 1
// draws only the glyphs, mode 2 fills the text's cell with back first.
void VTPRINT3DU(HDC dc, const std::string& text, int32_t x, int32_t y, COLORREF ink, COLORREF back,
                HFONT font, int32_t mode);

// The width and height in pixels of text in font (the default font when
// null) as window would draw it.
void VTGETTEXTEXTENT(HWND window, HFONT font, const std::string& text, int32_t& width,
                     int32_t& height);

// Deletes a GDI object (pen, brush, font, bitmap) and sets the variable to 0.
void VTDELETEOBJECT(HGDIOBJ& object);

// --- controls --------------------------------------------------------------------------

// Gives a control its text and background colours: its parent's VTGETBOX
// answers the control's WM_CTLCOLORSTATIC with them. Brushes are the engine's.
void VTSETCOLOR(HWND control, COLORREF text, COLORREF back);
// The colours VTSETCOLOR gave a control; false when it gave none.
bool ControlColours(HWND control, COLORREF& text, COLORREF& back);
// At most limit characters in an edit (EM_LIMITTEXT).
void VTLIMITTEXTEDIT(HWND edit, int32_t limit);
// Appends an item; returns its index (negative on failure).
int32_t VTADDSTRINGCOMBO(HWND combo, const std::string& text);
int32_t VTADDSTRINGLISTBOX(HWND list, const std::string& text);
// The text of an item ("" for an item that is not there).
std::string VTGETTEXTCOMBO(HWND combo, int32_t item);
std::string VTGETTEXTLISTBOX(HWND list, int32_t item);
// The window text of a control.
std::string VTGETCTLTEXT(HWND control);
// Sets the tooltip of control, a window inside parent; parent's one tooltip
// window is made on first use and goes with parent.
void VTBUTTONTIP(HWND parent, HWND control, const std::string& text);
// The tooltip text VTBUTTONTIP set for control ("" when none).
std::string ButtonTipText(HWND parent, HWND control);
