// The folder tree's control window: creation, the inner tree view, the
// private messages and their buffer rules, and the notifications to the
// owner, on a host window of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foldertree/ftpure.h"
#include "skin/vtui.h"
#include "tests/foldertree/fthost.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

// This is passed as the control id. The inner tree view takes the same id, and the owner's notices
// carry it.
constexpr int kId = 77;

// Every message that reaches DefWindowProcA for one window, seen by swapping
// the program's import slot of DefWindowProcA for the guard's lifetime.
using DefProc = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
// The asm name is the import slot with the leading underscore and @16 of 32-bit stdcall names.
extern "C" DefProc import_DefWindowProcA __asm__("__imp__DefWindowProcA@16");

struct DefaultProcessingSpy {
  // A function-local static holds the one spy in force. The constructor sets it and the destructor
  // clears it, so only one spy may exist at a time.
  static DefaultProcessingSpy*& Current() {
    static DefaultProcessingSpy* spy = nullptr;
    return spy;
  }
  // Only messages for the watched window are recorded. Every call is then passed on to the saved
  // DefWindowProcA, so default processing still happens.
  static LRESULT WINAPI Spy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DefaultProcessingSpy* spy = Current();
    if (spy && window == spy->window) spy->seen.push_back(message);
    return spy->original(window, message, wparam, lparam);
  }
  explicit DefaultProcessingSpy(HWND w) : window(w) {
    Current() = this;
    // The original is saved before patching, so Spy always has something to forward to.
    original = import_DefWindowProcA;
    Patch(Spy);
  }
  ~DefaultProcessingSpy() {
    // The slot is restored before Current is cleared.
    Patch(original);
    Current() = nullptr;
  }
  void Patch(DefProc to) {
    DWORD old = 0;
    // The import slot is not normally writable. It is made read-write for the one store, and then
    // its old protection is put back.
    VirtualProtect(&import_DefWindowProcA, sizeof to, PAGE_READWRITE, &old);
    import_DefWindowProcA = to;
    VirtualProtect(&import_DefWindowProcA, sizeof to, old, &old);
  }
  bool Saw(UINT message) const {
    for (UINT m : seen) {
      if (m == message) return true;
    }
    return false;
  }
  // Copying is deleted because a copy would restore the slot and clear Current a second time when
  // destroyed.
  DefaultProcessingSpy(const DefaultProcessingSpy&) = delete;
  DefaultProcessingSpy& operator=(const DefaultProcessingSpy&) = delete;
  HWND window;
  DefProc original = nullptr;
  std::vector<UINT> seen;
};

std::string DesktopName() {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return std::string();
  // A null item asks DisplayNameOf for the name of the desktop folder itself. On failure the
  // result is an empty string.
  std::string name = DisplayNameOf(desktop, nullptr);
  desktop->Release();
  return name;
}

std::string WindowsFolder() {
  // The buffer is zeroed, so a failed call yields an empty string.
  char buffer[MAX_PATH] = {};
  GetWindowsDirectoryA(buffer, MAX_PATH);
  return buffer;
}

class FolderTreeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a host window from OpenHost and a scratch folder for the folders it creates.
    host_ = &OpenHost();
    scratch_ = TestTempDir();
  }
  void TearDown() override { CloseHost(); }

  // A control with the Desktop root, after its start-up messages ran.
  HWND Create(const std::string& path = "", int id = kId) {
    // tree_ is null when creation fails. PumpMessages runs the messages the control posts at
    // start-up, such as FTN_CREATED.
    control_ = FolderTreeCreate(host_->window, path, 10, 10, 380, 300, id);
    tree_ = control_ ? InnerTree(control_) : nullptr;
    PumpMessages();
    return control_;
  }
  // Roots the control at a new scratch folder and selects the root.
  std::string RootAtScratch(const std::string& name) {
    // MakeFolder's result ends in a backslash. Selecting the root afterwards gives FTM_GETPATH a
    // path to answer with.
    const std::string folder = MakeFolder(scratch_ + name);
    EXPECT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, folder));
    SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(RootItem(tree_)));
    return folder;
  }

  Host* host_ = nullptr;
  std::string scratch_;
  HWND control_ = nullptr;
  HWND tree_ = nullptr;
};

TEST_F(FolderTreeWindow, TheControlHoldsOneTreeViewOfItsOwnIdFillingIt) {
  ASSERT_TRUE(Create());
  EXPECT_EQ("vtBff", ClassNameOf(control_));
  EXPECT_TRUE(GetWindowLongA(control_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const LONG style = GetWindowLongA(control_, GWL_STYLE);
  // Only these four style bits are checked. Any other bits may be set.
  EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP),
            style & (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP));
  const std::vector<HWND> children = ChildrenOf(control_);
  ASSERT_EQ(1u, children.size());
  EXPECT_EQ(tree_, children[0]);
  EXPECT_EQ(tree_, FolderTreeView());
  EXPECT_EQ(kId, GetDlgCtrlID(tree_));
  const LONG tree_style = GetWindowLongA(tree_, GWL_STYLE);
  const LONG wanted = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_TABSTOP;
  EXPECT_EQ(wanted, tree_style & wanted);

  RECT client = {};
  RECT inner = {};
  GetClientRect(control_, &client);
  GetWindowRect(tree_, &inner);
  // The screen rectangle is mapped into the control's client coordinates, treated as two POINTs,
  // so it can be compared with GetClientRect.
  MapWindowPoints(nullptr, control_, reinterpret_cast<POINT*>(&inner), 2);
  EXPECT_TRUE(EqualRect(&client, &inner));

  // Sizing the control sizes the tree view with it.
  MoveWindow(control_, 10, 10, 300, 200, TRUE);
  GetClientRect(control_, &client);
  GetWindowRect(tree_, &inner);
  MapWindowPoints(nullptr, control_, reinterpret_cast<POINT*>(&inner), 2);
  EXPECT_TRUE(EqualRect(&client, &inner));

  // The focus goes on to the tree view.
  SetFocus(control_);
  EXPECT_EQ(tree_, GetFocus());
}

TEST_F(FolderTreeWindow, TheTreeDrawsOnWhiteInTheSkinFontAndTextColour) {
  ASSERT_TRUE(Create());
  EXPECT_EQ(0xFFFFFFu, static_cast<COLORREF>(SendMessageA(tree_, TVM_GETBKCOLOR, 0, 0)));
  // The text and line colours are the skin colour passed through TreeInkColour, which never yields
  // pure white. The check just below confirms this.
  const COLORREF ink = TreeInkColour(VTGETSYSCOLOR(101));
  EXPECT_NE(0xFFFFFFu, ink);
  EXPECT_EQ(ink, static_cast<COLORREF>(SendMessageA(tree_, TVM_GETTEXTCOLOR, 0, 0)));
  EXPECT_EQ(ink, static_cast<COLORREF>(SendMessageA(tree_, TVM_GETLINECOLOR, 0, 0)));
  EXPECT_EQ(reinterpret_cast<LRESULT>(VTDEFAULTFONT()), SendMessageA(tree_, WM_GETFONT, 0, 0));
  EXPECT_NE(0, SendMessageA(tree_, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  // The inner tree view carries state of its own that the control can look up.
  EXPECT_NE(nullptr, FolderTreeStateOf(tree_));
}

TEST_F(FolderTreeWindow, CreationIsReportedOnceByAPostedNotice) {
  control_ = FolderTreeCreate(host_->window, "", 10, 10, 380, 300, kId);
  ASSERT_TRUE(control_);
  // Posted: not there before the host's queue runs.
  EXPECT_EQ(0, CountNotes(FTN_CREATED));
  PumpMessages();
  ASSERT_EQ(1, CountNotes(FTN_CREATED));
  // notes[0] is the creation notice. Its lparam carries the control's handle, not the tree's.
  EXPECT_EQ(kId, host_->notes[0].id);
  EXPECT_EQ(reinterpret_cast<LPARAM>(control_), host_->notes[0].lparam);
  EXPECT_EQ(0, CountNotes(FTN_SELCHANGED));
}

TEST_F(FolderTreeWindow, TheDefaultRootIsTheDesktopExpandedOnceWithNothingSelected) {
  ASSERT_TRUE(Create());
  PumpFor(50);
  const std::vector<HTREEITEM> top = ChildItems(tree_, nullptr);
  ASSERT_EQ(1u, top.size());
  const HTREEITEM desktop = top[0];
  EXPECT_EQ(DesktopName(), LabelOf(tree_, desktop));
  EXPECT_TRUE(IsExpanded(tree_, desktop));
  const std::vector<HTREEITEM> children = ChildItems(tree_, desktop);
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(nullptr, SelectedItem(tree_));
  // With nothing selected there is no path, so its length is 0.
  EXPECT_EQ(0, SendMessageA(control_, FTM_GETPATHLEN, 0, 0));

  // In the shell's own order.
  IShellFolder* folder = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetDesktopFolder(&folder)));
  for (size_t i = 1; i < children.size(); ++i) {
    // Each adjacent pair is compared with the desktop folder as the third argument, and the result
    // must be at most 0, that is, in non-descending order.
    EXPECT_LE(CompareFolderItems(reinterpret_cast<LPARAM>(RecordOf(tree_, children[i - 1])),
                                 reinterpret_cast<LPARAM>(RecordOf(tree_, children[i])),
                                 reinterpret_cast<LPARAM>(folder)),
              0)
        << LabelOf(tree_, children[i - 1]) << " / " << LabelOf(tree_, children[i]);
  }
  folder->Release();

  // Collapsing and opening again reads nothing anew.
  EXPECT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 0, 0));
  EXPECT_FALSE(IsExpanded(tree_, desktop));
  EXPECT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 1, 0));
  EXPECT_TRUE(IsExpanded(tree_, desktop));
  // The same item handles after re-opening show that the children were not rebuilt.
  EXPECT_EQ(children, ChildItems(tree_, desktop));
  EXPECT_EQ(0, CountNotes(FTN_SELCHANGED));
}

TEST_F(FolderTreeWindow, AVirtualFolderHasNoPath) {
  ASSERT_TRUE(Create());
  HTREEITEM virtual_folder = nullptr;
  for (HTREEITEM item : ChildItems(tree_, RootItem(tree_))) {
    // An item whose record has an empty path stands for a folder with no file-system path.
    if (RecordPath(tree_, item).empty()) virtual_folder = item;
  }
  ASSERT_TRUE(virtual_folder) << "the Desktop shows no folder without a path";
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(virtual_folder));
  EXPECT_EQ(0, SendMessageA(control_, FTM_GETPATHLEN, 0, 0));
  char buffer[8] = {};
  // Even with room in the buffer, an item with no path copies nothing.
  EXPECT_EQ(0,
            SendMessageA(control_, FTM_GETPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer)));
}

struct InitialPathCase {
  const char* what;
  std::string path;
  bool selected;
};

TEST_F(FolderTreeWindow, CreatingWithAnExistingFolderSelectsItWithoutASelectionNotice) {
  const std::string folder = MakeFolder(scratch_ + "start here\\inner");
  // bare is the folder without its trailing backslash.
  const std::string bare = folder.substr(0, folder.size() - 1);
  MakeFile(folder + "file.txt");
  const InitialPathCase cases[] = {
      {"folder", bare, true},
      {"folder with its backslash", folder, true},
      {"folder between blanks", "  " + bare + "  ", true},
      {"a file", folder + "file.txt", false},
      {"a missing folder", folder + "missing", false},
      {"a doubled backslash", scratch_ + "start here\\\\inner", false},
  };
  for (const InitialPathCase& c : cases) {
    // Each case starts on a fresh host, so the notice counts below cover only this case's control.
    OpenHost();
    host_ = &CurrentHost();
    ASSERT_TRUE(Create(c.path)) << c.what;
    if (c.selected) {
      // The paths are compared with SamePath rather than with ==.
      EXPECT_TRUE(SamePath(bare, SelectedPath(control_)))
          << c.what << ": " << SelectedPath(control_);
      EXPECT_EQ("inner", LabelOf(tree_, SelectedItem(tree_))) << c.what;
    } else {
      EXPECT_EQ(nullptr, SelectedItem(tree_)) << c.what;
      EXPECT_EQ(0, SendMessageA(control_, FTM_GETPATHLEN, 0, 0)) << c.what;
    }
    PumpFor(50);
    // Selecting at creation posts no FTN_SELCHANGED. FTN_CREATED is still posted exactly once.
    EXPECT_EQ(1, CountNotes(FTN_CREATED)) << c.what;
    EXPECT_EQ(0, CountNotes(FTN_SELCHANGED)) << c.what;
  }
}

struct MessageCase {
  const char* what;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result;
};

TEST_F(FolderTreeWindow, WithoutATreeViewOnlyClearAndRedrawAnswer) {
  const std::string folder = MakeFolder(scratch_ + "some");
  // Control id 0: the control window exists but holds no tree view.
  ASSERT_TRUE(Create("", 0));
  EXPECT_TRUE(ChildrenOf(control_).empty());
  EXPECT_EQ(nullptr, tree_);
  char buffer[32] = {};
  const auto text = reinterpret_cast<LPARAM>(folder.c_str());
  const MessageCase cases[] = {
      {"clear", FTM_CLEAR, 0, 0, 1},
      {"redraw", FTM_REDRAW, 0, 0, 1},
      {"set root path", FTM_SETROOTPATH, folder.size(), text, 0},
      {"set root folder", FTM_SETROOTFOLDER, 0, 0, 0},
      {"select path", FTM_SELECTPATH, folder.size(), text, 0},
      {"get path", FTM_GETPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer), 0},
      {"get path length", FTM_GETPATHLEN, 0, 0, 0},
      {"expand root", FTM_EXPANDROOT, 1, 0, 0},
      {"background colour", FTM_SETBKCOLOR, 0, RGB(1, 2, 3), 0},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(c.result, SendMessageA(control_, c.message, c.wparam, c.lparam)) << c.what;
  }
  EXPECT_TRUE(ChildrenOf(control_).empty());
  PumpMessages();
  // The creation notice is posted even when there is no tree view.
  EXPECT_EQ(1, CountNotes(FTN_CREATED));
}

TEST_F(FolderTreeWindow, TheWholePrivateRangeIsAnsweredByTheControlAlone) {
  ASSERT_TRUE(Create());
  DefaultProcessingSpy spy(control_);
  // Messages inside the private range that the control does not act on still answer 0, and none
  // reaches DefWindowProcA.
  const UINT kept[] = {FTM_SETBKCOLOR + 1, 0x800, 0xA00, 0xBD0};
  for (UINT message : kept) {
    EXPECT_EQ(0, SendMessageA(control_, message, 1, 1)) << message;
    EXPECT_FALSE(spy.Saw(message)) << message;
  }
  SendMessageA(control_, FTM_GETPATHLEN, 0, 0);
  EXPECT_FALSE(spy.Saw(FTM_GETPATHLEN));
  // Just past the range: default processing.
  SendMessageA(control_, 0xBD1, 0, 0);
  EXPECT_TRUE(spy.Saw(0xBD1));
  SendMessageA(control_, FTM_CLEAR - 1, 0, 0);
  EXPECT_TRUE(spy.Saw(FTM_CLEAR - 1));
}

TEST_F(FolderTreeWindow, GetPathCopiesWhatFitsAndWritesNoTerminator) {
  ASSERT_TRUE(Create());
  // The Windows folder as a root: "C:\windows\", 11 characters.
  const std::string root = WindowsFolder() + "\\";
  // The root is set without a trailing backslash. The control then reports it with exactly one.
  ASSERT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, WindowsFolder()));
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(RootItem(tree_)));
  const auto length = static_cast<int>(root.size());
  EXPECT_EQ(length, SendMessageA(control_, FTM_GETPATHLEN, 0, 0));
  struct Case {
    const char* what;
    WPARAM room;
    bool buffer;
    LRESULT result;
    std::string text;
  };
  // The filler is 4 characters longer than the path. Bytes past what was copied stay '#', so a
  // written terminator would show.
  const std::string filler(length + 4, '#');
  const Case cases[] = {
      {"three characters", 3, true, 3, root.substr(0, 3) + filler.substr(3)},
      {"room for all", static_cast<WPARAM>(length), true, length, root + filler.substr(length)},
      {"more room than needed", 200, true, length, root + filler.substr(length)},
      {"no room", 0, true, 0, filler},
      {"negative room", static_cast<WPARAM>(-4), true, 0, filler},
      {"no buffer", 10, false, 0, filler},
  };
  for (const Case& c : cases) {
    std::string buffer = filler;
    // The string is extended to 201 bytes, so a room of 200 cannot reach past it.
    buffer.resize(200 + 1, '#');
    // An lparam of 0 stands for no buffer, which is refused with 0.
    const LPARAM at = c.buffer ? reinterpret_cast<LPARAM>(buffer.data()) : 0;
    EXPECT_EQ(c.result, SendMessageA(control_, FTM_GETPATH, c.room, at)) << c.what;
    EXPECT_EQ(c.text, buffer.substr(0, filler.size())) << c.what;
  }
}

struct RootPathCase {
  const char* what;
  std::string bytes;
  bool rooted;  // false: 0 and the tree as it was
};

TEST_F(FolderTreeWindow, SetRootPathReadsItsBufferAndRefusesWhatIsNoFolder) {
  ASSERT_TRUE(Create());
  const std::string folder = MakeFolder(scratch_ + "rooted");
  const std::string bare = folder.substr(0, folder.size() - 1);
  MakeFile(folder + "file.dat");
  const RootPathCase cases[] = {
      {"blanks, no backslash, NULs", "  " + bare + std::string("\0\0\0\0", 4), true},
      {"several backslashes", bare + "\\\\\\", true},
      {"exactly one backslash", folder, true},
      {"a file", folder + "file.dat", false},
      {"a missing folder", folder + "nothing", false},
  };
  for (const RootPathCase& c : cases) {
    // Each case starts from a Desktop root, so a refused path can be checked against it.
    ASSERT_TRUE(SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DESKTOP, 0)) << c.what;
    PumpMessages();
    const HTREEITEM before = RootItem(tree_);
    const LRESULT result = SendPathBuffer(control_, FTM_SETROOTPATH, c.bytes);
    if (c.rooted) {
      ASSERT_NE(0, result) << c.what;
      const std::vector<HTREEITEM> top = ChildItems(tree_, nullptr);
      ASSERT_EQ(1u, top.size()) << c.what;
      // A successful FTM_SETROOTPATH answers with the handle of the new root item.
      EXPECT_EQ(reinterpret_cast<LRESULT>(top[0]), result) << c.what;
      // Whatever mix of blanks, NULs and backslashes was sent, the stored path ends in exactly one
      // backslash.
      EXPECT_EQ(folder, RecordPath(tree_, top[0])) << c.what;
      EXPECT_EQ("rooted", LabelOf(tree_, top[0])) << c.what;
      // No expansion asked for.
      PumpMessages();
      EXPECT_FALSE(IsExpanded(tree_, top[0])) << c.what;
    } else {
      EXPECT_EQ(0, result) << c.what;
      EXPECT_EQ(before, RootItem(tree_)) << c.what;
      EXPECT_EQ(DesktopName(), LabelOf(tree_, RootItem(tree_))) << c.what;
    }
  }
  // A negative count and a null buffer are both refused, and the tree keeps its Desktop root.
  EXPECT_EQ(0, SendMessageA(control_, FTM_SETROOTPATH, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(folder.c_str())));
  EXPECT_EQ(0, SendMessageA(control_, FTM_SETROOTPATH, folder.size(), 0));
  EXPECT_EQ(DesktopName(), LabelOf(tree_, RootItem(tree_)));
}

void ExpectDriveList(HWND tree, LRESULT result) {
  // The result must be the last top-level item. Each path must be a three-character "X:\" with
  // letters strictly rising; previous starts at 0 so the first letter passes the check. Each drive
  // must be of a listed type and not expanded, and nothing may be selected.
  const std::vector<HTREEITEM> top = ChildItems(tree, nullptr);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(reinterpret_cast<LRESULT>(top.back()), result);
  char previous = 0;
  for (HTREEITEM item : top) {
    const std::string path = RecordPath(tree, item);
    ASSERT_EQ(3u, path.size()) << path;
    EXPECT_EQ(":\\", path.substr(1)) << path;
    EXPECT_GT(path[0], previous) << path;
    previous = path[0];
    EXPECT_TRUE(IsListedDriveType(GetDriveTypeA(path.c_str()))) << path;
    EXPECT_FALSE(IsExpanded(tree, item)) << path;
  }
  // Every listed drive from A to Z must also appear in the tree.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = DriveRootOf(letter);
    if (!IsListedDriveType(GetDriveTypeA(root.c_str()))) continue;
    bool shown = false;
    for (HTREEITEM item : top) shown = shown || RecordPath(tree, item) == root;
    EXPECT_TRUE(shown) << root;
  }
  EXPECT_EQ(nullptr, SelectedItem(tree));
}

TEST_F(FolderTreeWindow, AnEmptyRootPathListsTheDrives) {
  ASSERT_TRUE(Create());
  const std::pair<const char*, std::string> cases[] = {
      {"empty buffer", ""},
      {"blanks only", "    "},
      {"NULs only", std::string("\0\0\0", 3)},
  };
  for (const auto& c : cases) {
    // The Desktop root is set again each time, so every case starts from the same tree.
    SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DESKTOP, 0);
    const LRESULT result = SendPathBuffer(control_, FTM_SETROOTPATH, c.second);
    // The trace labels failures raised inside ExpectDriveList with the case name.
    SCOPED_TRACE(c.first);
    ExpectDriveList(tree_, result);
    // No single root: expanding the root does nothing, and answers 1.
    EXPECT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 1, 0));
    PumpMessages();
    for (HTREEITEM item : ChildItems(tree_, nullptr)) EXPECT_FALSE(IsExpanded(tree_, item));
  }
}

TEST_F(FolderTreeWindow, SetRootFolderTakesSpecialFoldersAndTheDriveList) {
  ASSERT_TRUE(Create());
  const LRESULT windows = SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_WINDOWS, 0);
  ASSERT_NE(0, windows);
  EXPECT_EQ(reinterpret_cast<LRESULT>(RootItem(tree_)), windows);
  EXPECT_TRUE(SamePath(WindowsFolder(), RecordPath(tree_, RootItem(tree_))));
  // A special folder root has its absolute flag set and no child.
  EXPECT_TRUE(RecordOf(tree_, RootItem(tree_))->absolute);
  EXPECT_EQ(nullptr, RecordOf(tree_, RootItem(tree_))->child);

  // A folder number the shell does not know: 0, the tree as it was.
  EXPECT_EQ(0, SendMessageA(control_, FTM_SETROOTFOLDER, 0x7ABC, 0));
  EXPECT_EQ(windows, reinterpret_cast<LRESULT>(RootItem(tree_)));

  // A folder number of -1 lists the drives.
  ExpectDriveList(tree_, SendMessageA(control_, FTM_SETROOTFOLDER, static_cast<WPARAM>(-1), 0));

  const LRESULT desktop = SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_DESKTOP, 0);
  ASSERT_NE(0, desktop);
  EXPECT_EQ(DesktopName(), LabelOf(tree_, RootItem(tree_)));
  PumpMessages();
  // Setting the Desktop as root by number leaves it collapsed until FTM_EXPANDROOT asks for
  // expansion.
  EXPECT_FALSE(IsExpanded(tree_, RootItem(tree_)));
  EXPECT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 1, 0));
  EXPECT_TRUE(IsExpanded(tree_, RootItem(tree_)));
}

// In a narrow tree a folder deep down is scrolled to sideways, so that its
// label shows when it is selected.
TEST_F(FolderTreeWindow, ADeepSelectedFolderShowsItsLabel) {
  // The control is only 150 pixels wide, so a label five levels deep would start past the right
  // edge unless the tree scrolls sideways.
  control_ = FolderTreeCreate(host_->window, "", 10, 10, 150, 200, kId);
  tree_ = InnerTree(control_);
  PumpMessages();
  const std::string folder = MakeFolder(scratch_ + "alpha\\bravo\\charlie\\delta\\echo");
  const LRESULT item = SendPathBuffer(control_, FTM_SELECTPATH, folder);
  ASSERT_NE(0, item);
  PumpMessages();
  RECT label = {};
  const auto handle = reinterpret_cast<HTREEITEM>(item);
  // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT. TRUE asks for the
  // rectangle of the label text alone.
  std::memcpy(&label, &handle, sizeof handle);
  ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
  RECT client = {};
  GetClientRect(tree_, &client);
  EXPECT_GE(label.left, client.left);
  EXPECT_LE(label.right, client.right);
}

TEST_F(FolderTreeWindow, SelectPathWalksDisplayNamesFromTheDesktop) {
  ASSERT_TRUE(Create());
  const std::string& base = scratch_;
  const std::string folder = MakeFolder(base + "one\\two\\three");
  const std::string bare = folder.substr(0, folder.size() - 1);
  MakeFile(folder + "f.txt");

  const LRESULT item = SendPathBuffer(control_, FTM_SELECTPATH, bare);
  ASSERT_NE(0, item);
  EXPECT_EQ(reinterpret_cast<LRESULT>(SelectedItem(tree_)), item);
  EXPECT_EQ("three", LabelOf(tree_, SelectedItem(tree_)));
  EXPECT_TRUE(SamePath(bare, SelectedPath(control_)));

  // A parent collapsed on the way is opened again.
  const auto two = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, static_cast<LPARAM>(item)));
  const auto one = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(two)));
  // The root is selected first, so the selection is not inside the branch about to be collapsed.
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(RootItem(tree_)));
  SendMessageA(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(one));
  // The path is sent with its trailing backslash this time. It still finds the same item and opens
  // both collapsed parents on the way.
  EXPECT_EQ(item, SendPathBuffer(control_, FTM_SELECTPATH, folder));
  EXPECT_TRUE(IsExpanded(tree_, one));
  EXPECT_TRUE(IsExpanded(tree_, two));

  const std::pair<const char*, std::string> refused[] = {
      {"a doubled backslash", base + "one\\\\two"},
      {"a file", folder + "f.txt"},
      {"a missing folder", base + "one\\nothing"},
      {"empty", ""},
  };
  for (const auto& c : refused) {
    // Each refused path answers 0 and leaves the previous selection in place.
    EXPECT_EQ(0, SendPathBuffer(control_, FTM_SELECTPATH, c.second)) << c.first;
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(item), SelectedItem(tree_)) << c.first;
  }
  EXPECT_EQ(0, SendMessageA(control_, FTM_SELECTPATH, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(bare.c_str())));
  EXPECT_EQ(0, SendMessageA(control_, FTM_SELECTPATH, bare.size(), 0));
  PumpMessages();
  // Selections made through FTM_SELECTPATH never post FTN_SELCHANGED.
  EXPECT_EQ(0, CountNotes(FTN_SELCHANGED));
}

TEST_F(FolderTreeWindow, SelectPathFindsNothingOutsideADesktopRoot) {
  ASSERT_TRUE(Create());
  const std::string folder = MakeFolder(scratch_ + "a\\b");
  // Under a folder root, a drive list or a special folder root, FTM_SELECTPATH finds nothing, even
  // for a folder inside that root.
  ASSERT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, scratch_));
  EXPECT_EQ(0, SendPathBuffer(control_, FTM_SELECTPATH, folder));
  SendMessageA(control_, FTM_SETROOTFOLDER, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(0, SendPathBuffer(control_, FTM_SELECTPATH, folder));
  SendMessageA(control_, FTM_SETROOTFOLDER, CSIDL_WINDOWS, 0);
  EXPECT_EQ(0, SendPathBuffer(control_, FTM_SELECTPATH, WindowsFolder()));
  EXPECT_EQ(nullptr, SelectedItem(tree_));
}

TEST_F(FolderTreeWindow, ClearEmptiesTheTreeAndRedrawRepaintsTheTreeView) {
  ASSERT_TRUE(Create());
  RootAtScratch("cleared");
  ASSERT_GT(SendMessageA(control_, FTM_GETPATHLEN, 0, 0), 0);
  EXPECT_EQ(1, SendMessageA(control_, FTM_CLEAR, 0, 0));
  EXPECT_EQ(0, SendMessageA(tree_, TVM_GETCOUNT, 0, 0));
  EXPECT_EQ(0, SendMessageA(control_, FTM_GETPATHLEN, 0, 0));
  // Clearing releases every record the tree held.
  EXPECT_EQ(0, FolderTreeHeld().records);
  // FTM_EXPANDROOT still answers 1 on an empty tree.
  EXPECT_EQ(1, SendMessageA(control_, FTM_EXPANDROOT, 1, 0));

  // UpdateWindow empties both update regions, so the region FTM_REDRAW creates afterwards can be
  // seen.
  UpdateWindow(control_);
  UpdateWindow(tree_);
  ASSERT_FALSE(GetUpdateRect(tree_, nullptr, FALSE));
  EXPECT_EQ(1, SendMessageA(control_, FTM_REDRAW, 0, 0));
  EXPECT_TRUE(GetUpdateRect(tree_, nullptr, FALSE));
  EXPECT_TRUE(GetUpdateRect(control_, nullptr, FALSE));
}

TEST_F(FolderTreeWindow, SetBackgroundAnswersThePreviousColour) {
  ASSERT_TRUE(Create());
  const LONG style = GetWindowLongA(tree_, GWL_STYLE);
  // The background starts out white. Each call answers the colour it replaces.
  EXPECT_EQ(static_cast<LRESULT>(RGB(255, 255, 255)),
            SendMessageA(control_, FTM_SETBKCOLOR, 0, RGB(250, 240, 230)));
  EXPECT_EQ(static_cast<LRESULT>(RGB(250, 240, 230)),
            SendMessageA(control_, FTM_SETBKCOLOR, 0, RGB(255, 255, 255)));
  EXPECT_EQ(RGB(255, 255, 255), static_cast<COLORREF>(SendMessageA(tree_, TVM_GETBKCOLOR, 0, 0)));
  // Changing the background leaves the tree view's style bits untouched.
  EXPECT_EQ(style, GetWindowLongA(tree_, GWL_STYLE));
}

TEST_F(FolderTreeWindow, TheUsersSelectionsAreReported) {
  ASSERT_TRUE(Create());
  const std::string folder = MakeFolder(scratch_ + "picks");
  for (const char* name : {"first", "second", "third"}) MakeFolder(folder + name);
  ASSERT_TRUE(SendPathBuffer(control_, FTM_SETROOTPATH, folder));
  SendMessageA(control_, FTM_EXPANDROOT, 1, 0);
  const std::vector<HTREEITEM> items = ChildItems(tree_, RootItem(tree_));
  ASSERT_EQ(3u, items.size());
  // Notices from setting and expanding the root are cleared, so the counts below cover only the
  // selections made here.
  host_->notes.clear();

  // By program: no notice.
  SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[0]));
  PumpMessages();
  EXPECT_EQ(0, CountNotes(FTN_SELCHANGED));

  // By keyboard.
  SetFocus(tree_);
  PostKey(tree_, VK_DOWN);
  PumpFor(50);
  ASSERT_EQ(1, CountNotes(FTN_SELCHANGED));
  // Selection notices carry the tree view's handle in lparam, where FTN_CREATED carries the
  // control's.
  EXPECT_EQ(reinterpret_cast<LPARAM>(tree_), host_->notes.back().lparam);
  EXPECT_EQ(kId, host_->notes.back().id);
  EXPECT_EQ(items[1], SelectedItem(tree_));
  EXPECT_EQ(folder + "second\\", SelectedPath(control_));

  // By mouse.
  const RECT row = RowOf(tree_, items[2]);
  // The click lands at x 60, halfway down the third item's row.
  PostClick(tree_, 60, (row.top + row.bottom) / 2);
  PumpFor(50);
  EXPECT_EQ(2, CountNotes(FTN_SELCHANGED));
  EXPECT_EQ(items[2], SelectedItem(tree_));
  EXPECT_EQ(folder + "third\\", SelectedPath(control_));

  // A right click is passed on too.
  const LPARAM at = MAKELPARAM(60, (row.top + row.bottom) / 2);
  PostMessageA(tree_, WM_RBUTTONDOWN, MK_RBUTTON, at);
  PostMessageA(tree_, WM_RBUTTONUP, 0, at);
  PumpFor(50);
  ASSERT_EQ(1, CountNotes(FTN_RCLICK));
  EXPECT_EQ(reinterpret_cast<LPARAM>(tree_), host_->notes.back().lparam);
}

// Each control keeps its own tree view: a second control beside the first
// leaves the first answering for its own tree, while it is there and after
// it is gone.
TEST_F(FolderTreeWindow, TwoControlsAnswerEachForItsOwnTree) {
  ASSERT_TRUE(Create());
  const HWND first = control_;
  const HWND first_tree = tree_;
  const std::string one = RootAtScratch("first");
  // The second control takes id kId + 1 and gets a tree view of its own.
  ASSERT_TRUE(Create("", kId + 1));
  const std::string two = RootAtScratch("second");
  ASSERT_NE(first_tree, tree_);
  EXPECT_EQ(one, SelectedPath(first));
  EXPECT_EQ(two, SelectedPath(control_));
  // Once the second control is destroyed, the first still answers for its own tree.
  DestroyWindow(control_);
  EXPECT_EQ(one, SelectedPath(first));
  EXPECT_EQ(1, SendMessageA(first, FTM_CLEAR, 0, 0));
  EXPECT_EQ(0, SendMessageA(first_tree, TVM_GETCOUNT, 0, 0));
}

TEST_F(FolderTreeWindow, ARegisteredClassIsKeptForLaterControls) {
  ASSERT_TRUE(Create());
  DestroyWindow(control_);
  // With no control left there is no tree view to report. A new control then works with the class
  // registered earlier.
  EXPECT_EQ(nullptr, FolderTreeView());
  ASSERT_TRUE(Create());
  EXPECT_EQ(tree_, FolderTreeView());
  // A control without a parent window is not created.
  EXPECT_TRUE(FolderTreeCreate(nullptr, "", 0, 0, 10, 10, 5) == nullptr);
}

}  // namespace
