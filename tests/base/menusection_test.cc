// The [MENU] section of the resource file read into drop-down menus, and
// written out again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/resfile.h"
#include "tests/support/testutil.h"

namespace {

// A menu as its user sees it: per drop-down its caption, then its entries
// as "caption=id" or "caption=id,ACTION", or "-" for a separator.
using Shape = std::vector<std::vector<std::string>>;

// Flattens parsed menus into a Shape so a whole parse can be compared with one EXPECT_EQ. A
// separator comes back as an entry with an empty caption and is shown as "-". Otherwise the id is
// printed in decimal, and the action follows a comma only when there is one: caption "E&xit", id
// 199, action "END" gives "E&xit=199,END".
Shape ShapeOf(const std::vector<MenuColumn>& columns) {
  Shape shape;
  for (const MenuColumn& c : columns) {
    std::vector<std::string> column{c.caption};
    for (const MenuEntry& e : c.entries) {
      if (e.caption.empty()) {
        column.push_back("-");
        continue;
      }
      column.push_back(e.caption + "=" + std::to_string(e.id) +
                       (e.action.empty() ? "" : "," + e.action));
    }
    shape.push_back(column);
  }
  return shape;
}

// Shift-JIS's lead bytes.
bool ShiftJisLeadByte(unsigned char byte) {
  // Passed to ParseMenuSection as its lead-byte test in the double-byte cases. Passing nullptr
  // instead makes the parser treat every byte as a whole character.
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct ParseCase {
  const char* name;
  std::string content;
  Shape shape;
};

// Longer than the 80-byte limit the "overlong captions" case expects, so both the menu caption and
// the entry caption built from it come back cut to 80 bytes.
const std::string kLong100(100, 'x');

// Each case gives raw resource text and the menu it must yield. An id must lie in 1..65534 and be
// used only once across all menus, and the first use wins. A menu left without entries vanishes,
// as do lines before the first menu caption. Blanks around caption, id and action are trimmed and
// the action is upper-cased, so "Spaced = 7 , end " becomes "Spaced=7,END".
const ParseCase kParseCases[] = {
    {"two menus with an action",
     "[MENU]\n&Database\n  &Rebuild...=101\n  -\n  E&xit=199,END\n&Library\n  &Copy=201\n"
     "[TEXT]\n1=one\n",
     {{"&Database", "&Rebuild...=101", "-", "E&xit=199,END"}, {"&Library", "&Copy=201"}}},
    {"separators at the ends and in a row are dropped",
     "[MENU]\n&File\n  -\n  &Open=1\n  -\n  ---\n  &Save=2\n  -\n",
     {{"&File", "&Open=1", "-", "&Save=2"}}},
    {"entries without a usable id are skipped",
     "[MENU]\n&File\n  NoId\n  Empty=\n  Letters=abc\n  Zero=0\n  TooBig=65535\n"
     "  Negative=-3\n  =5\n  &Good=65534\n  Spaced = 7 , end \n  Long=000007\n",
     {{"&File", "&Good=65534", "Spaced=7,END"}}},
    {"junk, comments, repeated ids and bad actions are skipped",
     "[MENU]\r\n  Orphan=9\r\n; a comment\r\n\r\n&Edit\r\n\t&Cut=10\r\n  Again=10\r\n"
     "  Bad=11,two words\r\n  Odd=12,END!\r\n  a=b=13,quit\r\n  ; indented comment\r\n"
     "  Word=14,ABCDEFGHIJKLMNOPQ\r\nEmpty menu\r\n",
     {{"&Edit", "&Cut=10", "a=b=13,QUIT"}}},
    {"an id is taken once across all the menus",
     "[MENU]\n&One\n  A=5\n&Two\n  B=5\n  C=6\n&Three\n  D=6\n",
     {{"&One", "A=5"}, {"&Two", "C=6"}}},
    {"an empty section gives no menu", "[MENU]\n[TEXT]\n1=&File\n  &Open=1\n", {}},
    {"a file without the section gives no menu", "[TEXT]\n1=text\n2=more\n", {}},
    {"a text without any section line is the section",
     "&File\n  &Open=1\n\n&Help\n  &About=2,about\n",
     {{"&File", "&Open=1"}, {"&Help", "&About=2,ABOUT"}}},
    {"the section may come again",
     "[MENU]\n&A\n  X=1\n[TEXT]\n1=t\n  Z=3\n[MENU]\n  Y=2\n",
     {{"&A", "X=1", "Y=2"}}},
    {"overlong captions are cut",
     "[MENU]\n" + kLong100 + "\n  " + kLong100 + "=5\n  " + std::string(79, 'y') + "&z=6\n",
     {{std::string(80, 'x'), std::string(80, 'x') + "=5", std::string(79, 'y') + "=6"}}},
    {"a cut caption loses the blanks and the lone \"&\" it would end on",
     "[MENU]\n" + std::string(78, 'a') + "  b\n  " + std::string(77, 'c') + "&&&d=1\n",
     {{std::string(78, 'a'), std::string(77, 'c') + "&&=1"}}},
    {"a lone \"&\" cut away bares blanks and another lone \"&\", which go too",
     "[MENU]\n&M\n  " + std::string(74, 'e') + " & & &xyz=1\n  " + std::string(78, 'f') + " &g=2\n",
     {{"&M", std::string(74, 'e') + "=1", std::string(78, 'f') + "=2"}}},
    {"no lines at all", "", {}},
    {"a last line without its end", "[MENU]\n&File\n  &Open=1", {{"&File", "&Open=1"}}},
};

// Each case is also written back with MenuSectionText and parsed again. Getting the same Shape
// shows that writing loses nothing the parser kept.
TEST(MenuSection, GivesTheMenusTheLinesDescribe) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    std::vector<MenuColumn> columns = ParseMenuSection(c.content, nullptr);
    EXPECT_EQ(ShapeOf(columns), c.shape);
    // Written out, the section reads back as the same menu.
    EXPECT_EQ(ShapeOf(ParseMenuSection(MenuSectionText(columns), nullptr)), c.shape);
  }
}

// A caption cut at 80 bytes never ends between the two bytes of a character.
TEST(MenuSection, CutsCaptionsWholeCharactersInADoubleByteCodePage) {
  // 0x8A falls in ShiftJisLeadByte's first range, so with that test installed it pairs with the
  // byte after it.
  const std::string kanji = "\x8A\xBF";  // one character, two bytes
  struct Case {
    std::string caption;
    std::string single_byte;  // cut as if every byte were a character
    std::string double_byte;
  } cases[] = {
      {std::string(79, 'a') + kanji, std::string(79, 'a') + "\x8A", std::string(79, 'a')},
      {std::string(78, 'a') + kanji + "b", std::string(78, 'a') + kanji,
       std::string(78, 'a') + kanji},
      {"a" + std::string(40, '\x8A'), "a" + std::string(40, '\x8A'), "a" + std::string(40, '\x8A')},
      {std::string(100, '\x8A'), std::string(80, '\x8A'), std::string(80, '\x8A')},
      {"a" + std::string(100, '\x8A'), "a" + std::string(79, '\x8A'),
       "a" + std::string(78, '\x8A')},
  };
  // Traced for the last case: "a" plus 100 lead bytes is 101 bytes. Cut byte by byte, it keeps "a"
  // and 79 lead bytes. With pairing, the bytes after "a" form pairs, and keeping 79 would end on a
  // lead byte whose partner is cut away, so 78 remain. The 41-byte case is under the limit and
  // stays whole, even though it ends on an unpaired lead byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.size());
    const std::string content = "[MENU]\n&File\n  " + c.caption + "=1\n";
    std::vector<MenuColumn> single = ParseMenuSection(content, nullptr);
    std::vector<MenuColumn> dbcs = ParseMenuSection(content, ShiftJisLeadByte);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(dbcs.size(), 1u);
    EXPECT_EQ(single[0].entries.at(0).caption, c.single_byte);
    EXPECT_EQ(dbcs[0].entries.at(0).caption, c.double_byte);
  }
}

// Reads the resource file from the test program folder. The written form has no "[MENU]" line: it
// starts with the first menu caption, indents entries by two spaces and prints separators as "-".
// It still parses back, because text without any section line counts as the section.
TEST(MenuSection, TheProgramsResourceFile) {
  const std::string content = ReadFileBytes(TestProgramFolder() + "QRN.SYS");
  ASSERT_FALSE(content.empty());
  Shape expected = {
      {"&Database", "&Rebuild...=101", "Re-&index...=102", "&Check...=103", "-", "E&xit=199,END"},
      {"&Library", "&Add files...=201", "E&xtract members...=202", "&Delete members...=203",
       "&Update members...=204"},
      {"&Help", "&About QRN...=198"}};
  EXPECT_EQ(ShapeOf(ParseMenuSection(content, nullptr)), expected);
  EXPECT_EQ(MenuSectionText(ParseMenuSection(content, nullptr)),
            "&Database\n  &Rebuild...=101\n  Re-&index...=102\n  &Check...=103\n  -\n"
            "  E&xit=199,END\n"
            "&Library\n  &Add files...=201\n  E&xtract members...=202\n"
            "  &Delete members...=203\n  &Update members...=204\n&Help\n  &About QRN...=198\n");
}

// ParseMenuId accepts one to five decimal digits, leading zeros included, with a value from 1 to
// 65534. A sixth digit, a sign, a blank or a trailing letter makes it refuse the text.
TEST(MenuSection, CommandNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t id;
  } cases[] = {
      {"1", true, 1},      {"65534", true, 65534}, {"00042", true, 42},  {"0", false, 0},
      {"65535", false, 0}, {"99999", false, 0},    {"000042", false, 0}, {"", false, 0},
      {"-1", false, 0},    {" 5", false, 0},       {"5x", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value no case can produce, so an id written on refusal would show.
    int32_t id = -7;
    EXPECT_EQ(ParseMenuId(c.text, id), c.ok);
    EXPECT_EQ(id, c.ok ? c.id : -7) << "left alone when refused";
  }
}

}  // namespace
