// The engine's dialog services the picker is built on: buttons, background
// images, the popup container, colours, edges, tooltips and text helpers.
#include "skin/vtctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin/skin.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"
#include "tests/support/guitest.h"

namespace {

// A dialog-like window of the test's own whose procedure calls VTGETBOX
// first and notes every WM_COMMAND and WM_CLOSE that gets past it.
struct Noted {
  // Each field is copied straight from the procedure's arguments, so a test can later read the
  // control id and notification code packed into wparam and the sender's handle carried in lparam.
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// The list is allocated once and never freed, so it stays reachable from DialogProc however late a
// message arrives; MakeDialog clears it, so a test sees only messages that came after its newest
// dialog was made.
std::vector<Noted>& Notes() {
  static auto* notes = new std::vector<Noted>();
  return *notes;
}

// VTGETBOX sees each message first, and a nonzero result means it dealt with the message, so only
// what it returns 0 for reaches the notes or DefWindowProcA. WM_COMMAND and WM_CLOSE are swallowed
// here, so a close never destroys the window by itself.
LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (LRESULT r = VTGETBOX(window, message, wparam, lparam)) return r;
  if (message == WM_COMMAND || message == WM_CLOSE) {
    Notes().push_back(Noted{message, wparam, lparam});
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND MakeDialog(int width = 300, int height = 200) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // The class is registered only on the first call; later calls find it by name and reuse it, so
  // every dialog made here, and the framed one in the container test, runs DialogProc.
  if (!GetClassInfoExA(GetModuleHandleA(nullptr), "QRNCTLTEST", &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DialogProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QRNCTLTEST";
    RegisterClassExA(&wc);
  }
  // Notes from earlier dialogs are dropped here; a test that makes two dialogs keeps only messages
  // arriving after the second is made.
  Notes().clear();
  // WS_CLIPCHILDREN keeps the dialog's own painting out of the areas covered by its child
  // controls.
  return CreateWindowExA(0, "QRNCTLTEST", "dialog", WS_POPUP | WS_CLIPCHILDREN, 100, 100, width,
                         height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Only the face byte is set; every other byte of the record keeps its default.
ButtonStyleRecord SkinFace() {
  ButtonStyleRecord style;
  style.bytes[kButtonFaceByte] = 1;
  return style;
}

// Only BN_CLICKED commands from the given id are counted: LOWORD of wparam is the id and HIWORD
// the notification code, so other commands in the notes are skipped.
int Clicks(int id) {
  int n = 0;
  for (const Noted& note : Notes()) {
    if (note.message == WM_COMMAND && LOWORD(note.wparam) == id &&
        HIWORD(note.wparam) == BN_CLICKED) {
      ++n;
    }
  }
  return n;
}

TEST(EngineButton, EveryWayOfPressingSendsTheCommand) {
  HWND dialog = MakeDialog();
  // The 7 passed here becomes the control id that every WM_COMMAND checked below carries.
  HWND button = VTBUT3D(dialog, "Press", VTCAPTIONFONT(), 10, 10, 80, 20, 7, SkinFace());
  ASSERT_TRUE(button);
  EXPECT_EQ(ClassNameOf(button), "VTBUT3D");
  EXPECT_EQ(WindowTextOf(button), "Press");
  EXPECT_EQ(GetDlgCtrlID(button), 7);
  EXPECT_TRUE(GetWindowLongA(button, GWL_STYLE) & WS_TABSTOP);
  ShowWindow(dialog, SW_SHOW);

  // BM_CLICK is sent, so it is handled before SendMessageA returns and can be counted at once; the
  // posted clicks and keys below only arrive once PumpMessages runs.
  SendMessageA(button, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks(7), 1);
  PostClick(button, 5, 5);
  PumpMessages();
  EXPECT_EQ(Clicks(7), 2);
  // Key presses go to the window with focus; space and return each count as one press, taking the
  // count from 2 to 4.
  SetFocus(button);
  PostKey(button, VK_SPACE);
  PostKey(button, VK_RETURN);
  PumpMessages();
  EXPECT_EQ(Clicks(7), 4);
  // Released outside the button: no click.
  PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The press lands inside at 5,5, but the release is at x 500, well past the button's right edge.
  PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
  PumpMessages();
  EXPECT_EQ(Clicks(7), 4);
  EnableWindow(button, FALSE);
  SendMessageA(button, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks(7), 4) << "a disabled button does nothing";
  // The first note came from the BM_CLICK, and its lparam is the sending button's own handle.
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(reinterpret_cast<HWND>(Notes().front().lparam), button);

  // Given a button of its own, VTDELETEMEMBMP destroys it; the Background tests pass it images
  // instead.
  VTDELETEMEMBMP(button);
  EXPECT_FALSE(IsWindow(button));
  VTDELETEMEMBMP(button);  // released already: left alone
  DestroyWindow(dialog);
}

TEST(EngineButton, DeleteLeavesForeignWindowsAlone) {
  HWND dialog = MakeDialog();
  HWND plain = CreateWindowExA(0, "BUTTON", "plain", WS_CHILD, 0, 0, 10, 10, dialog, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  // A stock BUTTON window was not made by the engine, so it survives the call; a null handle is
  // accepted too.
  VTDELETEMEMBMP(plain);
  EXPECT_TRUE(IsWindow(plain));
  VTDELETEMEMBMP(nullptr);
  DestroyWindow(dialog);
}

TEST(Background, DrawnImageIsWhatTheWindowShows) {
  HWND dialog = MakeDialog(120, 80);
  // The image matches the dialog's 120 by 80 size, so its pixels map one to one onto what the
  // window shows.
  HBITMAP image = VTCREATEMEMBMP(dialog, 120, 80);
  ASSERT_TRUE(image);
  // Drawing on this context changes the window's image; the screen shows it only once the window
  // paints.
  HDC dc = VTGETDC(dialog);
  ASSERT_TRUE(dc);
  EXPECT_EQ(VTGETDC(dialog), dc) << "the same context until it is released";
  EXPECT_EQ(GetPixel(dc, 60, 40), VTGETSYSCOLOR(112)) << "made in the panel face";
  VTFILLRECT(dc, 10, 10, 20, 20, RGB(200, 10, 10));
  // The fill at 10,10 with size 20 covers 10 to 29 on both axes, so screen pixel 15,15 lies inside
  // it and 60,40 outside, still in the colour the image was made in.
  VTRELEASEDC(dialog, dc);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);
  PumpMessages();
  HDC screen = GetDC(dialog);
  EXPECT_EQ(GetPixel(screen, 15, 15), RGB(200, 10, 10));
  EXPECT_EQ(GetPixel(screen, 60, 40), VTGETSYSCOLOR(112));
  ReleaseDC(dialog, screen);
  VTDELETEMEMBMP(image);
  // With its image deleted the window has none, so VTGETDC yields null; the repeated delete after
  // this line does nothing.
  EXPECT_EQ(VTGETDC(dialog), nullptr) << "released";
  VTDELETEMEMBMP(image);
  DestroyWindow(dialog);
}

TEST(Background, GoesWithItsWindow) {
  HWND dialog = MakeDialog();
  HBITMAP image = VTCREATEMEMBMP(dialog, 50, 50);
  ASSERT_TRUE(image);
  // Destroying the window deletes its image too; GetObjectType gives 0 for a handle that no longer
  // names an object.
  DestroyWindow(dialog);
  EXPECT_EQ(GetObjectType(image), 0u) << "the image was deleted with the window";
  VTDELETEMEMBMP(image);
  // A null window or a zero width gives no image.
  EXPECT_EQ(VTCREATEMEMBMP(nullptr, 10, 10), nullptr);
  HWND other = MakeDialog();
  EXPECT_EQ(VTCREATEMEMBMP(other, 0, 10), nullptr);
  DestroyWindow(other);
}

TEST(Background, EachWindowHasItsOwn) {
  HWND first = MakeDialog(60, 40);
  HWND second = MakeDialog(60, 40);
  HBITMAP first_image = VTCREATEMEMBMP(first, 60, 40);
  HBITMAP old_image = VTCREATEMEMBMP(second, 60, 40);
  // A second image for the same window deletes the one it replaces, while the first window's image
  // is left as it was.
  HBITMAP second_image = VTCREATEMEMBMP(second, 30, 20);
  ASSERT_TRUE(first_image && old_image && second_image);
  EXPECT_EQ(GetObjectType(old_image), 0u) << "a new image replaces the old one";
  // Deleting the first window's image clears only that window's context; the second window still
  // hands one out.
  VTDELETEMEMBMP(first_image);
  EXPECT_EQ(VTGETDC(first), nullptr);
  HDC dc = VTGETDC(second);
  ASSERT_TRUE(dc) << "the other window's image is left alone";
  VTRELEASEDC(second, dc);
  DestroyWindow(second);
  EXPECT_EQ(GetObjectType(second_image), 0u);
  DestroyWindow(first);
}

TEST(Container, FramesTheDialogAndHandsOnClosing) {
  HWND owner = MakeDialog(400, 300);
  ShowWindow(owner, SW_SHOW);
  // It has the same class, so its procedure is DialogProc and its WM_CLOSE ends up in the notes;
  // its owner is the shown dialog, which the frame inherits.
  HWND dialog = CreateWindowExA(0, "QRNCTLTEST", "Framed", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 200,
                                120, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND button = VTBUT3D(dialog, "Go", nullptr, 10, 10, 60, 20, 5, SkinFace());
  // The frame's outer corner is put at 30,40 on the screen, and its size is taken from the
  // dialog's 200 by 120 plus the skin's borders and caption.
  HWND focus = VTPOPUPCONTAINER(dialog, "", 30, 40, 0, 0, DialogProc, 0, kPopupStyleLight);
  HWND frame = PopupOf(dialog);
  ASSERT_TRUE(frame);
  EXPECT_EQ(focus, button) << "the first tab stop";
  EXPECT_EQ(GetParent(dialog), frame);
  EXPECT_EQ(GetWindow(frame, GW_OWNER), owner);
  EXPECT_EQ(WindowTextOf(frame), "Framed");
  EXPECT_EQ(PopupStyle(frame), kPopupStyleLight);
  // A window that is not a frame reads -1.
  EXPECT_EQ(PopupStyle(dialog), -1);
  RECT outer = {};
  GetWindowRect(frame, &outer);
  EXPECT_EQ(outer.left, 30);
  EXPECT_EQ(outer.top, 40);
  // Width adds the side borders, metrics 4 and 5; height adds metric 1, caption plus border, and
  // the bottom border, metric 6. With a border of 3 and a caption of 20 the frame would be 206 by
  // 146.
  EXPECT_EQ(outer.right - outer.left, 200 + VTGETSYSTEMMETRICS(4) + VTGETSYSTEMMETRICS(5));
  EXPECT_EQ(outer.bottom - outer.top, 120 + VTGETSYSTEMMETRICS(1) + VTGETSYSTEMMETRICS(6));
  RECT inner = {};
  GetWindowRect(dialog, &inner);
  // The dialog sits inside the frame, moved right by the left border and down by the caption row.
  EXPECT_EQ(inner.left - outer.left, VTGETSYSTEMMETRICS(4));
  EXPECT_EQ(inner.top - outer.top, VTGETSYSTEMMETRICS(1));
  EXPECT_TRUE(IsWindowVisible(dialog));
  // The caption drags, the close button closes.
  const POINT title = {outer.left + 20, outer.top + VTGETSYSTEMMETRICS(1) / 2};
  EXPECT_EQ(SendMessageA(frame, WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)), HTCAPTION);
  Notes().clear();
  // close_x is in frame coordinates: 10 pixels left of the right border, inside the caption row.
  const int close_x = outer.right - outer.left - VTGETSYSTEMMETRICS(5) - 10;
  PostClick(frame, close_x, VTGETSYSTEMMETRICS(1) / 2);
  PumpMessages();
  // A single note: the click turned into a WM_CLOSE for the dialog's procedure, which swallows it,
  // so the frame stays.
  ASSERT_EQ(Notes().size(), 1u);
  EXPECT_EQ(Notes().front().message, static_cast<UINT>(WM_CLOSE));
  EXPECT_TRUE(IsWindow(frame)) << "closing is the procedure's to decide";
  DestroyWindow(frame);
  // The dialog, a child of the frame, goes with it, and PopupOf then finds no frame.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(PopupOf(dialog), nullptr);
  DestroyWindow(owner);
}

TEST(Colours, ControlsGetTheirColoursFromVtGetBox) {
  HWND dialog = MakeDialog();
  HWND text = CreateWindowExA(0, "STATIC", "x", WS_CHILD | WS_VISIBLE, 0, 0, 50, 16, dialog,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  HDC dc = GetDC(text);
  // With no colours set for the control, VTGETBOX returns 0 and DialogProc would handle the
  // message.
  EXPECT_EQ(VTGETBOX(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(text)),
            0)
      << "no colours given: left to the procedure";
  VTSETCOLOR(text, RGB(1, 2, 3), RGB(250, 240, 230));
  COLORREF ink = 0, back = 0;
  ASSERT_TRUE(ControlColours(text, ink, back));
  EXPECT_EQ(ink, RGB(1, 2, 3));
  // Once colours are set, VTGETBOX answers with a brush in the background colour and also puts
  // both colours on the given context.
  const LRESULT brush = VTGETBOX(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(text));
  ASSERT_NE(brush, 0);
  LOGBRUSH info = {};
  GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof info, &info);
  EXPECT_EQ(info.lbColor, RGB(250, 240, 230));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(250, 240, 230));
  ReleaseDC(text, dc);
  DestroyWindow(dialog);
  // The colours belong to the window and go when it is destroyed.
  EXPECT_FALSE(ControlColours(text, ink, back)) << "a window that is gone has none";
}

TEST(Colours, BlackIsAColourGiven) {
  HWND dialog = MakeDialog();
  HWND text = CreateWindowExA(0, "STATIC", "x", WS_CHILD | WS_VISIBLE, 0, 0, 50, 16, dialog,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  // Starting both at 1 shows that the reads after VTSETCOLOR really write black rather than leave
  // the values alone.
  COLORREF ink = 1, back = 1;
  EXPECT_FALSE(ControlColours(text, ink, back));
  // All-black is kept as colours given, not taken as no colours at all.
  VTSETCOLOR(text, RGB(0, 0, 0), RGB(0, 0, 0));
  ASSERT_TRUE(ControlColours(text, ink, back));
  EXPECT_EQ(ink, RGB(0, 0, 0));
  EXPECT_EQ(back, RGB(0, 0, 0));
  // A second call overwrites the stored pair.
  VTSETCOLOR(text, RGB(9, 8, 7), RGB(6, 5, 4));
  ASSERT_TRUE(ControlColours(text, ink, back));
  EXPECT_EQ(ink, RGB(9, 8, 7)) << "given again: the new colours";
  EXPECT_EQ(back, RGB(6, 5, 4));
  DestroyWindow(dialog);
}

TEST(Drawing, EdgesAndMetrics) {
  const SkinMetrics& m = CurrentSkinMetrics();
  // Metric 1 is border plus caption height, metrics 4, 5 and 6 are the border, and an index such
  // as 77 gives 0.
  EXPECT_EQ(VTGETSYSTEMMETRICS(1), m.border + m.caption_height);
  for (int32_t i : {4, 5, 6}) EXPECT_EQ(VTGETSYSTEMMETRICS(i), m.border);
  EXPECT_EQ(VTGETSYSTEMMETRICS(77), 0);

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  VTFILLRECT(dc, 0, 0, 60, 40, RGB(9, 9, 9));
  // The rectangle starts at 5,5 and is 40 by 20; its left column, x 5, takes an edge colour unlike
  // both the 9,9,9 ground and the fill, while its inside takes the fill.
  VTDRAWEDGE(dc, 5, 5, 40, 20, kEdgeField, 15);
  EXPECT_EQ(GetPixel(dc, 20, 15), VTGETSYSCOLOR(104)) << "a field is filled";
  const COLORREF line = GetPixel(dc, 5, 15);
  EXPECT_NE(line, RGB(9, 9, 9));
  EXPECT_NE(line, VTGETSYSCOLOR(104));
  // This rectangle covers rows 30 to 37, so 37 is its bottom row and 33 lies inside; both keep the
  // ground colour.
  VTDRAWEDGE(dc, 5, 30, 40, 8, kEdgeEtched, 2);  // the top side only
  EXPECT_NE(GetPixel(dc, 20, 30), RGB(9, 9, 9));
  EXPECT_EQ(GetPixel(dc, 20, 37), RGB(9, 9, 9));
  EXPECT_EQ(GetPixel(dc, 20, 33), RGB(9, 9, 9)) << "an etched edge is not filled";
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST(Drawing, DeleteObjectClearsTheVariable) {
  HGDIOBJ brush = CreateSolidBrush(RGB(1, 1, 1));
  // The object is deleted and the caller's variable set to null, so the second call gets null and
  // does nothing.
  VTDELETEOBJECT(brush);
  EXPECT_EQ(brush, nullptr);
  VTDELETEOBJECT(brush);
}

TEST(Texts, ListComboEditHelpers) {
  HWND dialog = MakeDialog();
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | LBS_HASSTRINGS, 0, 0, 100, 100, dialog,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0,
                               0, 100, 100, dialog, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 100, 20, dialog, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  // Each add returns the new item's index: 0, then 1.
  EXPECT_EQ(VTADDSTRINGLISTBOX(list, "first"), 0);
  EXPECT_EQ(VTADDSTRINGLISTBOX(list, "second"), 1);
  EXPECT_EQ(VTGETTEXTLISTBOX(list, 1), "second");
  // An index past the end or a negative one gives an empty string.
  EXPECT_EQ(VTGETTEXTLISTBOX(list, 5), "");
  EXPECT_EQ(VTGETTEXTLISTBOX(list, -1), "");
  // The leading space is kept as given.
  EXPECT_EQ(VTADDSTRINGCOMBO(combo, " one"), 0);
  EXPECT_EQ(VTGETTEXTCOMBO(combo, 0), " one");
  EXPECT_EQ(VTGETTEXTCOMBO(combo, 3), "");
  // The 5-character limit also cuts text inserted by EM_REPLACESEL, so nine digits come out as
  // "12345".
  VTLIMITTEXTEDIT(edit, 5);
  SetWindowTextA(edit, "");
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("123456789"));
  EXPECT_EQ(VTGETCTLTEXT(edit), "12345");
  EXPECT_EQ(VTGETCTLTEXT(nullptr), "");
  int32_t w = 0, h = 0;
  // Width and height are measured in the given font; twice the characters must be wider, so w2
  // exceeds w.
  VTGETTEXTEXTENT(list, VTDEFAULTFONT(), "WWWW", w, h);
  int32_t w2 = 0;
  VTGETTEXTEXTENT(list, VTDEFAULTFONT(), "WWWWWWWW", w2, h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_GT(w2, w);
  DestroyWindow(dialog);
}

TEST(Tips, SetAndReplaced) {
  HWND dialog = MakeDialog();
  HWND control = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, dialog,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  // A control has no tip until one is set; setting again replaces the text, and destroying the
  // dialog drops it.
  EXPECT_EQ(ButtonTipText(dialog, control), "");
  VTBUTTONTIP(dialog, control, "BAS, INC");
  EXPECT_EQ(ButtonTipText(dialog, control), "BAS, INC");
  VTBUTTONTIP(dialog, control, "DB");
  EXPECT_EQ(ButtonTipText(dialog, control), "DB");
  DestroyWindow(dialog);
  EXPECT_EQ(ButtonTipText(dialog, control), "");
}

}  // namespace
