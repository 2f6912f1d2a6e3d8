// The skin file reader, the skin's fonts and background, and the small window
// services beside them, against real GDI objects.
#include "skin/skin.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/errtext.h"
#include "skin/skincolours.h"
#include "skin/vtui.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

// The skin answers for colour numbers 100 through 199, so every per-number table here holds 100
// entries and number n sits at index n - kFirst.
constexpr int32_t kFirst = 100;
constexpr int32_t kLast = 199;

// Holds one whole skin as read back through the public calls, colour n at index n - kFirst, so two
// skins compare with a plain == on each part.
struct SkinSnapshot {
  std::vector<COLORREF> colours;  // 100 .. 199
  SkinMetrics metrics;
};

// Reads whatever skin is in force now; it changes nothing, so call it only after the skin to
// capture has been put in force.
SkinSnapshot TakeSnapshot() {
  SkinSnapshot s;
  for (int32_t n = kFirst; n <= kLast; ++n) s.colours.push_back(SkinColour(n));
  s.metrics = CurrentSkinMetrics();
  return s;
}

// Empty text parses to the built-in values with nothing refused, so this replaces whatever skin
// was in force and captures the built-in one.
SkinSnapshot BuiltIn() {
  ParseSkin("");
  return TakeSnapshot();
}

// A 24-bit bottom-up BMP whose pixel (x, y) is pixel(x, y).
template <typename F>
std::string MakeBmp(int width, int height, F pixel) {
  // Each BMP row is padded to a multiple of 4 bytes: width 4 gives 12 bytes, unchanged, while
  // width 5 gives 15, rounded up to 16.
  const int row = (width * 3 + 3) / 4 * 4;
  const uint32_t image = static_cast<uint32_t>(row * height);
  // 54 bytes is the 14-byte file header plus the 40-byte info header; the string starts
  // zero-filled, so every header field not written below (compression, resolution, palette counts)
  // stays zero.
  std::string out(54 + image, '\0');
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B';
  out[1] = 'M';
  // File size at 2, pixel offset at 10, info header size at 14, width and a positive (bottom-up)
  // height at 18 and 22, then planes and bit count as single low bytes, and the image size at 34.
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  out[26] = 1;
  out[28] = 24;
  put32(34, image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      COLORREF c = pixel(x, y);
      // Rows are stored bottom-up and pixels as blue, green, red: with height 4, image row y = 0
      // lands in stored row 3.
      size_t at = 54 + static_cast<size_t>((height - 1 - y) * row + x * 3);
      out[at] = static_cast<char>(GetBValue(c));
      out[at + 1] = static_cast<char>(GetGValue(c));
      out[at + 2] = static_cast<char>(GetRValue(c));
    }
  }
  return out;
}

// Red and green step by 40 per column and row, so each pixel of a 4x4 tile differs from the
// others: (3, 2) gives RGB(130, 90, 99).
COLORREF TilePixel(int x, int y) { return RGB(10 + 40 * x, 10 + 40 * y, 99); }

// A 32-bit memory surface to paint on and read back.
struct Surface {
  // The memory DC is made by the member initializer, so it already exists when the constructor
  // body creates the DIB section against it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Surface(int w, int h, COLORREF fill) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so row y of the bitmap is row y of the DC that At
    // reads.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The previous object is kept so the destructor can select it back before deleting the bitmap,
    // which GDI will not delete while it is still selected into a DC.
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT r = {0, 0, w, h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

class SkinTest : public ::testing::Test {
 protected:
  // Putting the built-in skin back after every test keeps one test's colours, fonts and background
  // from reaching the next.
  void TearDown() override { ParseSkin(""); }
};

// --- the file's lines --------------------------------------------------------------

// What each line gives is tested natively (skinfile_test.cc); here, that the
// skin put in force is the one the file's values describe.
TEST_F(SkinTest, ParseSkinPutsTheFilesValuesInForce) {
  // The texts run from empty through a hand-made file and one with an unknown key and trailing
  // junk to the shipped skin; each is read natively for the expected values, then put in force and
  // read back.
  const std::string contents[] = {
      "",
      "[colours]\n101 = #FFFFFF\n100 = #010203\n120 = 10, 20, 30\n[frame]\nborder = 3\n"
      "min_width = 500\n",
      "[colours]\n120 = #0A0B0C\n[frame]\nwobble = 3\n" + JunkBytes(2000),
      ReadFileBytes(TestProgramFolder() + "LUMATEX.VTL"),
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 32));
    const SkinSettings want = ParseSkinText(content);
    ParseSkin(content);
    for (int32_t n = kFirst; n <= kLast; ++n) {
      // A number the parse left unset is expected to show the panel face colour, so slot
      // kPanelFace stands in for it.
      const int32_t slot = want.has_colour[n - kFirst] ? n - kFirst : kPanelFace - kFirst;
      EXPECT_EQ(want.colours[slot], SkinColour(n)) << "colour " << n;
      // VTGETSYSCOLOR must agree with SkinColour for every number, not only those the file set.
      EXPECT_EQ(want.colours[slot], VTGETSYSCOLOR(n)) << "colour " << n;
    }
    EXPECT_EQ(want.metrics, CurrentSkinMetrics());
    EXPECT_EQ(want.rejected, SkinRejectedLines());
    // The second text sets 101 to #FFFFFF, yet the colour in force must still never be pure white.
    EXPECT_NE(SkinColour(101), RGB(255, 255, 255));
    EXPECT_NE(SkinCaptionFont(), nullptr);
    EXPECT_NE(SkinDefaultFont(), nullptr);
    EXPECT_NE(SkinMenuFont(), nullptr);
  }
  // RGB(10, 20, 30) puts red in the low byte, so this catches the file's triple being stored in
  // any other order.
  ParseSkin("[colours]\n120 = 10, 20, 30\n");
  EXPECT_EQ(RGB(10, 20, 30), SkinColour(120)) << "red in the low byte, as the system has it";
}

TEST_F(SkinTest, BuiltInSkinIsReadableAndUnknownNumbersGiveTheFace) {
  ParseSkin("");
  EXPECT_NE(SkinColour(101), RGB(255, 255, 255));
  EXPECT_NE(SkinColour(101), SkinColour(104));
  EXPECT_NE(SkinColour(113), SkinColour(112));
  EXPECT_NE(SkinColour(121), SkinColour(120));
  EXPECT_NE(SkinColour(115), SkinColour(114));
  EXPECT_NE(SkinColour(128), SkinColour(127));
  EXPECT_NE(SkinColour(129), SkinColour(130));
  // Numbers outside 100 to 199, and 150, which the built-in skin leaves unset, all read as colour
  // 112.
  for (int32_t n : {-1, 0, 5, 99, 150, 200, 100000}) {
    EXPECT_EQ(SkinColour(112), SkinColour(n)) << n;
    EXPECT_EQ(SkinColour(112), VTGETSYSCOLOR(n)) << n;
  }
  // The built-in skin carries no background bitmap, through either call.
  EXPECT_EQ(nullptr, SkinBackground());
  EXPECT_EQ(nullptr, VTCTLBACK());

  // Setting only 112 moves 150 with it, so unset numbers track the face colour in force rather
  // than a copy of it.
  ParseSkin("[colours]\n112 = #203040\n");
  EXPECT_EQ(RGB(0x20, 0x30, 0x40), SkinColour(150)) << "they follow the skin's face";
}

TEST_F(SkinTest, ShippedSkinIsCleanAndMatchesTheBuiltInOne) {
  SkinSnapshot builtin = BuiltIn();
  // The built-in values are captured first, since loading the shipped file replaces them.
  ASSERT_TRUE(LoadSkinFile(TestProgramFolder() + "LUMATEX.VTL"));
  EXPECT_EQ(0, SkinRejectedLines());
  SkinSnapshot shipped = TakeSnapshot();
  for (int32_t n = kFirst; n <= kLast; ++n) {
    EXPECT_EQ(builtin.colours[n - kFirst], shipped.colours[n - kFirst]) << "colour " << n;
  }
  EXPECT_EQ(builtin.metrics, shipped.metrics);
}

// --- files and start-up ------------------------------------------------------------

TEST_F(SkinTest, LoadSkinFileKeepsWhatItCanAndSaysWhetherAllWasUsable) {
  const std::string dir = TestTempDir();
  SkinSnapshot builtin = BuiltIn();

  // A missing file is refused and the colours in force are left as they were.
  EXPECT_FALSE(LoadSkinFile(dir + "NOSUCH.VTL"));
  EXPECT_EQ(builtin.colours, TakeSnapshot().colours);
  EXPECT_FALSE(LoadSkinFile(""));

  WriteFileBytes(dir + "GOOD.VTL", "[colours]\n120 = #0A0B0C\n");
  EXPECT_TRUE(LoadSkinFile(dir + "GOOD.VTL"));
  EXPECT_EQ(RGB(10, 11, 12), SkinColour(120));

  // One bad line makes the load report false while the good line still takes effect; the whole
  // skin is replaced, so 120 goes back to its built-in value rather than keeping GOOD.VTL's.
  WriteFileBytes(dir + "PART.VTL", "[colours]\n121 = #0A0B0C\nnonsense\n");
  EXPECT_FALSE(LoadSkinFile(dir + "PART.VTL"));
  EXPECT_EQ(RGB(10, 11, 12), SkinColour(121));
  EXPECT_EQ(builtin.colours[120 - kFirst], SkinColour(120)) << "an earlier skin stays";

  // A file far larger than any skin is not read at all.
  WriteFileBytes(dir + "HUGE.VTL", "[colours]\n122 = #0A0B0C\n" + std::string(300 * 1024, ';'));
  EXPECT_FALSE(LoadSkinFile(dir + "HUGE.VTL"));
  // After this refusal the colours must equal the built-in ones, so PART.VTL's 121 is no longer in
  // force.
  EXPECT_EQ(builtin.colours, TakeSnapshot().colours);
}

TEST_F(SkinTest, InitEngineTakesAFullNameOrOneBesideTheProgram) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "MINE.VTL", "[colours]\n127 = #0A0B0C\n[frame]\nstatus_height = 33\n");
  // Initialising returns 0 with a full path, and that file's colour and metric are in force
  // afterwards.
  EXPECT_EQ(0, VTINITENGINE(dir + "MINE.VTL"));
  EXPECT_EQ(RGB(10, 11, 12), VTGETSYSCOLOR(127));
  EXPECT_EQ(33, CurrentSkinMetrics().status_height);

  // An unknown name still returns 0, and status_height must be the default-constructed SkinMetrics
  // value, so MINE.VTL's 33 is no longer in force.
  EXPECT_EQ(0, VTINITENGINE("NOSUCH.VTL"));
  EXPECT_EQ(SkinMetrics().status_height, CurrentSkinMetrics().status_height);

  // A bare name is found beside the program, and the shipped skin is read with no line refused.
  EXPECT_EQ(0, VTINITENGINE("LUMATEX.VTL"));
  EXPECT_EQ(0, SkinRejectedLines());
  // With a null instance GetClassInfoExA finds only global or system classes, so these classes
  // must be registered once initialising has run.
  for (const char* cls : {PROGRESS_CLASSA, WC_TREEVIEWA, STATUSCLASSNAMEA, "Button"}) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    EXPECT_TRUE(GetClassInfoExA(nullptr, cls, &wc)) << cls;
  }
}

// --- fonts -------------------------------------------------------------------------

int CALLBACK NoteFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning 0 stops the listing at the first match; with no match the callback never runs and
  // found stays false.
  return 0;
}

bool SystemHasFace(const char* face) {
  HDC dc = GetDC(nullptr);
  LOGFONTA lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExA(dc, &lf, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

int CALLBACK NoteFirstFace(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM face) {
  // Faces starting with '@' are the vertical-writing forms; returning 1 skips them and keeps
  // listing, and returning 0 stops at the first ordinary face.
  if (lf->lfFaceName[0] == '@') return 1;
  *reinterpret_cast<std::string*>(face) = lf->lfFaceName;
  return 0;
}

// The first font family the system lists.
std::string InstalledFace() {
  HDC dc = GetDC(nullptr);
  LOGFONTA lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::string face;
  // An empty face name lists one entry per installed family.
  EnumFontFamiliesExA(dc, &lf, NoteFirstFace, reinterpret_cast<LPARAM>(&face), 0);
  ReleaseDC(nullptr, dc);
  return face;
}

LOGFONTA FontInfo(HFONT font) {
  LOGFONTA lf = {};
  // If the handle is not a font, GetObjectA fills nothing and the zeroed LOGFONTA is returned.
  GetObjectA(font, sizeof lf, &lf);
  return lf;
}

int32_t PointsToPixels(int32_t points) {
  HDC dc = GetDC(nullptr);
  // A negative height asks for character height; 9 points at 96 dpi gives -MulDiv(9, 96, 72) =
  // -12.
  int32_t pixels = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  return pixels;
}

enum class Which { kCaption, kDefault, kMenu };

// Caption and default fonts are read through the VT calls and the menu font directly, so the cases
// exercise both ways of asking.
HFONT FontOf(Which which) {
  switch (which) {
    case Which::kCaption:
      return VTCAPTIONFONT();
    case Which::kDefault:
      return VTDEFAULTFONT();
    case Which::kMenu:
      return SkinMenuFont();
  }
  return nullptr;
}

struct FontCase {
  const char* name;
  const char* line;
  Which which;
  const char* face;  // nullptr: whatever existing face the skin fell back to
  int32_t points;
  bool bold;
  bool italic;
  // How many lines of the case's one-line skin must be refused.
  int32_t rejected;
};

// gtest prints a case by its name alone instead of dumping the raw struct bytes.
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

// "$F" stands for a face this system has.
const FontCase kFontCases[] = {
    {"CaptionAsAsked", "caption = $F, 11, bold", Which::kCaption, "$F", 11, true, false, 0},
    {"DefaultItalic", "default = $F, 8, italic", Which::kDefault, "$F", 8, false, true, 0},
    {"MenuBoldItalic", "menu = $F, 10, Bold, ITALIC", Which::kMenu, "$F", 10, true, true, 0},
    {"MissingFaceFallsBack", "default = No Such Face 42, 10", Which::kDefault, nullptr, 10, false,
     false, 0},
    {"SizeOutOfRange", "menu = $F, 99", Which::kMenu, nullptr, 9, false, false, 1},
    {"NoFace", "caption = , 9, bold", Which::kCaption, nullptr, 9, true, false, 1},
    {"FaceTooLong", "default = ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH, 9", Which::kDefault, nullptr, 9,
     false, false, 1},
    {"UnknownStyle", "default = $F, 9, underlined", Which::kDefault, nullptr, 9, false, false, 1},
    {"UnknownFontKey", "title = $F, 9", Which::kDefault, nullptr, 9, false, false, 1},
};

// Only the first "$F" is replaced, and text without one comes back unchanged, so it serves both
// the line and the expected face.
std::string WithFace(std::string text, const std::string& face) {
  size_t at = text.find("$F");
  if (at != std::string::npos) text.replace(at, 2, face);
  return text;
}

class SkinFonts : public SkinTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(SkinFonts, AreMadeAsTheSkinSaysOrFallBackToAFaceThatExists) {
  const FontCase& c = GetParam();
  // Taking a face the system lists keeps the cases from depending on any particular font being
  // installed.
  const std::string face = InstalledFace();
  ASSERT_FALSE(face.empty());
  ParseSkin("[fonts]\n" + WithFace(c.line, face) + "\n");
  EXPECT_EQ(c.rejected, SkinRejectedLines());
  HFONT font = FontOf(c.which);
  ASSERT_NE(nullptr, font);
  LOGFONTA lf = FontInfo(font);
  if (c.face) {
    EXPECT_EQ(WithFace(c.face, face), lf.lfFaceName);
  } else {
    // With no face given, any face is accepted as long as the system actually has it.
    EXPECT_TRUE(SystemHasFace(lf.lfFaceName)) << lf.lfFaceName;
  }
  // Points go through the same conversion, so with a size out of range this expects the 9-point
  // fallback.
  EXPECT_EQ(PointsToPixels(c.points), lf.lfHeight);
  EXPECT_EQ(c.bold ? FW_BOLD : FW_NORMAL, lf.lfWeight);
  EXPECT_EQ(c.italic, lf.lfItalic != 0);
  // Asking twice must return the same handle.
  EXPECT_EQ(font, FontOf(c.which)) << "one handle, not a new font per call";
}

// Test names come from each case's name, so every name must be a distinct identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SkinFonts, ::testing::ValuesIn(kFontCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(SkinTest, FontsGivenOutStayUsableAfterAnotherSkinIsLoaded) {
  const std::string face = InstalledFace();
  ParseSkin("[fonts]\ncaption = " + face + ", 12, bold\n");
  HFONT before = VTCAPTIONFONT();
  ParseSkin("[fonts]\ncaption = " + face + ", 14\n");
  HFONT after = VTCAPTIONFONT();
  // A new skin gives a new caption font handle, yet the earlier one must still answer with its
  // 12-point height, so handles already given out are not deleted when a skin is replaced.
  EXPECT_NE(before, after);
  EXPECT_EQ(PointsToPixels(12), FontInfo(before).lfHeight);
  EXPECT_EQ(PointsToPixels(14), FontInfo(after).lfHeight);
}

// --- the background ------------------------------------------------------------------

TEST_F(SkinTest, TileBesideTheSkinIsLaidFromTheOriginOfTheDc) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "TILE.BMP", MakeBmp(4, 4, TilePixel));
  // The tile is named without a folder and is looked for beside the skin file.
  WriteFileBytes(dir + "TILED.VTL", "[background]\ntile = TILE.BMP\n");
  ASSERT_TRUE(LoadSkinFile(dir + "TILED.VTL"));
  HBITMAP tile = VTCTLBACK();
  ASSERT_NE(nullptr, tile);
  BITMAP info = {};
  ASSERT_TRUE(GetObjectA(tile, sizeof info, &info));
  EXPECT_EQ(4, info.bmWidth);
  EXPECT_EQ(4, info.bmHeight);

  const COLORREF untouched = RGB(1, 2, 3);
  Surface surface(20, 20, untouched);
  // Tiles the 10 by 9 rectangle from (3, 5), covering x 3 to 12 and y 5 to 13.
  VTTILEBLT(surface.dc, 3, 5, 10, 9, tile);
  for (auto [x, y] : {std::pair{3, 5}, {4, 6}, {7, 9}, {12, 13}}) {
    // The pattern is anchored at the DC origin rather than the rectangle corner: (7, 9) takes tile
    // pixel (3, 1), that is RGB(130, 50, 99).
    EXPECT_EQ(TilePixel(x % 4, y % 4), surface.At(x, y)) << x << "," << y;
  }
  // Each point lies one pixel outside an edge of the rectangle.
  for (auto [x, y] : {std::pair{2, 5}, {3, 4}, {13, 13}, {12, 14}}) {
    EXPECT_EQ(untouched, surface.At(x, y)) << "outside the rectangle at " << x << "," << y;
  }
}

TEST_F(SkinTest, UnusableTileLeavesAFlatBackgroundInTheFaceColour) {
  const std::string dir = TestTempDir();
  WriteFileBytes(dir + "JUNK.BMP", JunkBytes(3000));
  // A 4000 by 1 bitmap is refused along with a missing file and one that is not a bitmap.
  WriteFileBytes(dir + "HUGE.BMP", MakeBmp(4000, 1, TilePixel));
  for (const char* line : {"tile = NOSUCH.BMP", "tile = JUNK.BMP", "tile = HUGE.BMP"}) {
    SCOPED_TRACE(line);
    WriteFileBytes(dir + "SKIN.VTL",
                   std::string("[colours]\n112 = #203040\n[background]\n") + line + "\n");
    EXPECT_FALSE(LoadSkinFile(dir + "SKIN.VTL"));
    // Each skin fails on its tile line alone, as the colour line before it is good.
    EXPECT_EQ(1, SkinRejectedLines());
    EXPECT_EQ(nullptr, VTCTLBACK());
    Surface surface(8, 8, RGB(1, 2, 3));
    // Tiling with no bitmap fills the rectangle with colour 112's value.
    VTTILEBLT(surface.dc, 0, 0, 8, 8, VTCTLBACK());
    EXPECT_EQ(RGB(0x20, 0x30, 0x40), surface.At(4, 4));
  }
}

TEST_F(SkinTest, GradientRunsFromTopToBottomAndFlatRemovesIt) {
  ParseSkin("[background]\ngradient = #000000, #FEFEFE\n");
  ASSERT_NE(nullptr, VTCTLBACK());
  // A tall surface gives the gradient room to change enough between its first row and row 500.
  Surface surface(16, 600, RGB(1, 2, 3));
  VTTILEBLT(surface.dc, 0, 0, 16, 600, VTCTLBACK());
  COLORREF top = surface.At(8, 0);
  COLORREF lower = surface.At(8, 500);
  EXPECT_LT(GetRValue(top), 8);
  EXPECT_GT(GetRValue(lower), GetRValue(top) + 60);

  // A later style = flat line overrides the gradient, so lines are applied in order and the last
  // one wins.
  ParseSkin("[background]\ngradient = #000000, #FEFEFE\nstyle = flat\n");
  EXPECT_EQ(nullptr, VTCTLBACK());
  // A one-colour gradient and style = tiled are both refused, leaving no background.
  ParseSkin("[background]\ngradient = #000000\nstyle = tiled\n");
  EXPECT_EQ(2, SkinRejectedLines());
  EXPECT_EQ(nullptr, VTCTLBACK());
}

// --- the small services ----------------------------------------------------------------

struct ErrCase {
  int32_t code;
  std::string want;  // "": the system's own text, whatever it is
};

// A code whose QrnCodeText is empty falls through to the system-text checks below instead of
// comparing empty strings.
TEST(SkinErrorText, IsQrnsOwnForItsCodesTheSystemsOtherwiseAndTheNumberAtLast) {
  const ErrCase cases[] = {
      {18, QrnCodeText(18)},
      {80, QrnCodeText(80)},
      {223, QrnCodeText(223)},
      {9999, QrnCodeText(9999)},
      {2, ""},
      {5, ""},
      {987654, "Error 987654."},
      {-7, "Error -7."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string text = VTWINERR(c.code);
    if (!c.want.empty()) {
      EXPECT_EQ(c.want, text);
      continue;
    }
    EXPECT_FALSE(text.empty());
    // The system text must not be the "Error N." fallback that unknown codes get.
    EXPECT_NE("Error " + std::to_string(c.code) + ".", text);
    // find_last_of finds a CR or LF anywhere, so the text must contain neither.
    EXPECT_EQ(std::string::npos, text.find_last_of("\r\n")) << "line ends trimmed";
    EXPECT_NE(' ', text.back());
  }
  // At least one program code has its own text, so that branch is not trivially passing.
  EXPECT_FALSE(QrnCodeText(18).empty());
}

TEST(SkinAboutText, EndsEachPartWithALineBreak) {
  for (const std::string& part : {VTLN(), VTAUTHOR()}) {
    ASSERT_GT(part.size(), 1u);
    // Each part is more than one character and holds exactly one '|', at its very end.
    EXPECT_EQ('|', part.back());
    EXPECT_EQ(1, std::count(part.begin(), part.end(), '|')) << part;
  }
}

TEST(SkinServices, StatusTextIsShownAtOnceAndTheWaitCursorIsSet) {
  HWND status = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 20, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, status);
  VTSETCTLTEXT(status, "Step 2 of 5: reading QRN001.B01");
  EXPECT_EQ("Step 2 of 5: reading QRN001.B01", WindowTextOf(status));
  RECT dirty = {};
  // GetUpdateRect returns false when nothing is left to paint, so the text was painted before the
  // call returned.
  EXPECT_FALSE(GetUpdateRect(status, &dirty, FALSE)) << "painted before returning";
  // The call is made with no window; the test only needs it to return.
  VTSETCTLTEXT(nullptr, "nowhere");
  DestroyWindow(status);

  VTCURSORWAIT();
  EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), GetCursor());
  // Puts the ordinary arrow back so the wait cursor does not outlast the test.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

}  // namespace
