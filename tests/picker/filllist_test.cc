// Filling the file list: from scratch folders (masks, extension lists,
// attributes, list mode 2, preselection, order) and from B-tree indexes built
// with the B-tree library (loading once, the cap, damaged files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/vttext.h"
#include "btree/qbt.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/testutil.h"

namespace {

using Names = std::vector<std::string>;

// --- folder mode ---------------------------------------------------------------------

const std::vector<std::string> kFiles = {
    "a.txt", "B.TXT", "c.log", "d.bas", "e.bak", "f.bat", "noext", "g.db", "H.DB", "zeta.Txt",
};

// One row of the folder table. The two lists are written into Settings before the fill, and the
// expected names are lower case in list order: "B.TXT" is listed as "b.txt".
struct FolderCase {
  const char* name;
  std::string mask;
  std::string exclude;  // as VTPICKFILTER stores it
  std::string include;  // as VTUSEFILTER stores it
  Names expected;
};

// The rows show which rule wins. A mask with ";" decides alone: the include list is ignored, and
// so is ".BAS|" under "*.log;*.bas". Under "*.*" the include list wins over the exclude list and
// drops "noext". Both lists match extensions in any case. A lone "|" hides nothing.
const FolderCase kFolderCases[] = {
    {"everything",
     "*.*",
     "",
     "",
     {"a.txt", "b.txt", "c.log", "d.bas", "e.bak", "f.bat", "g.db", "h.db", "noext", "zeta.txt"}},
    {"one pattern", "*.db", "", "", {"g.db", "h.db"}},
    {"two patterns", "*.TXT;*.LOG", "", "", {"a.txt", "b.txt", "c.log", "zeta.txt"}},
    {"two patterns whatever the include list",
     "*.txt;*.log",
     "",
     ".DB|",
     {"a.txt", "b.txt", "c.log", "zeta.txt"}},
    {"patterns decide over the exclude list", "*.log;*.bas", ".BAS|", "", {"c.log", "d.bas"}},
    {"exclude list",
     "*.*",
     ".BAS|.BAK|.BAT|",
     "",
     {"a.txt", "b.txt", "c.log", "g.db", "h.db", "noext", "zeta.txt"}},
    {"include list drops names without extension",
     "*.*",
     "",
     ".DB|.LOG|",
     {"c.log", "g.db", "h.db"}},
    {"include list decides over the exclude list", "*.*", ".DB|.TXT|", ".DB|", {"g.db", "h.db"}},
    {"lists compared in upper case",
     "*.*",
     ".bas|.bak|.bat|.txt|.log|",
     ".db|.txt|.log|",
     {"a.txt", "b.txt", "c.log", "g.db", "h.db", "zeta.txt"}},
    {"a lone bar hides nothing",
     "*.*",
     "|",
     "",
     {"a.txt", "b.txt", "c.log", "d.bas", "e.bak", "f.bat", "g.db", "h.db", "noext", "zeta.txt"}},
    {"no match", "*.xyz", "", "", {}},
};

// Settings are cleared on both sides of each row, so one row's extension lists never reach the
// next row.
class FolderFill : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
};

// The subfolder "sub.txt" matches "*.*" but must not appear. Names and the list's items must
// agree, and filterChoice keeps the mask exactly as given.
TEST_P(FolderFill, ListsWhatPassesInOrder) {
  const FolderCase& c = GetParam();
  const std::string folder = MakeFiles(TestTempDir(), kFiles);
  MakeSubFolder(folder, "sub.txt");
  Settings().excludeExtensions = c.exclude;
  Settings().includeExtensions = c.include;
  ListHost host;
  host.Folder(folder, c.mask);
  DLFILLLIST();
  EXPECT_EQ(host.Names(), c.expected);
  EXPECT_EQ(host.Items(), c.expected) << "the list shows what listNames holds";
  EXPECT_EQ(Settings().filterChoice, c.mask);
  // A mask of several patterns searches everything and filters afterwards: "*.TXT;*.LOG" gives
  // searchSpec folder + "*.*". A single "*.db" searches folder + "*.db".
  const bool several = c.mask.find(';') != std::string::npos;
  EXPECT_EQ(Session().searchSpec, folder + (several ? "*.*" : c.mask));
  // An empty result leaves the horizontal extent at kColumnWidth and no item current. A filled
  // list has a positive extent, no selection, and the caret on item 0.
  if (c.expected.empty()) {
    EXPECT_EQ(SendMessageA(host.list, LB_GETHORIZONTALEXTENT, 0, 0), kColumnWidth);
    EXPECT_EQ(host.Current(), LB_ERR);
  } else {
    EXPECT_GT(SendMessageA(host.list, LB_GETHORIZONTALEXTENT, 0, 0), 0);
    EXPECT_EQ(host.Current(), LB_ERR) << "nothing is chosen for the user";
    EXPECT_EQ(SendMessageA(host.list, LB_GETCARETINDEX, 0, 0), 0) << "the focus mark on the first";
  }
}

// Each instance is named from its row's name through TestName.
INSTANTIATE_TEST_SUITE_P(Table, FolderFill, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& p) {
                           return TestName(p.param.name);
                         });

// ".hidden.txt" matches the default mask and "folder.txt" looks like a file, yet only "seen.txt"
// is listed.
TEST(FolderFill, DotFilesAndFoldersAreNeverListed) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {".profile", ".hidden.txt", "seen.txt"});
  MakeSubFolder(folder, "folder");
  MakeSubFolder(folder, "folder.txt");
  ListHost host;
  host.Folder(folder);
  DLFILLLIST();
  EXPECT_EQ(host.Names(), Names{"seen.txt"});
}

TEST(FolderFill, OnlyPlainFilesByTheirAttributes) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"plain.txt", "readonly.txt", "hidden.txt",
                                                       "system.txt", "normal.txt", "bare.txt"});
  // One attribute set applied to a file, and whether that file must appear in the list.
  struct Marked {
    const char* name;
    DWORD attributes;
    bool listed;
  };
  const Marked marks[] = {
      {"readonly.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
      {"normal.txt", FILE_ATTRIBUTE_NORMAL, true},
      {"bare.txt", FILE_ATTRIBUTE_READONLY, true},
  };
  Names expected = {"plain.txt"};
  for (const Marked& m : marks) {
    SetFileAttributesA((folder + m.name).c_str(), m.attributes);
    const DWORD now = GetFileAttributesA((folder + m.name).c_str());
    // The test is skipped when the file system does not keep the hidden and system bits, because
    // the expected list would then be wrong.
    if ((now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) !=
        (m.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
      GTEST_SKIP() << "this file system keeps no hidden or system mark for " << m.name;
    }
    if (m.listed) expected.push_back(m.name);
  }
  // plain.txt plus the listed marks give bare, normal, plain, readonly, sorted to match the list's
  // order.
  std::sort(expected.begin(), expected.end());
  ListHost host;
  host.Folder(folder);
  DLFILLLIST();
  EXPECT_EQ(host.Names(), expected);
  // Every file is set back to normal attributes, so none stays read-only or hidden after the test.
  for (const Marked& m : marks)
    SetFileAttributesA((folder + m.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FolderFill, SortIgnoresLetterCaseOnly) {
  ClearSettings();
  // In list mode 2 names keep their case: B before a in byte order, not here;
  // "_" (between the upper and lower case letters) compares by its value.
  const std::string folder =
      MakeFiles(TestTempDir(), {"B.db", "a.db", "_x.db", "Zz.db", "ab.db", "A1.db"});
  ListHost host;
  host.Folder(folder);
  Session().listMode = 2;
  DLFILLLIST();
  // This order shows that the names are folded to upper case: '_' (95) is above 'Z' (90), so "_x"
  // comes after "Zz". Folded to lower case it would sort before "zz", because 95 is below 'z'
  // (122).
  EXPECT_EQ(host.Names(), (Names{"a", "A1", "ab", "B", "Zz", "_x"}));
}

TEST(FolderFill, ListModeTwoHidesExtensions) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"a.db", "b.db", "Mixed.Db"});
  ListHost host;
  host.Folder(folder);
  Session().listMode = 2;
  DLFILLLIST();
  EXPECT_EQ(host.Names(), (Names{"a", "b", "Mixed"}));
  EXPECT_EQ(host.Items(), (Names{"a", "b", "Mixed"}));
  // One extension is kept for the whole list, three characters long, and it is compared here in
  // upper case because "Mixed.Db" differs in case.
  EXPECT_EQ(Session().hiddenExtension.size(), 3u);
  EXPECT_EQ(VTUCASE(Session().hiddenExtension), ".DB");
}

// Every chosen name comes back with the extension cut from it, whichever was
// cut last (a database's members have one extension each).
TEST(FolderFill, ListModeTwoGivesEachNameItsOwnExtension) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"ABC001.B01", "ABC002.B02", "README"});
  ListHost host;
  host.Folder(folder, "*.*");
  Session().listMode = 2;
  DLFILLLIST();
  ASSERT_EQ(host.Names(), (Names{"ABC001", "ABC002", "README"}));
  // Each item is made current in turn, and DLCOLLECT must give back the folder, the item, and that
  // item's own extension. README gets nothing added.
  for (int item = 0; item < 3; ++item) {
    SCOPED_TRACE(item);
    SendMessageA(host.list, LB_SETCURSEL, item, 0);
    // selectionText is cleared first, so text left over from the previous item cannot pass.
    Session().selectionText.clear();
    DLCOLLECT();
    const char* const expected[] = {"ABC001.B01", "ABC002.B02", "README"};
    EXPECT_EQ(Session().selectionText, folder + expected[item]);
  }
}

// One preselection row: the name appended to the folder, and the item index expected to be chosen.
struct PreselectCase {
  const char* name;
  std::string preselect;  // after the folder
  int chosen;             // -1: nothing is chosen
};

// In the sorted list a.txt, b.txt, c.log, d.txt, the file c.log is item 2, matched in any case.
// "x.log" and the bare folder choose nothing.
const PreselectCase kPreselectCases[] = {
    {"exact", "c.log", 2},
    {"other case", "C.LOG", 2},
    {"no match chooses nothing", "x.log", -1},
    {"folder only", "", -1},
};

class Preselect : public ::testing::TestWithParam<PreselectCase> {};

// The same preselection is checked in a single-choice list and in a list of several. hasPreselect
// is set to -1 together with the path.
TEST_P(Preselect, MakesTheMatchCurrent) {
  const PreselectCase& c = GetParam();
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"a.txt", "b.txt", "c.log", "d.txt"});
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "several" : "one");
    ListHost host(multi);
    host.Folder(folder);
    Session().hasPreselect = -1;
    Session().preselectPath = folder + c.preselect;
    DLFILLLIST();
    // With no match the caret still sits on item 0. For example, "x.log" gives chosen -1, caret 0,
    // and no selection.
    const int caret = c.chosen < 0 ? 0 : c.chosen;
    EXPECT_EQ(SendMessageA(host.list, LB_GETCARETINDEX, 0, 0), caret) << "the focus mark";
    if (multi) {
      EXPECT_EQ(SendMessageA(host.list, LB_GETSEL, caret, 0), c.chosen < 0 ? 0 : 1);
      EXPECT_EQ(SendMessageA(host.list, LB_GETSELCOUNT, 0, 0), c.chosen < 0 ? 0 : 1);
    } else {
      EXPECT_EQ(host.Current(), c.chosen < 0 ? LB_ERR : c.chosen);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Preselect, ::testing::ValuesIn(kPreselectCases),
                         [](const ::testing::TestParamInfo<PreselectCase>& p) {
                           return TestName(p.param.name);
                         });

// A library's own files are left out of a listing by what they are: a link
// to the data file under another name goes too, a file of the same size
// that is another file stays.
TEST(FolderFill, LeavesOutTheLibrarysOwnFiles) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"LIB.B01=0123456789", "LIB.I01=index",
                                                       "SAME.TXT=9876543210", "OTHER.TXT=other"});
  // Making the link can fail. The test then runs without "ALIAS.DAT" and only the message says so.
  const bool linked =
      CreateHardLinkA((folder + "ALIAS.DAT").c_str(), (folder + "LIB.B01").c_str(), nullptr) != 0;
  ListHost host;
  host.Folder(folder);
  Session().leftOut = OwnFilesOf(folder + "LIB.B01");
  // The assertion requires OwnFilesOf to return two entries here.
  ASSERT_EQ(Session().leftOut.size(), 2u) << "the data file and the index exist";
  DLFILLLIST();
  // SAME.TXT holds ten bytes, as LIB.B01 does, yet it stays listed.
  EXPECT_EQ(host.Names(), (Names{"other.txt", "same.txt"}))
      << (linked ? "the link went with the data file" : "no link made");
  // Once leftOut is empty, a second fill lists the library's files again. "alias.dat" sorts first
  // when the link exists.
  Session().leftOut.clear();
  DLFILLLIST();
  Names all = {"lib.b01", "lib.i01", "other.txt", "same.txt"};
  if (linked) all.insert(all.begin(), "alias.dat");
  EXPECT_EQ(host.Names(), all) << "listed again when nothing is left out";
}

TEST(FolderFill, MissingFolderLeavesTheListEmpty) {
  ClearSettings();
  ListHost host;
  // The stale item must go even though the folder cannot be read.
  SendMessageA(host.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale"));
  host.Folder(TestTempDir() + "no such folder\\");
  DLFILLLIST();
  EXPECT_TRUE(host.Items().empty());
  EXPECT_TRUE(host.Names().empty());
  EXPECT_EQ(SendMessageA(host.list, LB_GETHORIZONTALEXTENT, 0, 0), kColumnWidth);
}

TEST(FolderFill, OverlongSearchListsNothing) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"a.txt"});
  ListHost host;
  // The same folder named through a long detour: cut at the limit, the
  // search would name another folder (or mask) altogether.
  std::string detour = folder;
  while (detour.size() < 300) detour += ".\\";
  host.Folder(detour, "*.txt");
  DLFILLLIST();
  EXPECT_TRUE(host.Names().empty());
}

TEST(ShowCurrent, ShowsTheCurrentPathInTheDisplay) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"R&D.txt", "z.txt"});
  // The second flag gives this host a display control, which DisplayText and the checks below
  // read.
  ListHost host(false, true);
  host.Folder(folder);
  DLFILLLIST();
  DLSHOWCURRENT();
  // A fill alone chooses nothing, so DLSHOWCURRENT gives index -1 and empty text.
  EXPECT_EQ(Session().currentIndex, -1) << "nothing is chosen for the user";
  EXPECT_EQ(Session().selectionText, "");
  SendMessageA(host.list, LB_SETCURSEL, 0, 0);
  DLSHOWCURRENT();
  EXPECT_EQ(Session().currentIndex, 0);
  // selectionText keeps the folder as given, with the item in lower case. The display puts one
  // space before the whole path and lower-cases it.
  EXPECT_EQ(Session().selectionText, folder + "r&d.txt");
  EXPECT_EQ(Session().shownPath, Session().selectionText);
  char text[512] = {};
  GetWindowTextA(host.display, text, sizeof text);
  std::string lower = folder;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string(text), " " + lower + "r&&d.txt") << "every & doubled for the static";

  // While editing, the display is left alone.
  Session().editing = -1;
  SendMessageA(host.list, LB_SETCURSEL, 1, 0);
  DLSHOWCURRENT();
  EXPECT_EQ(Session().selectionText, folder + "z.txt");
  GetWindowTextA(host.display, text, sizeof text);
  EXPECT_EQ(std::string(text), " " + lower + "r&&d.txt");
}

// What the picker's name box shows.
std::string DisplayText(const ListHost& host) {
  char text[512] = {};
  GetWindowTextA(host.display, text, sizeof text);
  return text;
}

// A folder without entries leaves nothing chosen: neither the choice nor the
// display keeps the previous folder's file.
TEST(ShowCurrent, NoCurrentItemClearsTheChoiceAndTheDisplay) {
  ClearSettings();
  const std::string full = MakeFiles(TestTempDir(), {"kept.db"});
  const std::string empty = MakeSubFolder(full, "empty");
  ListHost host(false, true);
  host.Folder(full);
  DLFILLLIST();
  SendMessageA(host.list, LB_SETCURSEL, 0, 0);
  DLSHOWCURRENT();
  ASSERT_EQ(Session().selectionText, full + "kept.db");
  host.Folder(empty);
  DLFILLLIST();
  // Filling from the empty subfolder must clear both what kept.db left in selectionText and what
  // it left in the display.
  DLSHOWCURRENT();
  EXPECT_EQ(Session().currentIndex, -1);
  EXPECT_EQ(Session().selectionText, "");
  EXPECT_EQ(DisplayText(host), "");
}

// In a list of several, only selected items are chosen: the caret alone
// chooses nothing, and the display names every chosen item.
TEST(ShowCurrent, ListOfSeveralShowsWhatIsSelected) {
  ClearSettings();
  const std::string folder = MakeFiles(TestTempDir(), {"a.db", "b.db", "c.db"});
  ListHost host(true, true);
  host.Folder(folder);
  DLFILLLIST();
  // An index of -1 deselects every item. The caret then sits on item 0 with nothing selected.
  SendMessageA(host.list, LB_SETSEL, FALSE, -1);
  SendMessageA(host.list, LB_SETCARETINDEX, 0, FALSE);
  DLSHOWCURRENT();
  EXPECT_EQ(Session().currentIndex, -1);
  EXPECT_EQ(Session().selectionText, "");
  EXPECT_EQ(DisplayText(host), "");
  SendMessageA(host.list, LB_SETSEL, TRUE, 1);
  SendMessageA(host.list, LB_SETSEL, TRUE, 2);
  SendMessageA(host.list, LB_SETCARETINDEX, 1, FALSE);
  DLSHOWCURRENT();
  EXPECT_EQ(Session().currentIndex, 1);
  std::string lower = folder;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  // The display gives the folder once, then each selected name joined by ", ". For example, items
  // 1 and 2 give "b.db, c.db".
  EXPECT_EQ(DisplayText(host), " " + lower + "b.db, c.db");
}

// --- B-tree mode -------------------------------------------------------------------------

// A real index of keys, made with the B-tree library.
std::string MakeIndex(const std::string& file, const std::vector<std::string>& keys) {
  int32_t handle = 0, status = 0;
  EXPECT_EQ(qBtOpen(file, 12, handle, status), 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t value = static_cast<int32_t>(i);
    EXPECT_EQ(qBtInsert(handle, keys[i], value, status), 0) << keys[i];
  }
  EXPECT_EQ(qBtClose(handle), 0);
  return file;
}

// "K%08d" pads to nine characters, so key order matches number order: K00000009 sorts before
// K00000010.
std::vector<std::string> NumberedKeys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    char key[16] = {};
    snprintf(key, sizeof key, "K%08d", i);
    keys.push_back(key);
  }
  return keys;
}

// Settings are cleared around each test, so pickInFile and pickLastFile never reach the next test.
class IndexFill : public ::testing::Test {
 protected:
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
};

TEST_F(IndexFill, ListsTheKeysInKeyOrder) {
  const std::string dir = TestTempDir();
  const std::string index = MakeIndex(dir + "DB.I01", {"PEAR", "APPLE", "FIG", "A B"});
  Settings().pickInFile = index;
  ListHost host;
  // The folder's mask is kept in filterChoice even though the items come from the index.
  host.Folder(dir, "*.B01");
  DLFILLLIST();
  // "A B" comes before "APPLE" because a blank (32) sorts below 'P' (80). Names drop the blanks
  // that the items keep.
  EXPECT_EQ(host.Names(), (Names{"A B", "APPLE", "FIG", "PEAR"}));
  EXPECT_EQ(host.Items(), (Names{"A B         ", "APPLE       ", "FIG         ", "PEAR        "}))
      << "the list shows each key as read";
  EXPECT_EQ(host.Current(), LB_ERR) << "no item is made current";
  EXPECT_EQ(SendMessageA(host.list, LB_GETHORIZONTALEXTENT, 0, 0), kColumnWidth);
  EXPECT_EQ(Settings().pickLastFile, index);
  EXPECT_EQ(Settings().filterChoice, "*.B01");

  SendMessageA(host.list, LB_SETCURSEL, 1, 0);
  DLSHOWCURRENT();
  // Item 1 is APPLE. The selection is the folder plus the key with its trailing blanks removed.
  EXPECT_EQ(Session().selectionText, dir + "APPLE") << "folder + key without its blanks";
}

TEST_F(IndexFill, LoadsOncePerLastFile) {
  const std::string dir = TestTempDir();
  const std::string index = MakeIndex(dir + "DB.I01", {"ONE", "TWO"});
  Settings().pickInFile = index;
  ListHost host;
  host.Folder(dir);
  DLFILLLIST();
  ASSERT_EQ(host.Items().size(), 2u);
  // Something the reading would remove, to see whether it happens again.
  SendMessageA(host.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("marker"));
  DLFILLLIST();
  EXPECT_EQ(host.Items().size(), 3u) << "the same file is not read again";
  EXPECT_EQ(host.Names(), (Names{"ONE", "TWO"}));

  // Clearing pickLastFile is the caller's way to force a reread. The reread replaces the whole
  // list, marker included.
  Settings().pickLastFile.clear();
  DLFILLLIST();
  EXPECT_EQ(host.Items().size(), 2u) << "read again once the caller cleared pickLastFile";
}

// A new picker has a new, empty list: the keys are read for it even when the
// caller left pickLastFile at the same file.
TEST_F(IndexFill, NewPickerReadsTheKeysAgain) {
  const std::string dir = TestTempDir();
  const std::string index = MakeIndex(dir + "DB.I01", {"ONE", "TWO"});
  Settings().pickInFile = index;
  {
    ListHost first;
    first.Folder(dir);
    DLFILLLIST();
  }
  // The first host is gone, but pickLastFile still names the index. The second host must be filled
  // anyway.
  ASSERT_EQ(Settings().pickLastFile, index);
  ListHost second;
  second.Folder(dir);
  DLFILLLIST();
  EXPECT_EQ(second.Names(), (Names{"ONE", "TWO"}));
}

// Every key is listed, past the 32,767 items of the old list boxes: the
// last ones are there, in the list as in the names.
TEST_F(IndexFill, EveryKeyIsListedHoweverMany) {
  // 32,807 keys. The last is numbered 32,806, hence "K00032806".
  constexpr int32_t kKeys = 32767 + 40;
  const std::string dir = TestTempDir();
  const std::string index = MakeIndex(dir + "BIG.I01", NumberedKeys(kKeys));
  Settings().pickInFile = index;
  ListHost host;
  host.Folder(dir);
  DLFILLLIST();
  const Names names = host.Names();
  ASSERT_EQ(names.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(SendMessageA(host.list, LB_GETCOUNT, 0, 0), kKeys);
  EXPECT_EQ(names.front(), "K00000000");
  EXPECT_EQ(names.back(), "K00032806");
  char last[64] = {};
  // The item text is the padded key, so only its first nine characters are compared.
  SendMessageA(host.list, LB_GETTEXT, kKeys - 1, reinterpret_cast<LPARAM>(last));
  EXPECT_EQ(std::string(last).substr(0, 9), "K00032806");
}

// One damaged-file case: the entire content written to the index file.
struct BadIndexCase {
  const char* name;
  std::string content;  // the whole file
};

TEST_F(IndexFill, UnreadableFilesLeaveTheListEmpty) {
  const BadIndexCase cases[] = {
      {"not an index", std::string(5000, 'x')},
      {"short", "QBT"},
      {"empty", ""},
  };
  for (const BadIndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestTempDir();
    const std::string file = dir + "BAD.I01";
    WriteFileBytes(file, c.content);
    Settings().pickInFile = file;
    // pickLastFile is cleared, so this file is read rather than taken as already loaded.
    Settings().pickLastFile.clear();
    ListHost host;
    SendMessageA(host.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale"));
    host.Folder(dir);
    DLFILLLIST();
    EXPECT_TRUE(host.Items().empty());
    // Even a failed read records the file, so the same fill is not tried again.
    EXPECT_EQ(Settings().pickLastFile, file) << "not tried again";
    EXPECT_EQ(ReadFileBytes(file), c.content) << "the picker only reads";
  }
  Settings().pickInFile = TestTempDir() + "MISSING.I01";
  ListHost host;
  // This host is given no folder. Only the index path matters here.
  DLFILLLIST();
  EXPECT_TRUE(host.Items().empty());
  EXPECT_FALSE(FileExists(Settings().pickInFile)) << "no index is made for a missing file";
}

TEST_F(IndexFill, DamageInsideEndsTheWalkQuietly) {
  const std::string dir = TestTempDir();
  const std::string index = MakeIndex(dir + "DMG.I01", NumberedKeys(2000));
  std::string bytes = ReadFileBytes(index);
  const size_t page = 4096;
  // The file must be longer than six 4096-byte pages, so byte 3 × 4096 + 100 = 12,388 lies inside
  // it.
  ASSERT_GT(bytes.size(), 6 * page);
  bytes[3 * page + 100] ^= 0x5A;  // inside the third leaf
  WriteFileBytes(index, bytes);
  Settings().pickInFile = index;
  ListHost host;
  host.Folder(dir);
  DLFILLLIST();
  const size_t listed = host.Names().size();
  // Fewer than 2000 keys are listed, and the list holds exactly the names read before the damage.
  EXPECT_LT(listed, 2000u) << "the walk stops at the damage";
  EXPECT_EQ(host.Items().size(), listed);
  EXPECT_EQ(ReadFileBytes(index), bytes) << "the picker only reads";
}

}  // namespace
