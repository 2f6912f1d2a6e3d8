// The skin file read into the skin's values: colours, metrics, fonts and the
// background lines, over the built-in skin.
#include "skin/skinfile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testutil.h"

namespace {

// Field by field, so a failure names the part of the font that differs.
void ExpectFont(const SkinFont& want, const SkinFont& got) {
  EXPECT_EQ(want.face, got.face);
  EXPECT_EQ(want.points, got.points);
  EXPECT_EQ(want.bold, got.bold);
  EXPECT_EQ(want.italic, got.italic);
}

// Both the flag and the value are compared, and failures name colour numbers rather than slot
// indexes.
void ExpectColours(const SkinSettings& want, const SkinSettings& got) {
  for (int32_t i = 0; i < kSkinColourSlots; ++i) {
    EXPECT_EQ(want.has_colour[i], got.has_colour[i]) << "colour " << kFirstSkinColour + i;
    EXPECT_EQ(want.colours[i], got.colours[i]) << "colour " << kFirstSkinColour + i;
  }
}

struct ParseCase {
  const char* name;
  std::string content;
  std::vector<std::pair<int32_t, uint32_t>> colours;  // differences from the built-in skin
  // Pointers to members let a case list only the metrics it changes, each with its expected value.
  std::vector<std::pair<int32_t SkinMetrics::*, int32_t>> metrics;
  int32_t rejected;  // -1: some lines, however many
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// DamagedLines refuses eight: a five-digit hex value, non-hex digits, 300 in a triple, two parts,
// trailing x, no key, no '=', and an unclosed header, after which 120 is still read as a colour.
const ParseCase kParseCases[] = {
    {"Empty", "", {}, {}, 0},
    {"GoodFile",
     "; a skin\n[colours]\n101 = #102030\n113 = 1, 2, 3\n120=#A0B0C0\n199 = #010101\n"
     "[frame]\ncaption_height = 40\nmenu_height = 20\nstatus_height = 30\nborder = 2\n"
     "min_width = 500\nbutton_width = 40\n",
     {{101, SkinRgb(0x10, 0x20, 0x30)},
      {113, SkinRgb(1, 2, 3)},
      {120, SkinRgb(0xA0, 0xB0, 0xC0)},
      {199, SkinRgb(1, 1, 1)}},
     {{&SkinMetrics::caption_height, 40},
      {&SkinMetrics::menu_height, 20},
      {&SkinMetrics::status_height, 30},
      {&SkinMetrics::border, 2},
      {&SkinMetrics::min_width, 500},
      {&SkinMetrics::button_width, 40}},
     0},
    {"CaseCommentsAndCrLf",
     "\xEF\xBB\xBF; skin\r\n[COLORS]\r\n  120 = 10, 20, 30   ; dark\r\n\t121\t=\t#0000ff\r\n"
     "[Frame]\r\nCaption_Height = 44\r\n",
     {{120, SkinRgb(10, 20, 30)}, {121, SkinRgb(0, 0, 0xFF)}},
     {{&SkinMetrics::caption_height, 44}},
     0},
    {"DamagedLines",
     "[colours]\n101 = #12345\n104 = #GG0000\n112 = 300, 0, 0\n113 = 1, 2\n114 = #102030 x\n"
     "= #000000\n115 #000000\n[colours\n120 = #0A0B0C\n",
     {{120, SkinRgb(10, 11, 12)}},
     {},
     8},
    {"UnknownKeysAndSections",
     "[colours]\ncolour = #000000\n[frame]\nwobble = 3\n[extras]\n101 = #000000\n"
     "[frame]\nborder = 3\n",
     {},
     {{&SkinMetrics::border, 3}},
     4},
    {"KeysBeforeAnySection", "101 = #000000\nborder = 2\n", {}, {}, 2},
    {"ColourNumbersOutOfRange",
     "[colours]\n99 = #000000\n200 = #000000\n1000000 = #000000\n-5 = #000000\n101 = 256, 0, 0\n",
     {},
     {},
     5},
    {"MetricsOutOfRange",
     "[frame]\ncaption_height = 5\nmenu_height = 200\nborder = 9\nmin_width = abc\n"
     "button_width = -1\nstatus_height = 99999999\n",
     {},
     {},
     6},
    {"MetricsAtTheirLowestLimits",
     "[frame]\ncaption_height = 16\nborder = 0\nmin_width = 200\n",
     {},
     {{&SkinMetrics::caption_height, 16},
      {&SkinMetrics::border, 0},
      {&SkinMetrics::min_width, 200}},
     0},
    {"MetricsAtTheirHighestLimits",
     "[frame]\nmenu_height = 60\nstatus_height = 60\nbutton_width = 80\n",
     {},
     {{&SkinMetrics::menu_height, 60},
      {&SkinMetrics::status_height, 60},
      {&SkinMetrics::button_width, 80}},
     0},
    {"WhiteControlTextIsNudged",
     "[colours]\n101 = #FFFFFF\n104 = 255, 255, 255\n",
     {{101, SkinRgb(254, 254, 254)}, {104, SkinRgb(255, 255, 255)}},
     {},
     0},
    {"ColoursTheBuiltInSkinLeavesUnset",
     "[colours]\n100 = #010203\n150 = 4, 5, 6\n",
     {{100, SkinRgb(1, 2, 3)}, {150, SkinRgb(4, 5, 6)}},
     {},
     0},
    {"OverlongLineIsRefusedWhole",
     "[colours]\n120 = #010203" + std::string(600, ' ') + "\n121 = #040506\n",
     {{121, SkinRgb(4, 5, 6)}},
     {},
     1},
    {"HugeLineWithoutNewline", "[colours]\n120 = #" + std::string(200000, '1'), {}, {}, 1},
    {"ControlCharacters",
     "[colours]\n120 = #01\x01"
     "0203\n121 = #040506\x1B\n",
     {},
     {},
     2},
    {"BinaryJunk", JunkBytes(8192), {}, {}, -1},
    {"JunkAfterGoodLines",
     "[colours]\n120 = #0A0B0C\n" + JunkBytes(2000),
     {{120, SkinRgb(10, 11, 12)}},
     {},
     -1},
};

class SkinFileParse : public ::testing::TestWithParam<ParseCase> {};

// The expected settings start as the built-in skin with the case's differences laid over it, so
// every value the case does not name must keep its built-in value.
TEST_P(SkinFileParse, GivesTheFilesValuesOverTheBuiltInOnes) {
  const ParseCase& c = GetParam();
  SkinSettings want = BuiltinSkin();
  for (const auto& [number, colour] : c.colours) {
    want.colours[number - kFirstSkinColour] = colour;
    want.has_colour[number - kFirstSkinColour] = true;
  }
  // Each pointer to member picks the metric field the value is written to.
  for (const auto& [field, value] : c.metrics) want.metrics.*field = value;

  const SkinSettings got = ParseSkinText(c.content);

  ExpectColours(want, got);
  EXPECT_EQ(want.metrics, got.metrics);
  // A negative count only requires that some lines were refused, for junk whose exact count is not
  // fixed.
  if (c.rejected < 0) {
    EXPECT_GT(got.rejected, 0);
  } else {
    EXPECT_EQ(c.rejected, got.rejected);
  }
  // Whatever the text, colour 101 never comes out pure white: #FFFFFF becomes 254, 254, 254 while
  // 104 may stay white.
  EXPECT_NE(SkinRgb(255, 255, 255), got.colours[101 - kFirstSkinColour]);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkinFileParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Faces take up to 31 characters and sizes 6 to 36 points; a refused line leaves that slot's
// built-in font, so the caption stays bold, and three style words are refused.
TEST(SkinFile, FontLines) {
  enum Which { kCaption, kDefault, kMenu };
  struct Case {
    std::string line;
    Which which;
    SkinFont font;  // the built-in one where the line is refused
    int32_t rejected;
  } cases[] = {
      {"caption = Tahoma, 11, bold", kCaption, {"Tahoma", 11, true, false}, 0},
      {"caption = Tahoma, 11", kCaption, {"Tahoma", 11, false, false}, 0},
      {"default = Courier New , 8, italic", kDefault, {"Courier New", 8, false, true}, 0},
      {"menu = Arial, 36, Bold, ITALIC", kMenu, {"Arial", 36, true, true}, 0},
      {"Menu = Arial, 6, regular", kMenu, {"Arial", 6, false, false}, 0},
      {"default = " + std::string(31, 'F') + ", 9", kDefault, {std::string(31, 'F'), 9}, 0},
      {"default = " + std::string(32, 'F') + ", 9", kDefault, {"Segoe UI", 9}, 1},
      {"menu = Arial, 5", kMenu, {"Segoe UI", 9}, 1},
      {"menu = Arial, 37", kMenu, {"Segoe UI", 9}, 1},
      {"menu = Arial", kMenu, {"Segoe UI", 9}, 1},
      {"caption = , 9, bold", kCaption, {"Segoe UI", 9, true, false}, 1},
      {"caption = Arial, 9, bold, italic, regular", kCaption, {"Segoe UI", 9, true, false}, 1},
      {"default = Arial, 9, underlined", kDefault, {"Segoe UI", 9}, 1},
      {"title = Arial, 9", kDefault, {"Segoe UI", 9}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SkinSettings s = ParseSkinText("[fonts]\n" + c.line + "\n");
    // Indexed by Which, so the line's own slot and the untouched ones are checked in one loop.
    const SkinFont* fonts[] = {&s.caption_font, &s.default_font, &s.menu_font};
    const SkinSettings builtin = BuiltinSkin();
    const SkinFont* builtin_fonts[] = {&builtin.caption_font, &builtin.default_font,
                                       &builtin.menu_font};
    EXPECT_EQ(c.rejected, s.rejected);
    // Every slot other than the line's own must still hold its built-in font.
    for (int i = kCaption; i <= kMenu; ++i) {
      ExpectFont(i == c.which ? c.font : *builtin_fonts[i], *fonts[i]);
    }
  }
}

// Background lines are kept in order, to be made when the skin is put in
// force: only then is it known whether a tile can be loaded.
TEST(SkinFile, BackgroundLinesInTheirOrder) {
  using Kind = SkinBackgroundLine::Kind;
  const SkinSettings s = ParseSkinText(
      "[background]\ntile = WOOD.BMP\ngradient = #000000, 10, 20, 30\ngradient = #102030, "
      "#405060\nstyle = FLAT\nstyle = tiled\ngradient = #000000\nstretch = yes\n"
      "tile = C:\\SKINS\\STONE.BMP ; grey\n");
  // Refused: a gradient with four values, style = tiled, a one-colour gradient and the unknown
  // stretch key.
  EXPECT_EQ(4, s.rejected);
  ASSERT_EQ(4u, s.backgrounds.size());
  EXPECT_EQ(Kind::kTile, s.backgrounds[0].kind);
  EXPECT_EQ("WOOD.BMP", s.backgrounds[0].tile);
  EXPECT_EQ(Kind::kGradient, s.backgrounds[1].kind);
  EXPECT_EQ(SkinRgb(0x10, 0x20, 0x30), s.backgrounds[1].top);
  EXPECT_EQ(SkinRgb(0x40, 0x50, 0x60), s.backgrounds[1].bottom);
  EXPECT_EQ(Kind::kFlat, s.backgrounds[2].kind);
  EXPECT_EQ(Kind::kTile, s.backgrounds[3].kind);
  // The trailing "; grey" comment is stripped from the path and the backslashes are kept.
  EXPECT_EQ("C:\\SKINS\\STONE.BMP", s.backgrounds[3].tile);
}

TEST(SkinFile, ShippedSkinIsCleanAndMatchesTheBuiltInOne) {
  const std::string content = ReadFileBytes(TestProgramFolder() + "LUMATEX.VTL");
  ASSERT_FALSE(content.empty());
  // The shipped file must fit under the size limit, or loading it would refuse it whole.
  ASSERT_LE(static_cast<int64_t>(content.size()), kMaxSkinFile);
  const SkinSettings shipped = ParseSkinText(content);
  const SkinSettings builtin = BuiltinSkin();
  EXPECT_EQ(0, shipped.rejected);
  ExpectColours(builtin, shipped);
  EXPECT_EQ(builtin.metrics, shipped.metrics);
  ExpectFont(builtin.caption_font, shipped.caption_font);
  ExpectFont(builtin.default_font, shipped.default_font);
  ExpectFont(builtin.menu_font, shipped.menu_font);
  // The shipped skin keeps exactly one background line, a flat one.
  ASSERT_EQ(1u, shipped.backgrounds.size());
  EXPECT_EQ(SkinBackgroundLine::Kind::kFlat, shipped.backgrounds[0].kind);
}

}  // namespace
