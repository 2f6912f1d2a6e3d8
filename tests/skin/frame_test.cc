// The main window's frame: its outer size, the layout of its containers, the
// caption and its buttons, the keys and messages that must reach the
// window's procedure, the status line, the progress bar, and what the
// engine paints where.
#include <gtest/gtest.h>
#include <windows.h>
// The common controls need the line above first.
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "skin/skin.h"
#include "skin/vtdraw.h"
#include "skin/vtui.h"
#include "tests/support/guitest.h"

namespace {

TEST(FrameSize, OuterSizeHoldsHolderAndFrame) {
  const SkinMetrics& m = CurrentSkinMetrics();
  const int32_t w0 = VTXMINI();
  EXPECT_EQ(w0, m.min_width);
  const int32_t sides = 2 * m.border;
  // Outer height is the holder height plus two borders, the caption, the menu bar and the status
  // line.
  const int32_t around = 2 * m.border + m.caption_height + m.menu_height + m.status_height;
  struct Case {
    int32_t client_width, holder_height, width, height;
  };
  // A client width below VTXMINI is raised to it (w0 - 100 gives w0 + sides), a negative holder
  // height counts as 0 (-7 gives around), and larger sizes pass through: w0 + 120 and 52 give w0 +
  // 120 + sides and around + 52.
  const Case cases[] = {
      {w0, 52, w0 + sides, around + 52},
      {w0 + 120, 52, w0 + 120 + sides, around + 52},
      {w0 - 100, 52, w0 + sides, around + 52},
      {0, 0, w0 + sides, around},
      {w0, -7, w0 + sides, around},
      {w0, 400, w0 + sides, around + 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client_width) + " x " + std::to_string(c.holder_height));
    // Both outputs start at -1 so that one left unset fails its check.
    int32_t width = -1, height = -1;
    VTSETMAXSIZE(c.client_width, c.holder_height, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

RECT RectInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is two points, and mapping them from the screen gives the child's place in its parent's
  // client area.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectRect(const RECT& r, int left, int top, int width, int height) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  // Sizes are compared rather than right and bottom, so a failure reads as a wrong width or
  // height.
  EXPECT_EQ(r.right - r.left, width);
  EXPECT_EQ(r.bottom - r.top, height);
}

class FrameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    VTAPPTITLE("Frame title");
    frame_ = OpenTestFrame("Frame test");
    // A fatal failure in SetUp skips the test body when the frame could not be opened.
    ASSERT_NE(frame_.main, nullptr);
  }
  void TearDown() override { CloseTestFrame(frame_); }

  int Width() const {
    RECT r;
    GetClientRect(frame_.main, &r);
    // The client area starts at 0, so its right edge is its width.
    return r.right;
  }
  // The client point at the middle of a caption button, counted from the
  // right: 0 close, 1 minimise, 2 About.
  POINT ButtonCentre(int place_from_right) const {
    const SkinMetrics& m = CurrentSkinMetrics();
    // With a 600-pixel client, border 4 and buttons 30 wide, minimise (place 1) centres at x 600 -
    // 4 - 30 - 15 = 551, and y is half the caption below the border.
    return POINT{Width() - m.border - m.button_width * place_from_right - m.button_width / 2,
                 m.border + m.caption_height / 2};
  }
  // A point of the caption away from the title and the buttons.
  POINT CaptionGap() const {
    const SkinMetrics& m = CurrentSkinMetrics();
    // Four pixels left of the third button from the right, so left of About, and 2 pixels below
    // the top border.
    return POINT{Width() - m.border - 3 * m.button_width - 4, m.border + 2};
  }
  LRESULT HitTest(POINT client) const {
    // WM_NCHITTEST takes screen coordinates, so the client point is converted first.
    ClientToScreen(frame_.main, &client);
    return SendMessageA(frame_.main, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
  }
  bool Pump(const std::function<bool()>& done, int max_ms = 3000) {
    return PumpMainLoopUntil(frame_.main, done, max_ms);
  }

  TestFrame frame_;
};

TEST_F(FrameWindow, ContainersFillTheFrame) {
  const SkinMetrics& m = CurrentSkinMetrics();
  const int b = m.border;
  const int w0 = VTXMINI();
  RECT client;
  GetClientRect(frame_.main, &client);
  // At first the containers are VTXMINI wide and the holder is 52 high: bar under the caption,
  // holder under the bar, status line a border above the bottom.
  ExpectRect(RectInParent(frame_.bar), b, b + m.caption_height, w0, m.menu_height);
  ExpectRect(RectInParent(frame_.holder), b, b + m.caption_height + m.menu_height, w0, 52);
  ExpectRect(RectInParent(frame_.status), b, client.bottom - b - m.status_height, w0,
             m.status_height);
  EXPECT_EQ(GetParent(frame_.progress), frame_.holder);

  // A larger frame: the holder takes the difference, the status line stays at the bottom.
  RECT outer;
  GetWindowRect(frame_.main, &outer);
  // Growing the outer size by 100 by 60 must go wholly to the holder: width w0 + 100 for all
  // three, height 52 + 60 for the holder alone.
  SetWindowPos(frame_.main, nullptr, 0, 0, outer.right - outer.left + 100,
               outer.bottom - outer.top + 60, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(frame_.main, &client);
  ExpectRect(RectInParent(frame_.holder), b, b + m.caption_height + m.menu_height, w0 + 100,
             52 + 60);
  ExpectRect(RectInParent(frame_.status), b, client.bottom - b - m.status_height, w0 + 100,
             m.status_height);
  ExpectRect(RectInParent(frame_.bar), b, b + m.caption_height, w0 + 100, m.menu_height);
}

TEST_F(FrameWindow, CaptionDragsTheWindowButNotOnItsButtons) {
  const SkinMetrics& m = CurrentSkinMetrics();
  struct Case {
    const char* name;
    POINT at;
    LRESULT hit;
  };
  // Caption points must answer HTCAPTION so the system drags the window; the buttons answer
  // HTCLIENT so their clicks reach the window's own mouse handling, and the menu bar and holder
  // are client as well.
  const Case cases[] = {
      {"caption near the icon", {m.border + 4, m.border + m.caption_height / 2}, HTCAPTION},
      {"caption top row", {Width() / 2, m.border}, HTCAPTION},
      {"caption beside the buttons", CaptionGap(), HTCAPTION},
      {"close button", ButtonCentre(0), HTCLIENT},
      {"minimise button", ButtonCentre(1), HTCLIENT},
      {"About button", ButtonCentre(2), HTCLIENT},
      {"menu bar", {20, m.border + m.caption_height + 2}, HTCLIENT},
      {"holder", {Width() / 2, m.border + m.caption_height + m.menu_height + 10}, HTCLIENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HitTest(c.at), c.hit);
  }
}

enum class Outcome { kClose, kAbout, kMinimised, kNothing };

TEST_F(FrameWindow, CaptionButtonsActWhenReleasedOnThemselves) {
  struct Case {
    const char* name;
    int down_on;  // button, counted from the right
    int up_on;    // -1: the caption away from the buttons
    Outcome outcome;
  };
  const Case cases[] = {
      {"close", 0, 0, Outcome::kClose},
      {"minimise", 1, 1, Outcome::kMinimised},
      {"About", 2, 2, Outcome::kAbout},
      {"close, released on the caption", 0, -1, Outcome::kNothing},
      {"About, released on close", 2, 0, Outcome::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded messages are cleared for each case so WasSeen sees only this case's.
    SeenMessages().clear();
    POINT down = ButtonCentre(c.down_on);
    POINT up = c.up_on < 0 ? CaptionGap() : ButtonCentre(c.up_on);
    // The move, press, move and release are posted, so the frame handles them in order while Pump
    // runs its loop.
    PostMessageA(frame_.main, WM_MOUSEMOVE, 0, MAKELPARAM(down.x, down.y));
    PostMessageA(frame_.main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    PostMessageA(frame_.main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(up.x, up.y));
    PostMessageA(frame_.main, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
    auto sys = [&](WPARAM w) { return WasSeen(frame_.main, WM_SYSCOMMAND, w); };
    switch (c.outcome) {
      case Outcome::kClose:
        EXPECT_TRUE(Pump([&] { return sys(SC_CLOSE); }));
        break;
      case Outcome::kAbout:
        // About arrives as WM_SYSCOMMAND with wparam 0, the same pair
        // MessagesOfTheProgramGetThrough sends.
        EXPECT_TRUE(Pump([&] { return sys(0); }));
        break;
      case Outcome::kMinimised:
        EXPECT_TRUE(Pump([&] { return IsIconic(frame_.main) != 0; }));
        // Restored so that the next case starts from a normal window.
        ShowWindow(frame_.main, SW_RESTORE);
        break;
      case Outcome::kNothing:
        // 300 ms without any WM_SYSCOMMAND counts as nothing happening: a press released off its
        // own button does not act.
        EXPECT_FALSE(Pump([&] { return WasSeen(frame_.main, WM_SYSCOMMAND); }, 300));
        EXPECT_FALSE(IsIconic(frame_.main));
        break;
    }
    // Whatever the outcome, the frame must have let go of the mouse capture.
    EXPECT_NE(GetCapture(), frame_.main);
  }
}

TEST_F(FrameWindow, DraggingTheCaptionMovesTheWindow) {
  RECT before;
  GetWindowRect(frame_.main, &before);
  // 100 pixels right of the window's left edge and 6 below the top border, inside the caption.
  const POINT grip = {before.left + 100, before.top + CurrentSkinMetrics().border + 6};
  // The button goes down into the system's move loop; the rest of the drag
  // comes from timers inside it.
  MoveMouse(grip.x, grip.y);
  RunSoon(100, [grip] { MoveMouse(grip.x + 50, grip.y + 25); });
  RunSoon(200, [grip] { MoveMouse(grip.x + 90, grip.y + 40); });
  RunSoon(300, [grip] { MoveMouse(grip.x + 90, grip.y + 40, MOUSEEVENTF_LEFTUP); });
  MoveMouse(grip.x, grip.y, MOUSEEVENTF_LEFTDOWN);
  RECT after = before;
  EXPECT_TRUE(Pump([&] {
    GetWindowRect(frame_.main, &after);
    // The window must move by exactly the mouse's final offset of 90 by 40.
    return after.left == before.left + 90 && after.top == before.top + 40;
  }));
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  // The pointer goes back to the screen corner so that it is not left over the frame.
  MoveMouse(0, 0);
}

TEST_F(FrameWindow, AltF4AsksTheWindowToClose) {
  // Bit 29 marks Alt held and 1 is the repeat count; the key-up messages add bits 30 and 31, key
  // previously down and being released.
  const LPARAM alt = 1 | (1 << 29);
  PostMessageA(frame_.main, WM_SYSKEYDOWN, VK_MENU, alt);
  PostMessageA(frame_.main, WM_SYSKEYDOWN, VK_F4, alt);
  PostMessageA(frame_.main, WM_SYSKEYUP, VK_F4, alt | static_cast<LPARAM>(0xC0000000u));
  PostMessageA(frame_.main, WM_SYSKEYUP, VK_MENU, 1 | static_cast<LPARAM>(0xC0000000u));
  EXPECT_TRUE(Pump([&] { return WasSeen(frame_.main, WM_SYSCOMMAND, SC_CLOSE); }));
}

TEST_F(FrameWindow, MessagesOfTheProgramGetThrough) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
  };
  const Case cases[] = {
      {"menu command", WM_COMMAND, 101},          {"About", WM_SYSCOMMAND, 0},
      {"close", WM_SYSCOMMAND, SC_CLOSE},         {"first private message", WM_USER + 1, 7},
      {"second private message", WM_USER + 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeenMessages().clear();
    // Sent directly, so each message has reached the procedure before WasSeen looks, with no
    // pumping.
    SendMessageA(frame_.main, c.message, c.wparam, 0);
    EXPECT_TRUE(WasSeen(frame_.main, c.message, c.wparam));
  }
  SeenMessages().clear();
  InvalidateRect(frame_.holder, nullptr, FALSE);
  // UpdateWindow sends WM_PAINT at once when the update region is not empty, so the check needs no
  // pumping.
  UpdateWindow(frame_.holder);
  EXPECT_TRUE(WasSeen(frame_.holder, WM_PAINT));
}

TEST_F(FrameWindow, StatusLineShowsItsText) {
  // An empty text and a 300-character one test the ends; each must read back unchanged.
  const std::string texts[] = {"Rebuilding the database", "", std::string(300, 'w'),
                               "Re-indexing the database"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    VTSETCTLTEXT(frame_.status, text);
    EXPECT_EQ(WindowTextOf(frame_.status), text);
  }
  // A change of text alone must bring a repaint.
  UpdateWindow(frame_.status);
  SetWindowTextA(frame_.status, "Done");
  RECT dirty;
  EXPECT_TRUE(GetUpdateRect(frame_.status, &dirty, FALSE));
}

// A name outside the system's code page is kept as its characters, in the
// status line and in the caption: what the engine draws is the name itself,
// whatever the code page.
TEST_F(FrameWindow, TextsOutsideTheCodePageAreKeptAsTheyAre) {
  const std::string name =
      "C:\\\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B \xE6\x97\xA5\xE6\x9C\xAC\\QRN001.B01";
  // The same path in UTF-16: the name is passed as UTF-8 bytes and must be stored as exactly these
  // wide characters.
  const std::wstring wide = L"C:\\\x041E\x0442\x0447\x0451\x0442\x044B \x65E5\x672C\\QRN001.B01";
  for (HWND window : {frame_.status, frame_.main}) {
    SCOPED_TRACE(ClassNameOf(window));
    VTSETCTLTEXT(window, name);
    wchar_t kept[128] = {};
    // InternalGetWindowText reads the stored wide text directly, with no WM_GETTEXT and no
    // code-page conversion in between.
    InternalGetWindowText(window, kept, 128);
    EXPECT_EQ(wide, std::wstring(kept));
    // KeptText must give back the exact UTF-8 bytes that were given.
    EXPECT_EQ(name, KeptText(window));
  }
}

TEST_F(FrameWindow, ProgressBarKeepsItsPosition) {
  EXPECT_EQ(ClassNameOf(frame_.progress), "msctls_progress32");
  EXPECT_EQ(GetDlgCtrlID(frame_.progress), 99);
  // PBM_GETRANGE with TRUE returns the low limit and with FALSE the high one, so the range is 0 to
  // 100.
  EXPECT_EQ(SendMessageA(frame_.progress, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageA(frame_.progress, PBM_GETRANGE, FALSE, 0), 100);
  struct Case {
    int set, expected;
  };
  // Positions outside the range land on its nearest end: 150 reads back as 100 and -5 as 0.
  const Case cases[] = {{40, 40}, {0, 0}, {100, 100}, {150, 100}, {-5, 0}, {73, 73}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    SendMessageA(frame_.progress, PBM_SETPOS, static_cast<WPARAM>(c.set), 0);
    EXPECT_EQ(SendMessageA(frame_.progress, PBM_GETPOS, 0, 0), c.expected);
  }
}

COLORREF PixelOf(HWND window, int x, int y) {
  // The pixel is read through the window's DC, so the window must be shown and uncovered for it to
  // be the painted colour.
  HDC dc = GetDC(window);
  COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

TEST_F(FrameWindow, PaintsInTheSkinsColours) {
  const SkinMetrics& m = CurrentSkinMetrics();
  SendMessageA(frame_.progress, PBM_SETPOS, 40, 0);
  // The redraw is forced at once through every child and the queue is pumped, so all areas are
  // painted before any pixel is read.
  RedrawWindow(frame_.main, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpMessages();
  RECT bar, status, progress;
  GetClientRect(frame_.bar, &bar);
  GetClientRect(frame_.status, &status);
  GetClientRect(frame_.progress, &progress);
  struct Case {
    const char* name;
    HWND window;
    POINT at;
    int32_t colour;
  };
  const POINT gap = CaptionGap();
  // Each case pairs a point with the colour index it must show through VTGETSYSCOLOR; the caption
  // button point lies 8 pixels left of minimise's centre on the caption's row, so an unlit button
  // shows the caption's index.
  const Case cases[] = {
      {"caption", frame_.main, gap, 120},
      {"caption button", frame_.main, {ButtonCentre(1).x - 8, gap.y}, 120},
      {"menu bar", frame_.bar, {bar.right - 10, bar.bottom / 2}, 123},
      {"status line", frame_.status, {status.right - 10, status.bottom / 2}, 127},
      {"progress done", frame_.progress, {3, progress.bottom / 2}, 129},
      {"progress to do", frame_.progress, {progress.right - 4, progress.bottom / 2}, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PixelOf(c.window, c.at.x, c.at.y), VTGETSYSCOLOR(c.colour));
  }
  // With no border the corner pixel belongs to the caption, so the border colour is checked only
  // when there is one.
  if (m.border > 0) {
    EXPECT_EQ(PixelOf(frame_.main, 0, 0), VTGETSYSCOLOR(122));
  }

  // The mouse over the minimise button lights it up, and leaving puts it back.
  POINT minimise = ButtonCentre(1);
  POINT in_button = {minimise.x - 8, gap.y};
  // Sent and then painted at once with UpdateWindow, so the lit button can be read straight away;
  // WM_MOUSELEAVE must then bring index 120 back.
  SendMessageA(frame_.main, WM_MOUSEMOVE, 0, MAKELPARAM(minimise.x, minimise.y));
  UpdateWindow(frame_.main);
  EXPECT_EQ(PixelOf(frame_.main, in_button.x, in_button.y), VTGETSYSCOLOR(131));
  SendMessageA(frame_.main, WM_MOUSELEAVE, 0, 0);
  UpdateWindow(frame_.main);
  EXPECT_EQ(PixelOf(frame_.main, in_button.x, in_button.y), VTGETSYSCOLOR(120));
}

}  // namespace
