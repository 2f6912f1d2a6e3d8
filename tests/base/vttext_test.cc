// Text services, the wildcard matcher and the resource file's texts.
#include "base/vttext.h"

#include <gtest/gtest.h>

#include "base/errtext.h"
#include "base/fs.h"
#include "base/resfile.h"
#include "tests/support/testutil.h"

namespace {

// VTSPLITN splits after the last backslash, slash or drive colon. A dot in a folder name does not
// count, a trailing separator leaves the file part empty, and a name with none of them is all file
// part. Both outputs start as "junk" to show they are overwritten.
TEST(VtSplitN, FolderKeepsItsSeparator) {
  struct {
    const char *full, *folder, *file;
  } cases[] = {
      {"C:\\APPS\\QRN.EXE", "C:\\APPS\\", "QRN.EXE"},
      {"C:\\MY.TOOLS\\QRN.EXE", "C:\\MY.TOOLS\\", "QRN.EXE"},
      {"/usr/bin/qrn", "/usr/bin/", "qrn"},
      {"C:QRN001.B01", "C:", "QRN001.B01"},
      {"QRN001.B01", "", "QRN001.B01"},
      {"\\\\SRV\\SHARE\\", "\\\\SRV\\SHARE\\", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string folder = "junk", file = "junk";
    VTSPLITN(c.full, folder, file);
    EXPECT_EQ(c.folder, folder) << c.full;
    EXPECT_EQ(c.file, file) << c.full;
  }
  std::string same = "A\\B.C";
  std::string file;
  // The folder output is the input string itself, so the split must take what it needs from the
  // name before writing the folder.
  VTSPLITN(same, same, file);  // output aliasing the input
  EXPECT_EQ("A\\", same);
  EXPECT_EQ("B.C", file);
}

// SplitWords leaves index 0 empty, puts the first word at 1 and returns the number of words. Two
// blanks in a row yield an empty word between them, and whatever the vector held before is
// replaced.
TEST(VtSplitS, WordsStartAtIndexOne) {
  struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {""}},
      {"ABC.B01", {"", "ABC.B01"}},
      {"ABC.B01 /I", {"", "ABC.B01", "/I"}},
      {"A B C", {"", "A", "B", "C"}},
      {"A  B", {"", "A", "", "B"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"stale", "stale"};
    const int32_t n = SplitWords(c.text, " ", words);
    EXPECT_EQ(c.words, words) << c.text;
    EXPECT_EQ(static_cast<int32_t>(c.words.size()) - 1, n) << c.text;
  }
}

// Only ASCII letters change; the byte 0xE9 stays as it is.
TEST(VtText, UpperCase) { EXPECT_EQ("DATA\\ABC.B01 /I \xE9", VTUCASE("data\\abc.b01 /i \xE9")); }

// Matching ignores letter case, "?" takes exactly one character, "*" also matches nothing, and an
// empty mask matches no name.
TEST(Wildcard, MatchesLikeADirectorySearch) {
  struct {
    const char *mask, *name;
    bool match;
  } cases[] = {
      {"*.B01", "QRN001.B01", true},
      {"*.B01", "qrn001.b01", true},
      {"*.B01", "QRN001.B02", false},
      {"*.B*", "QRN001.B01", true},
      {"QRN???.B01", "QRN001.B01", true},
      {"QRN???.B01", "QRN0001.B01", false},
      {"*", "", true},
      {"*.", "ABC.", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.match, WildcardMatch(c.mask, c.name)) << c.mask << " " << c.name;
}

// Only lines under [TEXT] count, so "1=not a text" under [MENU] is ignored, as are non-numeric,
// zero, 1000 and empty keys. A later line for the same number replaces the earlier one, a bare
// "\n" ending is read, blanks around the text are kept, and the last line needs no ending. The
// size is one more than the highest number kept: 29 gives 30.
TEST(ResourceTexts, TextSectionWithDamage) {
  const std::string content =
      "; comment\r\n"
      "[MENU]\r\n"
      "1=not a text\r\n"
      "[TEXT]\r\n"
      "1=About QRN\r\n"
      "5=QRN\r\n"
      "29= failed at step \r\n"
      "x=junk\r\n"
      "0=zero is not a text\r\n"
      "1000=too far\r\n"
      "=nothing\r\n"
      "5=ABC\n"
      "7=a|b";  // no line end at the end
  std::vector<std::string> texts;
  ParseTextSection(content, texts);
  ASSERT_EQ(30u, texts.size());
  EXPECT_EQ("", texts[0]);
  EXPECT_EQ("About QRN", texts[1]);
  EXPECT_EQ("ABC", texts[5]);
  EXPECT_EQ("a|b", texts[7]);
  EXPECT_EQ(" failed at step ", texts[29]);
}

TEST(ResourceTexts, MissingFileGivesOneEmptyElement) {
  std::vector<std::string> texts = {"a", "b"};
  int32_t status = 0;
  VTREADSTR("no-such-file.sys", texts, status);
  EXPECT_NE(0, status);
  // A file that cannot be read still leaves one element, the empty index 0, and drops what was
  // there.
  EXPECT_EQ(std::vector<std::string>({""}), texts);
}

// A resource file start-up cannot use is named with what is wrong with it.
TEST(ResourceTexts, WhatMakesAResourceFileUnusable) {
  // Sections may come in any order and with CRLF endings. A [MENU] section without entries counts
  // as missing. Text without any section line is taken as the menu, so a missing [TEXT] is what
  // gets reported. Padding good content with kMaxResourceFileSize bytes puts it over the size
  // limit.
  const std::string file = TestTempDir() + "QRN.SYS";
  const std::string good = "[MENU]\n&Database\n  E&xit=199,END\n[TEXT]\n30=QRN\n";
  struct {
    std::string content;
    std::string problem;
  } cases[] = {
      {good, ""},
      {"; comments only\r\n[TEXT]\r\n30=QRN\r\n[MENU]\r\n&D\r\n  X=1\r\n", ""},
      {"", "is empty."},
      {"[TEXT]\n30=QRN\n", "has no [MENU] section."},
      {"[MENU]\n&Database\n  E&xit=199,END\n", "has no [TEXT] section."},
      {"[MENU]\n[TEXT]\n30=QRN\n", "has no [MENU] section."},
      {"just some text\n", "has no [TEXT] section."},
      {good + std::string(kMaxResourceFileSize, ';'),
       "is larger than 1024 KB: it is not the program's resource file."},
  };
  for (const auto& c : cases) {
    WriteFileBytes(file, c.content);
    EXPECT_EQ(c.problem, ResourceFileProblem(file)) << c.content.substr(0, 40);
  }
  EXPECT_EQ("cannot be read (code 2).", ResourceFileProblem(TestTempDir() + "NONE.SYS"));
}

TEST(CodeTexts, OwnCodesSayWhatHappened) {
  // Each listed code has a message, and an unknown code such as 4242 gives an empty one.
  for (int32_t code : {18, 80, 223, 9998, 9999, 2, 5, 32, 112}) {
    EXPECT_FALSE(QrnCodeText(code).empty()) << code;
  }
  EXPECT_NE(std::string::npos, QrnCodeText(9999).find("disk space"));
  EXPECT_NE(std::string::npos, QrnCodeText(80).find("nowhere else"));
  EXPECT_NE(std::string::npos, QrnCodeText(9998).find("Nothing was put back"));
  EXPECT_EQ("", QrnCodeText(4242));
}

}  // namespace
