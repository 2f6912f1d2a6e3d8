// The folder tree's model: lazy loading in file-system and namespace mode,
// which folders are listed and in what order, identifier lists, display
// paths, and that every record and list the tree held is freed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foldertree/ftinternal.h"
#include "foldertree/ftpure.h"
#include "tests/foldertree/fthost.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

constexpr int kId = 31;

// Labels of parent's direct children in tree order; a null parent gives the top level.
std::vector<std::string> Labels(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM item : ChildItems(tree, parent)) out.push_back(LabelOf(tree, item));
  return out;
}

// Record paths of parent's direct children, with "<no record>" for any item whose record cannot be
// read.
std::vector<std::string> Paths(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM item : ChildItems(tree, parent)) out.push_back(RecordPath(tree, item));
  return out;
}

// Total number of items inserted in the tree, expanded or not.
int ItemCount(HWND tree) { return static_cast<int>(SendMessageA(tree, TVM_GETCOUNT, 0, 0)); }

// A plain tree view expansion; the tests rely on it to make the control read a folder's
// subfolders.
void Expand(HWND tree, HTREEITEM item) {
  SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

class FolderTreeModel : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = &OpenHost();
    scratch_ = TestTempDir();
    // Made with an empty starting path; each test roots it where it needs.
    control_ = FolderTreeCreate(host_->window, "", 10, 10, 380, 300, kId);
    tree_ = InnerTree(control_);
    PumpMessages();
  }
  // Closing the host destroys its window, and with it the control as its child.
  void TearDown() override { CloseHost(); }

  // Roots the tree at a folder below the scratch folder.
  std::string RootAt(const std::string& name) {
    const std::string folder = MakeFolder(scratch_ + name);
    // Nonzero means the control accepted the root. The folder is made first because the control
    // refuses a missing path, as EveryRecordAndListIsFreed checks.
    EXPECT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, folder)) << folder;
    return folder;
  }

  Host* host_ = nullptr;
  std::string scratch_;
  HWND control_ = nullptr;
  HWND tree_ = nullptr;
};

TEST_F(FolderTreeModel, SubFoldersAreReadAtTheFirstExpansionOnly) {
  const std::string root = scratch_ + "lazy\\";
  MakeFolder(root + "deep\\inner\\innermost");
  MakeFolder(root + "flat");
  RootAt("lazy");
  const HTREEITEM top = RootItem(tree_);
  ASSERT_TRUE(top);
  // Nothing below the root yet, but it offers to open.
  EXPECT_TRUE(ChildItems(tree_, top).empty());
  // The root declares one child for its button while only the root item itself exists.
  EXPECT_EQ(1, ChildCountOf(tree_, top));
  EXPECT_EQ(1, ItemCount(tree_));

  // wparam 1 expands the root, and the call returns 1.
  ASSERT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 1, 0));
  EXPECT_EQ((std::vector<std::string>{"deep", "flat"}), Labels(tree_, top));
  EXPECT_EQ((std::vector<std::string>{root + "deep\\", root + "flat\\"}), Paths(tree_, top));
  const HTREEITEM deep = ChildLabelled(tree_, top, "deep");
  EXPECT_TRUE(ChildItems(tree_, deep).empty());
  // 3 items: the root and its two children; inner is inserted only once deep is expanded, which
  // makes 4.
  EXPECT_EQ(3, ItemCount(tree_));

  Expand(tree_, deep);
  EXPECT_EQ((std::vector<std::string>{"inner"}), Labels(tree_, deep));
  EXPECT_EQ(4, ItemCount(tree_));

  // Read once: a folder made afterwards shows only once the root is set again.
  MakeFolder(root + "later");
  SendMessageA(control_, FTM_EXPANDROOT, 0, 0);
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  EXPECT_EQ((std::vector<std::string>{"deep", "flat"}), Labels(tree_, top));
  // Setting the root again replaces the items, so the root item is fetched anew rather than
  // reusing top.
  RootAt("lazy");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  EXPECT_EQ((std::vector<std::string>{"deep", "flat", "later"}), Labels(tree_, RootItem(tree_)));
}

TEST_F(FolderTreeModel, DotFoldersAndFilesAreLeftOutHiddenFoldersKept) {
  const std::string root = scratch_ + "kinds\\";
  MakeFolder(root + ".dotted");
  MakeFolder(root + "..twice");
  MakeFolder(root + "hidden");
  MakeFolder(root + "system");
  MakeFolder(root + "plain");
  MakeFile(root + "file.txt");
  MakeFile(root + "noext");
  ASSERT_TRUE(SetFileAttributesA((root + "hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((root + "system").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // Checked because the test depends on the attribute having been set.
  ASSERT_TRUE(GetFileAttributesA((root + "hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  RootAt("kinds");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  // Of the seven entries, only the three folders whose names do not start with a dot remain, in
  // order, hidden and system included; both files are gone.
  EXPECT_EQ((std::vector<std::string>{root + "hidden\\", root + "plain\\", root + "system\\"}),
            Paths(tree_, RootItem(tree_)));
}

TEST_F(FolderTreeModel, TheExpandButtonGoesWhenAFolderHoldsNoSubFolder) {
  const std::string root = scratch_ + "buttons\\";
  MakeFolder(root + "files only");
  MakeFile(root + "files only\\a.txt");
  MakeFile(root + "files only\\b.dat");
  MakeFolder(root + "empty");
  MakeFolder(root + "dots only\\.hidden");
  MakeFolder(root + "with one\\child");
  RootAt("buttons");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  const struct {
    const char* label;
    int children_after;
  } cases[] = {{"files only", 0}, {"empty", 0}, {"dots only", 0}, {"with one", 1}};
  for (const auto& c : cases) {
    const HTREEITEM item = ChildLabelled(tree_, RootItem(tree_), c.label);
    ASSERT_TRUE(item) << c.label;
    // Before its first expansion every folder offers to open.
    EXPECT_EQ(1, ChildCountOf(tree_, item)) << c.label;
    Expand(tree_, item);
    EXPECT_EQ(c.children_after, ChildCountOf(tree_, item)) << c.label;
    EXPECT_EQ(static_cast<size_t>(c.children_after), ChildItems(tree_, item).size()) << c.label;
  }
}

TEST_F(FolderTreeModel, SubFoldersSortByTheirWholePaths) {
  const std::string root = scratch_ + "order\\";
  const char* names[] = {"gamma",   "_under", "Alpha", "beta", "Zeta", "alphabet",
                         "delta 2", "delta",  "0zero", "a",    "A1"};
  for (const char* name : names) MakeFolder(root + name);
  RootAt("order");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  std::vector<std::string> want;
  for (const char* name : names) want.push_back(root + name + "\\");
  // SortPathKeys is the model's own order; sorting the expected whole paths with it checks that
  // the tree lists items in that order.
  SortPathKeys(want);
  EXPECT_EQ(want, Paths(tree_, RootItem(tree_)));
  // Spelled out: letters compare without case, "\" after the letters, "_"
  // after "Z".
  EXPECT_EQ((std::vector<std::string>{"0zero", "A1", "alphabet", "Alpha", "a", "beta", "delta 2",
                                      "delta", "gamma", "Zeta", "_under"}),
            Labels(tree_, RootItem(tree_)));
}

TEST_F(FolderTreeModel, FoldersWhosePathWouldNotFitARecordAreLeftOut) {
  // A root whose path leaves room for short names only.
  const size_t base = scratch_.size();
  // Keeps kFolderPathMax - base - 12 above 20, so the unsigned subtraction for the long name
  // cannot wrap.
  ASSERT_LT(base + 12, kFolderPathMax - 20);
  const std::string long_name(kFolderPathMax - base - 12, 'L');
  const std::string root = MakeFolder(scratch_ + long_name);
  // root has the scratch folder, the long name and a backslash, which is kFolderPathMax - 11
  // characters, so room is 10. Ten letters plus a trailing backslash bring the child's record path
  // to exactly kFolderPathMax, as the last check expects.
  const size_t room = kFolderPathMax - root.size() - 1;  // longest name that fits
  const std::string fits(room, 'f');
  const std::string too_long(room + 1, 't');
  MakeFolder(root + fits);
  MakeFolder(root + too_long);
  MakeFolder(root + "s");
  // Checked after the folders are made, because MakeFolder ignores errors.
  if (GetFileAttributesA((root + too_long).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system does not keep folders with such long paths";
  }
  ASSERT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, root));
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  // The eleven-letter folder is left out, while the one-letter "s" folder is kept after the
  // ten-letter one.
  EXPECT_EQ((std::vector<std::string>{root + fits + "\\", root + "s\\"}),
            Paths(tree_, RootItem(tree_)));
  EXPECT_EQ(kFolderPathMax, RecordPath(tree_, ChildItems(tree_, RootItem(tree_))[0]).size());
}

TEST_F(FolderTreeModel, NamespaceItemsCarryTheirIdentifierLists) {
  // CSIDL_DRIVES roots the tree at the shell's drives folder, which puts the control in namespace
  // mode.
  ASSERT_TRUE(SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DRIVES, 0));
  const HTREEITEM computer = RootItem(tree_);
  const FolderItem* root = RecordOf(tree_, computer);
  ASSERT_TRUE(root && root->absolute);
  EXPECT_EQ(nullptr, root->child);
  // The drives folder has no file-system path, so the root's path is empty.
  EXPECT_EQ(0, root->path[0]);
  EXPECT_STRNE("", root->name);
  EXPECT_EQ(std::string(root->name), LabelOf(tree_, computer));
  EXPECT_TRUE(ChildItems(tree_, computer).empty());
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);

  bool found_c = false;
  for (HTREEITEM item : ChildItems(tree_, computer)) {
    const FolderItem* record = RecordOf(tree_, item);
    ASSERT_TRUE(record && record->absolute && record->child);
    EXPECT_EQ(item, record->item);
    EXPECT_EQ(tree_, record->tree);
    EXPECT_EQ(std::string(record->name), LabelOf(tree_, item));
    // An identifier list ends in a 2-byte zero terminator. The absolute list is therefore the
    // root's list without its terminator, followed by the child's list with its terminator.
    EXPECT_EQ(PidlSize(root->absolute) - 2 + PidlSize(record->child), PidlSize(record->absolute));
    EXPECT_EQ(PathFromPidl(record->absolute), std::string(record->path));
    found_c = found_c || std::string(record->path) == "C:\\";
  }
  EXPECT_TRUE(found_c);

  // Opening drive C: lists its folders through the shell.
  HTREEITEM drive_c = nullptr;
  for (HTREEITEM item : ChildItems(tree_, computer)) {
    if (RecordPath(tree_, item) == "C:\\") drive_c = item;
  }
  Expand(tree_, drive_c);
  EXPECT_TRUE(ChildLabelled(tree_, drive_c, "windows") || ChildLabelled(tree_, drive_c, "Windows"));
}

// The icons of namespace items are asked of the shell only when the tree
// first draws an item, and kept then: the same icons the shell gives.
TEST_F(FolderTreeModel, NamespaceIconsComeWhenFirstDrawn) {
  ASSERT_TRUE(SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DRIVES, 0));
  const HTREEITEM computer = RootItem(tree_);
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  const std::vector<HTREEITEM> drives = ChildItems(tree_, computer);
  ASSERT_FALSE(drives.empty());
  for (HTREEITEM item : drives) {
    // I_IMAGECALLBACK in the record means the shell has not been asked for the icon yet.
    EXPECT_EQ(I_IMAGECALLBACK, RecordOf(tree_, item)->image) << "not drawn yet";
  }
  // RDW_UPDATENOW paints before returning, so the icon requests made during drawing have been
  // answered when the records are read.
  RedrawWindow(tree_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  for (HTREEITEM item : drives) {
    const FolderItem* record = RecordOf(tree_, item);
    // With SHGFI_PIDL, SHGetFileInfoA takes an identifier list as its first argument, hence the
    // cast.
    const auto pidl = reinterpret_cast<LPCSTR>(record->absolute);
    SHFILEINFOA closed = {};
    SHFILEINFOA open = {};
    SHGetFileInfoA(pidl, 0, &closed, sizeof closed, SHGFI_SYSICONINDEX | SHGFI_PIDL);
    SHGetFileInfoA(pidl, 0, &open, sizeof open, SHGFI_SYSICONINDEX | SHGFI_OPENICON | SHGFI_PIDL);
    EXPECT_EQ(closed.iIcon, record->image) << record->name;
    EXPECT_EQ(open.iIcon, record->selected_image) << record->name;
    TVITEMA t = {};
    t.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    t.hItem = item;
    ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t)));
    EXPECT_EQ(closed.iIcon, t.iImage) << "the tree keeps them";
    EXPECT_EQ(open.iIcon, t.iSelectedImage);
  }
}

TEST_F(FolderTreeModel, DisplayPathsFollowTheShellsNamesDownFromTheDesktop) {
  const std::string folder = MakeFolder(scratch_ + "shown\\below");
  // The display path must end with the folder's own two names and start with the label of the
  // tree's top item; at least four parts are required.
  const std::string display = DisplayPathOf(folder);
  const std::vector<std::string> parts = SplitDisplayPath(display);
  ASSERT_GE(parts.size(), 4u) << display;
  EXPECT_EQ("below", parts.back());
  EXPECT_EQ("shown", parts[parts.size() - 2]);
  EXPECT_EQ(LabelOf(tree_, RootItem(tree_)), parts[0]);
  EXPECT_NE('\\', display.back());
}

TEST_F(FolderTreeModel, IdentifierListsJoinAndCompare) {
  LPITEMIDLIST drives = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)));
  LPITEMIDLIST windows = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_WINDOWS, &windows)));
  const FolderTreeHoldings before = FolderTreeHeld();
  // PidlAppend allocates a list that the tree counts as its own, hence one more held list.
  LPITEMIDLIST joined = PidlAppend(drives, windows);
  ASSERT_TRUE(joined);
  EXPECT_EQ(before.lists + 1, FolderTreeHeld().lists);
  // Joining keeps only one 2-byte terminator: lists of 20 and 30 bytes give 48.
  EXPECT_EQ(PidlSize(drives) + PidlSize(windows) - 2, PidlSize(joined));
  // With a null first list the result is a copy of the second.
  LPITEMIDLIST alone = PidlAppend(nullptr, windows);
  ASSERT_TRUE(alone);
  EXPECT_EQ(PidlSize(windows), PidlSize(alone));
  EXPECT_EQ(PathFromPidl(windows), PathFromPidl(alone));
  // Lists made by the tree are its own until it frees them.
  FreePidl(joined);
  FreePidl(alone);
  EXPECT_EQ(before.lists, FolderTreeHeld().lists);
  // The shell's own lists are freed with CoTaskMemFree, outside the tree's count.
  CoTaskMemFree(drives);
  CoTaskMemFree(windows);
  // Null inputs give empty strings.
  EXPECT_EQ("", PathFromPidl(nullptr));
  EXPECT_EQ("", DisplayNameOf(nullptr, nullptr));

  FolderItem a = {};
  FolderItem b = {};
  // A null record and a zeroed one compare as equal, and so do two zeroed ones.
  EXPECT_EQ(0, CompareFolderItems(0, reinterpret_cast<LPARAM>(&b), 0));
  EXPECT_EQ(0, CompareFolderItems(reinterpret_cast<LPARAM>(&a), reinterpret_cast<LPARAM>(&b), 0));
}

// Every record and identifier list the tree took is given back: at each
// step the records match the items, and after the control goes nothing is
// held any more.
TEST_F(FolderTreeModel, EveryRecordAndListIsFreed) {
  // The fixture's control is destroyed first, so the counts start from zero before a control with
  // a starting folder is made.
  DestroyWindow(control_);
  PumpMessages();
  ASSERT_EQ(0, FolderTreeHeld().records);
  ASSERT_EQ(0, FolderTreeHeld().lists);

  const std::string folder = MakeFolder(scratch_ + "counted\\a\\b");
  MakeFolder(scratch_ + "counted\\c");
  // Made with a starting folder, the control selects it, so items down to it are inserted.
  control_ = FolderTreeCreate(host_->window, folder, 10, 10, 380, 300, kId);
  tree_ = InnerTree(control_);
  PumpMessages();
  ASSERT_TRUE(SelectedItem(tree_));
  // Namespace mode: each item below the root holds two lists, the root one,
  // and the tree's state its own copy of the root list.
  FolderTreeHoldings held = FolderTreeHeld();
  EXPECT_EQ(ItemCount(tree_), held.records);
  // For example, 5 items give 4 below the root holding 8 lists; adding the root's list and the
  // state's copy makes 10.
  EXPECT_EQ(2 * (ItemCount(tree_) - 1) + 2, held.lists);

  RootAt("counted");
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  Expand(tree_, ChildLabelled(tree_, RootItem(tree_), "a"));
  held = FolderTreeHeld();
  // In file-system mode the root, a, c and a's child b make 4 items, each with a record, and no
  // identifier lists are held.
  EXPECT_EQ(4, ItemCount(tree_));
  EXPECT_EQ(4, held.records);
  EXPECT_EQ(0, held.lists);

  SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DRIVES, 0);
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  held = FolderTreeHeld();
  EXPECT_EQ(ItemCount(tree_), held.records);
  EXPECT_EQ(2 * (ItemCount(tree_) - 1) + 2, held.lists);

  // A failed re-rooting leaves the tree, and its lists, as they were.
  EXPECT_EQ(0, SendMessageA(control_, FTM_SETROOTFOLDER, 0x7ABC, 0));
  EXPECT_EQ(0, SendPathBuffer(control_, FTM_SETROOTPATH, folder + "missing"));
  EXPECT_EQ(held.records, FolderTreeHeld().records);
  EXPECT_EQ(held.lists, FolderTreeHeld().lists);

  SendMessageA(control_, FTM_SETROOTFOLDER, static_cast<WPARAM>(-1), 0);
  // With this wparam the counts match file-system mode: one record per item and no lists.
  EXPECT_EQ(ItemCount(tree_), FolderTreeHeld().records);
  EXPECT_EQ(0, FolderTreeHeld().lists);

  SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DESKTOP, 0);
  SendPathBuffer(control_, FTM_SELECTPATH, folder);
  EXPECT_GT(FolderTreeHeld().lists, 0);
  // FTM_CLEAR empties the tree, and every record goes with it.
  SendMessageA(control_, FTM_CLEAR, 0, 0);
  EXPECT_EQ(0, FolderTreeHeld().records);

  SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DESKTOP, 0);
  SendPathBuffer(control_, FTM_SELECTPATH, folder);
  ASSERT_GT(FolderTreeHeld().records, 0);
  // Closing the host destroys the control with its items still in it, and the counts must still
  // reach zero.
  CloseHost();
  EXPECT_EQ(0, FolderTreeHeld().records);
  EXPECT_EQ(0, FolderTreeHeld().lists);
  // A new host is opened so that host_ points at a live host again for the rest of the fixture.
  host_ = &OpenHost();
}

}  // namespace
