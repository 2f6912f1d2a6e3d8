// The skin engine's window services (Windows only): the skinned frame of the
// main window, its menu bar and containers, status line, progress bar,
// message boxes, fonts and colours.
//
// Texts are byte strings in the ANSI code page. Nothing here needs start-up
// to have run: every call works (with the built-in skin) in a process that
// only loaded the program as a library.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The record given to VTMSGBOX. Offsets are fixed; every byte not named is 0.
#pragma pack(push, 1)
struct MsgBoxRecord {
  uint32_t reserved0 = 0;  // 0
  uint32_t icon = 0;       // 4: HICON, 32-bit
  uint32_t colour1 = 0;    // 8: text and frame colour, VTGETSYSCOLOR(113)
  uint32_t colour2 = 0;    // 12: face colour, VTGETSYSCOLOR(112)
  int32_t kind = 0;        // 16: 6 notice without button captions, 5 question
  uint16_t marker = 0;     // 20: 0xFFFF
  uint8_t style_a = 0;     // 22: 3
  uint8_t reserved23 = 0;  // 23
  uint8_t reserved24 = 0;  // 24
  uint8_t style_b = 0;     // 25: 3
  uint8_t reserved26[38] = {};
};
#pragma pack(pop)
static_assert(offsetof(MsgBoxRecord, icon) == 4, "message box record layout");
static_assert(offsetof(MsgBoxRecord, kind) == 16, "message box record layout");
static_assert(offsetof(MsgBoxRecord, marker) == 20, "message box record layout");
static_assert(offsetof(MsgBoxRecord, style_b) == 25, "message box record layout");

// Fills a record as every box of QRN has it: the icon, the two colours, the
// marker and the two style bytes. kind is left as it was.
void FillMsgBoxRecord(MsgBoxRecord& rec, HICON icon);

// --- start and skin --------------------------------------------------------
// Loads the skin file (LUMATEX.VTL, looked up beside the program) and the
// common controls. A missing or damaged skin leaves the built-in one. Always 0.
int32_t VTINITENGINE(const std::string& skin_file);
COLORREF VTGETSYSCOLOR(int32_t number);
HFONT VTCAPTIONFONT();
HFONT VTDEFAULTFONT();
// The background the containers are painted with (owned by the engine).
HBITMAP VTCTLBACK();
// Tiles bitmap over the rectangle (x, y, w, h) of dc; a null bitmap fills with
// the skin's face colour.
void VTTILEBLT(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, HBITMAP bitmap);
void VTCURSORWAIT();
void VTSETCTLTEXT(HWND window, const std::string& text);

// --- menu --------------------------------------------------------------------
// Reads the [MENU] section of the resource file: menu_text receives the
// section, items the captions (items[1] first), actions one row per item:
// {command id in decimal, action keyword}. status: 0 or the read's code.
void VTREADM(const std::string& resource_file, std::string& menu_text,
             std::vector<std::string>& items, std::vector<std::vector<std::string>>& actions,
             int32_t& status);
// Builds the menu bar from what VTREADM read; it also becomes the menu the
// "VTMENU" container shows. 0 when there is no menu.
HMENU VTMENU(const std::string& menu_text, const std::vector<std::string>& items,
             const std::vector<std::vector<std::string>>& actions);
// The action keyword of a command ("" when it has none).
std::string VTMACTE(int32_t command_id, const std::vector<std::vector<std::string>>& actions);
// The caption of a command's menu item, "&" included ("" when unknown).
std::string VTGETMENUSTRING(int32_t command_id);

// --- the main window's frame -----------------------------------------------
// The frame style for the next main window (59: caption with About,
// minimise and close buttons, menu bar, status line). Returns the style.
int32_t VTWINDOWSTYLE(int32_t style);
// Sets the application title shown by the frame; returns it (a copy).
std::string VTAPPTITLE(const std::string& title);
// The skin's minimum window width.
int32_t VTXMINI();
// The outer size of a main window whose holder area is client_width wide
// and holder_height high.
void VTSETMAXSIZE(int32_t client_width, int32_t holder_height, int32_t& width, int32_t& height);
// A child container of the main window: "VTMENU" (the menu bar) or
// "VTHOLDER" (the work area under it). Its messages go to proc.
HWND VTHOLDER(HWND parent, const std::string& kind, int32_t, int32_t, WNDPROC proc);
HWND VTSTATUSWINDOW(HWND parent, const std::string& text);
// A progress bar (range 0 to 100) in the skin's colours.
HWND VTPROGRESS32(HWND parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t flags);
// First call of a skinned window procedure: the engine draws the frame and
// the containers and handles the caption, its buttons and the menu bar.
// Non-zero: the message is handled and that is the result.
LRESULT VTGETMESSAGE(HWND& window, UINT& message, WPARAM& wparam, LPARAM& lparam);
// For each message of the main loop; non-zero when the engine consumed it
// (menu keys: Alt, Alt+letter, F10, arrows and Escape in the menu bar).
int32_t VTDIALOGMESSAGE(HWND main_window, MSG& message);

// --- boxes and texts --------------------------------------------------------
// A modal skinned box: icon, caption, text lines split at "|", and buttons
// from captions joined by "|" (none given: one "OK"). Returns the number of
// the button pressed (1 for the first), 0 when closed by Escape or the close
// button. Enter presses the default (first) button, Tab moves between them.
// The box's window text is the caption and its static text control holds the
// text with line breaks, so other programs can read them.
int32_t VTMSGBOX(HWND owner, HFONT font, const std::string& caption, const std::string& text,
                 const std::string& buttons, MsgBoxRecord& record, int32_t flags);
// A control of the caller's in a box, under the text and across the box:
// make creates it as a child of box in place (width at least, height
// exactly as asked) and returns it; null fails the box.
struct BoxExtra {
  int32_t width = 0;
  int32_t height = 0;
  std::function<HWND(HWND box, const RECT& place)> make;
};
// VTMSGBOX with the caller's control (none when extra is null).
int32_t MsgBoxWith(HWND owner, HFONT font, const std::string& caption, const std::string& text,
                   const std::string& buttons, MsgBoxRecord& record, const BoxExtra* extra);
// A sentence for a code: QRN's own for its codes (18, 80, 223, 9999), the
// system's text otherwise, "Error N." when there is none.
std::string VTWINERR(int32_t code);
std::string VTAUTHOR();
// The About text's opening (of the About-text library).
std::string VTLN();
