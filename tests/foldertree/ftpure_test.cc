// The folder tree's platform-free rules: identifier list sizes and joins,
// path buffers, sort keys, and the autoscroll and hover decisions.
#include "foldertree/ftpure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A list built from item payload sizes: each item is its 16-bit count and
// that many bytes minus 2 of a fill byte, then a zero terminator.
std::vector<unsigned char> MakeList(const std::vector<uint16_t>& item_sizes,
                                    unsigned char fill = 0xA5) {
  // Each item is written as its 16-bit count, low byte first, followed by count minus 2 fill
  // bytes. For example, MakeList({4}) gives 04 00 A5 A5 and then the terminator 00 00, six bytes
  // in all.
  std::vector<unsigned char> out;
  for (uint16_t size : item_sizes) {
    out.push_back(static_cast<unsigned char>(size & 0xFF));
    out.push_back(static_cast<unsigned char>(size >> 8));
    // The loop starts at 2 because the count includes its own two bytes. A size below 2 writes the
    // count and no fill at all.
    for (int i = 2; i < size; ++i) out.push_back(fill);
  }
  // The terminator is an item whose count is zero, written as two zero bytes.
  out.push_back(0);
  out.push_back(0);
  return out;
}

// The field size holds the PidlSize result the case expects, where 0 means the list is refused.
struct SizeCase {
  const char* what;
  std::vector<uint16_t> items;
  uint16_t size;
};

TEST(PidlSizes, SizeIsTheItemsPlusTheTerminatorWithinTheLimit) {
  // Sizes add up as item counts plus 2 for the terminator. For example, {4, 10, 300} is 314 + 2 =
  // 316. The limit is 32767: {32765} gives exactly 32767, while {32766} and {30000, 2766} both
  // come to 32768 and are refused.
  const SizeCase cases[] = {
      {"empty list", {}, 2},
      {"one item", {20}, 22},
      {"three items", {4, 10, 300}, 316},
      {"items up to the limit exactly", {32765}, 32767},
      {"two items reaching the limit", {30000, 2765}, 32767},
      {"one byte past the limit", {32766}, 0},
      {"the last item crossing the limit", {30000, 2766}, 0},
  };
  for (const SizeCase& c : cases) {
    const std::vector<unsigned char> list = MakeList(c.items);
    EXPECT_EQ(c.size, PidlSize(list.data())) << c.what;
  }
  // A missing list has size 0, the same answer as a refused one.
  EXPECT_EQ(0, PidlSize(nullptr));
}

TEST(PidlSizes, ACountTooSmallToCoverItselfMakesTheListUnusable) {
  std::vector<unsigned char> list = MakeList({6, 6});
  // MakeList({6, 6}) puts the second item at bytes 6 to 11. Setting byte 6 to 1 leaves a count of
  // 1, which is below the 2 bytes the count itself takes.
  list[6] = 1;  // second item's count
  EXPECT_EQ(0, PidlSize(list.data()));
}

// When first_null or second_null is set, nullptr is passed in place of the built list. The field
// size is the PidlJoinedSize result the case expects.
struct JoinCase {
  const char* what;
  std::vector<uint16_t> first;
  std::vector<uint16_t> second;
  bool first_null;
  bool second_null;
  uint32_t size;
};

TEST(PidlJoins, TheJoinHoldsBothListsItemsAndOneTerminator) {
  // Worked sizes: {6, 8} + {10} is 14 + 10 + 2 = 26. 20000 + 12765 + 2 is exactly 32767, while
  // 12766 would make 32768 and is refused. A list already over the limit on its own refuses the
  // whole join.
  const JoinCase cases[] = {
      {"both with items", {6, 8}, {10}, false, false, 26},
      {"empty first", {}, {10}, false, false, 12},
      {"missing first", {}, {10}, true, false, 12},
      {"empty second", {6}, {}, false, false, 8},
      {"missing second", {6}, {}, false, true, 8},
      {"both empty", {}, {}, false, false, 2},
      {"just within the limit", {20000}, {12765}, false, false, 32767},
      {"join too large", {20000}, {12766}, false, false, 0},
      {"first too large on its own", {32766}, {4}, false, false, 0},
      {"second too large on its own", {4}, {32766}, false, false, 0},
  };
  for (const JoinCase& c : cases) {
    // The two lists use different fill bytes, so the memcmp checks below can tell which list's
    // bytes landed where.
    const std::vector<unsigned char> first = MakeList(c.first, 0x11);
    const std::vector<unsigned char> second = MakeList(c.second, 0x22);
    const void* a = c.first_null ? nullptr : first.data();
    const void* b = c.second_null ? nullptr : second.data();
    const uint32_t size = PidlJoinedSize(a, b);
    EXPECT_EQ(c.size, size) << c.what;
    // A refused join has no size to allocate, so no joined copy is built for it.
    if (size == 0) continue;
    // The output is pre-filled with 0xEE, so any byte PidlJoinInto fails to write, the terminator
    // included, would show up.
    std::vector<unsigned char> out(size, 0xEE);
    PidlJoinInto(out.data(), a, b);
    EXPECT_EQ(size, PidlSize(out.data())) << c.what;
    // Each list contributes its bytes minus its own 2-byte terminator. The first list's items
    // start the output, the second's follow directly, and only one terminator ends it.
    const size_t a_bytes = c.first_null ? 0 : first.size() - 2;
    const size_t b_bytes = c.second_null ? 0 : second.size() - 2;
    EXPECT_EQ(0, std::memcmp(out.data(), first.data(), a_bytes)) << c.what;
    EXPECT_EQ(0, std::memcmp(out.data() + a_bytes, second.data(), b_bytes)) << c.what;
    EXPECT_EQ(0, out[size - 1]) << c.what;
    EXPECT_EQ(0, out[size - 2]) << c.what;
  }
}

TEST(PidlJoins, WalkingAListVisitsEachItemOnce) {
  const std::vector<unsigned char> list = MakeList({4, 7, 12});
  std::vector<uint16_t> seen;
  // The walk stops at the terminator, where PidlFirstItemSize reports 0.
  for (const void* at = list.data(); PidlFirstItemSize(at) > 0; at = PidlNextItem(at)) {
    seen.push_back(PidlFirstItemSize(at));
  }
  EXPECT_EQ((std::vector<uint16_t>{4, 7, 12}), seen);
  // A null position yields nullptr and size 0, so a walk that starts from null ends at once.
  EXPECT_EQ(nullptr, PidlNextItem(nullptr));
  EXPECT_EQ(0, PidlFirstItemSize(nullptr));
}

// count is the byte count passed to ReadPathBuffer, ok is its expected return value, and path is
// what out must hold afterwards.
struct BufferCase {
  const char* what;
  std::string bytes;
  int32_t count;
  bool ok;
  std::string path;
};

TEST(PathBuffers, ReadingKeepsTheTextUpToItsFirstNulWithoutOuterBlanks) {
  // Only the first count bytes are read. The text is then cut at its first NUL and blanks are
  // trimmed from both ends. So a count of 4 over "C:\database" gives "C:\d".
  const BufferCase cases[] = {
      {"plain", "C:\\data", 7, true, "C:\\data"},
      {"blanks and NULs", std::string("  C:\\data  \0\0\0", 14), 14, true, "C:\\data"},
      {"count shorter than the text", "C:\\database", 4, true, "C:\\d"},
      {"count 0 is the empty path", "C:\\data", 0, true, ""},
      {"only NULs", std::string("\0\0\0\0", 4), 4, true, ""},
      {"only blanks", "    ", 4, true, ""},
      {"left-overs after the NUL are not read", std::string("C:\\a\0junk", 9), 9, true, "C:\\a"},
      {"negative count", "C:\\data", -1, false, ""},
  };
  for (const BufferCase& c : cases) {
    // out starts non-empty. The negative-count case expects "" even though it is refused, so a
    // refused read still empties out.
    std::string out = "unchanged";
    EXPECT_EQ(c.ok, ReadPathBuffer(c.count, c.bytes.data(), out)) << c.what;
    EXPECT_EQ(c.path, out) << c.what;
  }
  std::string out;
  // A null buffer is refused whatever the count.
  EXPECT_FALSE(ReadPathBuffer(10, nullptr, out));
}

TEST(PathBuffers, NoMoreThan260CharactersAreReadAndLongerTextsAreRefused) {
  // padded is 7 characters followed by 400 blanks and is accepted at length 7. The 260-character
  // limit is therefore measured after trimming, not on the byte count.
  const std::string padded = "C:\\data" + std::string(400, ' ');
  std::string long_text(400, 'x');
  // The NUL at index 300 leaves 300 characters of text, which is more than 260, so that read is
  // refused.
  long_text[300] = 0;
  std::string exact(260, 'y');
  exact += std::string(40, '\0');
  const struct {
    const char* what;
    // The references bind to the locals above, which outlive the array.
    const std::string& bytes;
    bool ok;
    size_t length;
  } cases[] = {
      {"blank padding past 260 bytes", padded, true, 7},
      {"a text running on past 260 bytes", long_text, false, 0},
      {"exactly 260 characters, then NULs", exact, true, 260},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(c.ok, ReadPathBuffer(static_cast<int32_t>(c.bytes.size()), c.bytes.data(), out))
        << c.what;
    EXPECT_EQ(c.length, out.size()) << c.what;
  }
  // 260 characters counted exactly are read whole.
  std::string out;
  // Here the count stops at 260, so only 260 characters are seen and the read is accepted even
  // though the NUL lies further on.
  EXPECT_TRUE(ReadPathBuffer(260, long_text.data(), out));
  EXPECT_EQ(260u, out.size());
}

// room is the capacity passed to CopyPathOut, copied is its expected return value, and buffer is
// the expected 12-byte contents afterwards.
struct CopyCase {
  const char* what;
  int32_t room;
  int32_t copied;
  std::string buffer;
};

TEST(PathBuffers, GetPathCopiesAtMostTheRoomAndNoTerminator) {
  const std::string path = "C:\\Program\\";  // 11 characters
  const CopyCase cases[] = {
      {"room 3", 3, 3, "C:\\........."},
      {"room exactly the length", 11, 11, "C:\\Program\\."},
      {"room beyond the length", 40, 11, "C:\\Program\\."},
      {"room 0", 0, 0, "............"},
      {"negative room", -5, 0, "............"},
  };
  for (const CopyCase& c : cases) {
    // The buffer is one byte longer than the 11-character path. Its last '.' surviving shows that
    // no terminator is written.
    std::string buffer(12, '.');
    EXPECT_EQ(c.copied, CopyPathOut(path, c.room, buffer.data())) << c.what;
    EXPECT_EQ(c.buffer, buffer) << c.what;
  }
  // A null buffer copies nothing and returns 0.
  EXPECT_EQ(0, CopyPathOut(path, 5, nullptr));
}

struct SlashCase {
  const char* what;
  std::string in;
  bool ok;
  std::string out;
};

TEST(FolderPaths, ARootFolderEndsInExactlyOneBackslash) {
  // 259 characters plus the added backslash makes exactly 260, which is accepted. 260 characters
  // would need 261 and is refused, and on refusal out keeps its old text.
  const SlashCase cases[] = {
      {"none", "C:\\data", true, "C:\\data\\"},
      {"one", "C:\\data\\", true, "C:\\data\\"},
      {"several", "C:\\data\\\\\\", true, "C:\\data\\"},
      {"drive root", "C:\\", true, "C:\\"},
      {"260 characters in all", std::string(259, 'a'), true, std::string(259, 'a') + "\\"},
      {"too long for a record", std::string(260, 'a'), false, "kept"},
  };
  for (const SlashCase& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(c.ok, WithOneBackslash(c.in, out)) << c.what;
    EXPECT_EQ(c.out, out) << c.what;
  }
}

TEST(FolderPaths, SubFolderPathsThatWouldNotFitAreRefused) {
  std::string out;
  EXPECT_TRUE(ChildFolderPath("C:\\a\\", "b", out));
  EXPECT_EQ("C:\\a\\b\\", out);
  // "C:\" (3 characters) + 200 + "\" makes 204. Adding 55 characters of name and a backslash
  // reaches exactly 260.
  const std::string folder = "C:\\" + std::string(200, 'f') + "\\";  // 204
  EXPECT_TRUE(ChildFolderPath(folder, std::string(55, 'n'), out));   // 260
  EXPECT_EQ(260u, out.size());
  out = "kept";
  // One more character makes 261, which is refused, and out is left as it was.
  EXPECT_FALSE(ChildFolderPath(folder, std::string(56, 'n'), out));
  EXPECT_EQ("kept", out);
}

TEST(FolderPaths, DotFoldersAreLeftOut) {
  // Any name that is empty or starts with a dot is left out. A dot elsewhere in the name, as in
  // "a.b", does not matter.
  const std::pair<const char*, bool> cases[] = {
      {".", false},   {"..", false}, {".git", false}, {"", false},
      {"data", true}, {"a.b", true}, {"_x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, IsListedFolderName(c.first)) << c.first;
}

TEST(FolderPaths, SubFoldersSortByWholePathWithOnlyAToZFolded) {
  std::vector<std::string> paths = {
      "C:\\r\\gamma\\", "C:\\r\\_under\\",   "C:\\r\\Alpha\\",     "C:\\r\\beta\\",
      "C:\\r\\Zeta\\",  "C:\\r\\alphabet\\", "C:\\r\\\xE9t\xE9\\", "C:\\r\\\xC9T\xC9\\",
  };
  // Letters are compared as upper case, so '_' (0x5F) sorts after 'Z' (0x5A). Bytes above 0x7F
  // compare raw, so 0xC9 comes before 0xE9.
  SortPathKeys(paths);
  // "alphabet\" before "Alpha\": the key runs on past the shorter name, and
  // "B" (0x42) comes before "\" (0x5C). Accented letters are not folded.
  const std::vector<std::string> want = {
      "C:\\r\\alphabet\\", "C:\\r\\Alpha\\",  "C:\\r\\beta\\",      "C:\\r\\gamma\\",
      "C:\\r\\Zeta\\",     "C:\\r\\_under\\", "C:\\r\\\xC9T\xC9\\", "C:\\r\\\xE9t\xE9\\",
  };
  EXPECT_EQ(want, paths);
  EXPECT_EQ(0, ComparePathKeys("C:\\ABC\\", "c:\\abc\\"));
  // A key that is a prefix of another sorts first.
  EXPECT_LT(ComparePathKeys("C:\\AB", "C:\\ABC"), 0);
  // Long names that agree far in still sort on the first difference.
  const std::string stem(150, 'q');
  // Without folding, 'a' (0x61) would sort after 'B' (0x42). Folded, 'A' sorts before it.
  EXPECT_LT(ComparePathKeys("C:\\" + stem + "a\\", "C:\\" + stem + "B\\"), 0);
}

TEST(FolderPaths, DisplayPathsSplitAtBackslashes) {
  EXPECT_EQ((std::vector<std::string>{"Desktop", "My Computer", "C:", "data"}),
            SplitDisplayPath("Desktop\\My Computer\\C:\\data"));
  EXPECT_EQ((std::vector<std::string>{"Desktop"}), SplitDisplayPath("Desktop"));
  std::string chain = "Desktop\\";
  // A name that already ends in a backslash, such as "C:\", is not given a second one. "data" gets
  // a backslash added.
  AppendDisplayName(chain, "C:\\");
  AppendDisplayName(chain, "data");
  EXPECT_EQ("Desktop\\C:\\data\\", chain);
}

TEST(FolderPaths, LabelsAndDriveRoots) {
  EXPECT_EQ("C:\\", DriveRootOf('C'));
  // The fallback label is the last path part without its backslash. A root, having no such part,
  // keeps its whole text.
  EXPECT_EQ("data", FolderFallbackLabel("C:\\tmp\\data\\"));
  EXPECT_EQ("C:\\", FolderFallbackLabel("C:\\"));
  EXPECT_EQ("\\", FolderFallbackLabel("\\"));
  // The values are those GetDriveTypeA returns. 2 through 6 are listed, and 0, 1 and 7 are not.
  const std::pair<uint32_t, bool> drives[] = {{0, false}, {1, false}, {2, true}, {3, true},
                                              {4, true},  {5, true},  {6, true}, {7, false}};
  for (const auto& d : drives) EXPECT_EQ(d.second, IsListedDriveType(d.first)) << d.first;
}

TEST(Colours, TreeInkIsNeverPureWhite) {
  // Only exact 0xFFFFFF is changed, to 0xFAFAFA. Near-white values such as 0xFEFEFE pass through
  // unchanged.
  EXPECT_EQ(0xFAFAFAu, TreeInkColour(0xFFFFFF));
  EXPECT_EQ(0xFEFEFEu, TreeInkColour(0xFEFEFE));
  EXPECT_EQ(0x33291Fu, TreeInkColour(0x33291F));
}

TEST(Messages, TheControlAnswersItsWholeRange) {
  // The private range runs from 0x7E8 to 0xBD0, both ends included.
  const std::pair<uint32_t, bool> cases[] = {
      {0x7E7, false}, {0x7E8, true},  {0x7F0, true}, {0x7F1, true},
      {0xBD0, true},  {0xBD1, false}, {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, IsPrivateMessageValue(c.first)) << c.first;
}

struct ScrollCase {
  const char* what;
  int32_t x;
  int32_t y;
  bool has_range;
  ScrollStep step;
};

TEST(AutoScroll, SlowInsideTheEdgeZonesFastPastTheEdges) {
  // The client area is 200 by 100 with a 16-pixel margin. The top zone is therefore y 0 to 15 and
  // the bottom zone is y 84 to 99 (100 - 16 = 84).
  const Box client = {0, 0, 200, 100};
  const int32_t margin = 16;
  // A y above or below the client area gives a fast step whatever x is. Inside the vertical span,
  // an x outside 0 to 199 gives kKeep. With no scroll range every case gives kKeep.
  const ScrollCase cases[] = {
      {"middle", 100, 50, true, ScrollStep::kStop},
      {"top edge zone", 100, 0, true, ScrollStep::kUpSlow},
      {"just below the top zone", 100, 16, true, ScrollStep::kStop},
      {"last line of the top zone", 100, 15, true, ScrollStep::kUpSlow},
      {"bottom edge zone", 100, 99, true, ScrollStep::kDownSlow},
      {"first line of the bottom zone", 100, 84, true, ScrollStep::kDownSlow},
      {"just above the bottom zone", 100, 83, true, ScrollStep::kStop},
      {"above the tree", 100, -1, true, ScrollStep::kUpFast},
      {"below the tree", 100, 100, true, ScrollStep::kDownFast},
      {"far below, to the right", 300, 400, true, ScrollStep::kDownFast},
      {"beside the tree, left", -10, 50, true, ScrollStep::kKeep},
      {"beside the tree, right", 200, 50, true, ScrollStep::kKeep},
      {"beside in the edge band", 250, 95, true, ScrollStep::kKeep},
      {"no scroll range, edge", 100, 99, false, ScrollStep::kKeep},
      {"no scroll range, below", 100, 150, false, ScrollStep::kKeep},
  };
  for (const ScrollCase& c : cases) {
    // Both sides are cast to int so that gtest can print the enum values on failure.
    EXPECT_EQ(static_cast<int>(c.step),
              static_cast<int>(DecideAutoScroll(c.x, c.y, client, margin, c.has_range)))
        << c.what;
  }
}

// Lines are counted as max - min + 1. So 0..12 is 13 lines against a page of 12 and can scroll,
// while 0..11 is 12 lines and cannot. A hidden bar, or a max not above min, never scrolls, even
// with a page of 0.
TEST(AutoScroll, OnlyATreeWithMoreLinesThanAPageCanScroll) {
  const struct {
    const char* what;
    bool bar;
    int32_t min;
    int32_t max;
    uint32_t page;
    bool can;
  } cases[] = {
      {"more lines than a page", true, 0, 30, 12, true},
      {"one line more than a page", true, 0, 12, 12, true},
      {"exactly a page", true, 0, 11, 12, false},
      {"a range left from before, bar hidden", false, 0, 13, 12, false},
      {"empty range", true, 0, 0, 0, false},
      {"range without a page", true, 0, 100, 0, true},
      {"inverted range", true, 10, 2, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.can, CanScrollVertically(c.bar, c.min, c.max, c.page)) << c.what;
  }
}

TEST(HoverExpansion, OnlyPathsPastDriveBQualify) {
  // Drive letters A and B are refused in either case, and so are the empty path and "0:\". C, Z
  // and a path starting with two backslashes qualify.
  const std::pair<const char*, bool> cases[] = {
      {"", false},    {"A:\\", false},   {"a:\\", false}, {"B:\\data\\", false}, {"b:\\", false},
      {"C:\\", true}, {"c:\\x\\", true}, {"Z:\\", true},  {"\\\\server", true},  {"0:\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, HoverPathQualifies(c.first)) << c.first;
}

}  // namespace
