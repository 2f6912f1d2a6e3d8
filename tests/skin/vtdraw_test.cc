// The engine's drawing services the folder tree paints with, on memory
// device contexts.
#include "skin/vtdraw.h"

#include <gtest/gtest.h>

#include <string>

#include "skin/skin.h"
#include "skin/vtui.h"
#include "tests/foldertree/fthost.h"

namespace {

constexpr COLORREF kRed = RGB(200, 30, 30);
constexpr COLORREF kBlue = RGB(20, 40, 220);
constexpr COLORREF kGreen = RGB(10, 180, 60);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A memory context with a bitmap of its own.
struct Surface {
  // The context's own starting bitmap is kept in old and put back before the surface's bitmap is
  // deleted, because GDI does not delete a bitmap still selected into a context.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Surface(int w, int h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // The bitmap is made compatible with the screen, not with the memory context, so it takes the
    // screen's colour format rather than the memory context's monochrome one.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

// ProcA and ProcB behave alike but have different addresses, so the registration test can tell
// which one a class holds.
LRESULT CALLBACK ProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}
LRESULT CALLBACK ProcB(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

TEST(EngineDrawing, FillRectFillsExactlyItsRectangle) {
  Surface s(20, 20);
  VTFILLRECT(s.dc, 0, 0, 20, 20, kWhite);
  // The arguments are x, y, width and height: 5,6,4,3 fills columns 5 to 8 and rows 6 to 8, so 8,8
  // is the last pixel inside and 9,8 and 5,9 are just outside.
  VTFILLRECT(s.dc, 5, 6, 4, 3, kRed);
  EXPECT_EQ(kRed, GetPixel(s.dc, 5, 6));
  EXPECT_EQ(kRed, GetPixel(s.dc, 8, 8));
  EXPECT_EQ(kWhite, GetPixel(s.dc, 9, 8));
  EXPECT_EQ(kWhite, GetPixel(s.dc, 5, 9));
  EXPECT_EQ(kWhite, GetPixel(s.dc, 4, 6));
  // Empty rectangles draw nothing.
  VTFILLRECT(s.dc, 0, 0, 0, 20, kBlue);
  // A negative height counts as empty too and is not turned into a rectangle reaching upwards.
  VTFILLRECT(s.dc, 0, 0, 20, -3, kBlue);
  EXPECT_EQ(kWhite, GetPixel(s.dc, 0, 0));
}

TEST(EngineDrawing, OffscreenDrawingReachesTheTargetOnlyAtTheEnd) {
  Surface target(30, 10);
  VTFILLRECT(target.dc, 0, 0, 30, 10, kWhite);
  // Given a context, VTOFFSCREEN starts an image of the given size and returns that image's
  // context; given null it ends the latest one, copying it onto what it was started from, and
  // returns null.
  HDC outer = VTOFFSCREEN(target.dc, 30, 10, 1);
  ASSERT_TRUE(outer);
  ASSERT_NE(target.dc, outer);
  VTFILLRECT(outer, 0, 0, 30, 10, kRed);
  // Nested: the inner image lands on the outer one.
  HDC inner = VTOFFSCREEN(outer, 10, 10, 1);
  ASSERT_TRUE(inner);
  VTFILLRECT(inner, 0, 0, 10, 10, kBlue);
  // Until the inner image ends, the outer still reads red; ending it puts blue only on the outer,
  // and the target changes when the outer ends, keeping 20,5 red because the inner was 10 wide.
  EXPECT_EQ(kRed, GetPixel(outer, 2, 2));
  EXPECT_EQ(nullptr, VTOFFSCREEN(nullptr, 0, 0, 0));
  EXPECT_EQ(kBlue, GetPixel(outer, 2, 2));
  EXPECT_EQ(kWhite, GetPixel(target.dc, 2, 2));
  EXPECT_EQ(nullptr, VTOFFSCREEN(nullptr, 0, 0, 0));
  EXPECT_EQ(kBlue, GetPixel(target.dc, 2, 2));
  EXPECT_EQ(kRed, GetPixel(target.dc, 20, 5));
  // An end without a start does nothing.
  EXPECT_EQ(nullptr, VTOFFSCREEN(nullptr, 0, 0, 0));
  // No image can be had for an empty size: the target itself, drawn on
  // directly, and its end copies nothing.
  EXPECT_EQ(target.dc, VTOFFSCREEN(target.dc, 0, 0, 1));
  // Because the start returned the target itself, the green lands at once and the end copies
  // nothing over it.
  VTFILLRECT(target.dc, 0, 0, 1, 1, kGreen);
  VTOFFSCREEN(nullptr, 0, 0, 0);
  EXPECT_EQ(kGreen, GetPixel(target.dc, 0, 0));
}

TEST(EngineDrawing, TransparentCopiesLeaveOutTheKeyColour) {
  Surface source(10, 10);
  VTFILLRECT(source.dc, 0, 0, 10, 10, kWhite);
  VTFILLRECT(source.dc, 2, 2, 3, 3, kRed);
  const struct {
    const char* what;
    bool from_dc;
  } cases[] = {{"from a device context", true}, {"from a bitmap", false}};
  for (const auto& c : cases) {
    Surface dest(10, 10);
    VTFILLRECT(dest.dc, 0, 0, 10, 10, kBlue);
    if (c.from_dc) {
      // Only the copy whose source is a context is preceded by VTTRANSBLTUSEDC; the bitmap copy
      // goes without it.
      VTTRANSBLTUSEDC();
      VTTRANSBLT(dest.dc, 0, 0, 10, 10, source.dc, 0, 0, kWhite);
    } else {
      // A bitmap can only be a source while no other context holds it.
      SelectObject(source.dc, source.old);
      VTTRANSBLT(dest.dc, 0, 0, 10, 10, source.bitmap, 0, 0, kWhite);
      // The bitmap is selected back, so the next case's source and the destructor find the context
      // as before.
      SelectObject(source.dc, source.bitmap);
    }
    // White is the key, so the white source pixels are skipped and the destination keeps blue at
    // 0,0 and 6,6, while the red square at 2 to 4 is copied.
    EXPECT_EQ(kBlue, GetPixel(dest.dc, 0, 0)) << c.what;
    EXPECT_EQ(kRed, GetPixel(dest.dc, 3, 3)) << c.what;
    EXPECT_EQ(kBlue, GetPixel(dest.dc, 6, 6)) << c.what;
  }
}

TEST(EngineDrawing, PrintDrawsOneLineInItsColours) {
  Surface s(120, 30);
  const struct {
    const char* what;
    int32_t mode;
    bool cell_filled;
  } cases[] = {{"opaque", kPrintOpaque, true}, {"transparent", kPrintTransparent, false}};
  for (const auto& c : cases) {
    VTFILLRECT(s.dc, 0, 0, 120, 30, kWhite);
    // Pixels are counted over the whole surface rather than at fixed points, so the check does not
    // hang on glyph shapes: red ink must appear, and blue only where the opaque mode fills the
    // character cells.
    VTPRINT(s.dc, "Ledger", 4, 2, kRed, kBlue, nullptr, c.mode);
    int ink = 0;
    int cell = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 120; ++x) {
        const COLORREF p = GetPixel(s.dc, x, y);
        ink += p == kRed;
        cell += p == kBlue;
      }
    }
    EXPECT_GT(ink, 10) << c.what;
    EXPECT_EQ(c.cell_filled, cell > 0) << c.what;
    // Nothing left of where the line starts.
    for (int y = 0; y < 30; ++y) EXPECT_EQ(kWhite, GetPixel(s.dc, 2, y)) << c.what;
  }
}

TEST(EngineDrawing, TheDesktopImageHoldsTheSkinBackgroundInScreenCoordinates) {
  // VTDCDESKTOP(0) matches a screen-wide tiling of VTCTLBACK from x 0 at every x sampled, and
  // while the skin is unchanged later calls return the same context.
  HDC desktop = VTDCDESKTOP(0);
  ASSERT_TRUE(desktop);
  Surface tiled(GetSystemMetrics(SM_CXSCREEN), 4);
  VTTILEBLT(tiled.dc, 0, 0, GetSystemMetrics(SM_CXSCREEN), 4, VTCTLBACK());
  for (int x : {0, 7, 100, GetSystemMetrics(SM_CXSCREEN) - 1}) {
    EXPECT_EQ(GetPixel(tiled.dc, x, 2), GetPixel(desktop, x, 2)) << x;
  }
  EXPECT_EQ(desktop, VTDCDESKTOP(0));
  // Another skin, another image.
  ParseSkin("[background]\nstyle = flat\n[colours]\n112 = #102030\n");
  HDC flat = VTDCDESKTOP(0);
  ASSERT_TRUE(flat);
  EXPECT_EQ(RGB(0x10, 0x20, 0x30), GetPixel(flat, 50, 50));
  ParseSkin("");
}

TEST(EngineDrawing, ClassesRegisterOnceWithTheirProcedure) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ignored";
  // The class takes its name from the second argument, never from lpszClassName, so "ignored" is
  // not registered. Registering again with the same procedure succeeds, but a different procedure,
  // a null record or an empty name gives 0.
  EXPECT_NE(0, VTREGISTERCLASS(&wc, "QRNDRAWTEST"));
  EXPECT_NE(0, VTREGISTERCLASS(&wc, "QRNDRAWTEST"));
  WNDCLASSEXA found = {};
  found.cbSize = sizeof found;
  ASSERT_TRUE(GetClassInfoExA(wc.hInstance, "QRNDRAWTEST", &found));
  EXPECT_EQ(reinterpret_cast<void*>(ProcA), reinterpret_cast<void*>(found.lpfnWndProc));
  EXPECT_FALSE(GetClassInfoExA(wc.hInstance, "ignored", &found));
  wc.lpfnWndProc = ProcB;
  EXPECT_EQ(0, VTREGISTERCLASS(&wc, "QRNDRAWTEST"));
  EXPECT_EQ(0, VTREGISTERCLASS(nullptr, "QRNDRAWTEST2"));
  EXPECT_EQ(0, VTREGISTERCLASS(&wc, ""));
}

TEST(EngineDrawing, ControlsTakeTheGivenFontOrTheSkinsDefault) {
  InitShellOnce();
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(edit);
  VTSETCTLFONT(edit, VTCAPTIONFONT());
  EXPECT_EQ(reinterpret_cast<LRESULT>(VTCAPTIONFONT()), SendMessageA(edit, WM_GETFONT, 0, 0));
  // Passing null gives the control VTDEFAULTFONT.
  VTSETCTLFONT(edit, nullptr);
  EXPECT_EQ(reinterpret_cast<LRESULT>(VTDEFAULTFONT()), SendMessageA(edit, WM_GETFONT, 0, 0));
  DestroyWindow(edit);
}

}  // namespace

// A box's text is broken between words: a path among words moves to the next
// line whole; only a path wider than a line is broken, after a separator.
TEST(EngineDrawing, TextIsWrappedBetweenWords) {
  Surface s(10, 10);
  // DEFAULT_GUI_FONT is selected so the widths measured here match those WrapLines gets from the
  // same context.
  SelectObject(s.dc, GetStockObject(DEFAULT_GUI_FONT));
  auto width = [&](const std::wstring& t) {
    SIZE size = {};
    GetTextExtentPoint32W(s.dc, t.data(), static_cast<int>(t.size()), &size);
    return static_cast<int>(size.cx);
  };
  const std::wstring words = L"database: one data file, or a folder and mask";
  const std::wstring path = L"(C:\\DATA\\QRN*.B01)";
  // Wide enough for the words and half the path.
  const int line = width(words + L" (C:\\DATA");
  const std::vector<std::wstring> lines =
      WrapLines(s.dc, words + L" " + path + L" for the set.\r\n\r\nlast", line);
  ASSERT_EQ(4u, lines.size());
  EXPECT_TRUE(lines[0] == words);
  EXPECT_TRUE(lines[1] == path + L" for the set.");
  EXPECT_TRUE(lines[2].empty());
  EXPECT_TRUE(lines[3] == L"last");
  for (const std::wstring& l : lines) EXPECT_LE(width(l), line);

  const std::wstring deep = L"C:\\A_RATHER_LONG_FOLDER\\ANOTHER_LONG_FOLDER\\QRN001.B01";
  const std::vector<std::wstring> cut =
      WrapLines(s.dc, deep, width(L"C:\\A_RATHER_LONG_FOLDER\\AN"));
  ASSERT_EQ(3u, cut.size());
  EXPECT_TRUE(cut[0] == L"C:\\A_RATHER_LONG_FOLDER\\");
  EXPECT_TRUE(cut[1] == L"ANOTHER_LONG_FOLDER\\");
  EXPECT_TRUE(cut[2] == L"QRN001.B01");
}

TEST(EngineDrawing, MixTakesItsShareOfTheSecondColourRoundedTowardsTheFirst) {
  struct Case {
    COLORREF a;
    COLORREF b;
    int parts;
    int of;
    COLORREF mixed;
  };
  // Black to white at 45/100 gives 255 × 0.45 = 114.75, rounded towards 0 to 114; in the third
  // case white to black at 140/256 gives 255 − 139.45 = 115.55, rounded towards 255 to 116. The
  // last case works each channel alike: 10 + 72 = 82, 200 − 60 = 140, 30 + 30 = 60.
  const Case cases[] = {
      {RGB(0, 0, 0), kWhite, 45, 100, RGB(114, 114, 114)},
      {kWhite, RGB(0, 0, 0), 45, 100, RGB(141, 141, 141)},  // 255 - 114.75, towards 255
      {kWhite, RGB(0, 0, 0), 140, 256, RGB(116, 116, 116)},
      {RGB(0, 0, 0), kWhite, 64, 256, RGB(63, 63, 63)},
      {kRed, kBlue, 0, 100, kRed},
      {kRed, kBlue, 256, 256, kBlue},
      {RGB(10, 200, 30), RGB(250, 0, 130), 30, 100, RGB(82, 140, 60)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mix(c.a, c.b, c.parts, c.of), c.mixed) << c.parts << "/" << c.of;
  }
}
