/*
 * A check that asserts almost nothing and only prints what it finds. It opens the host and makes a
 * scratch folder holding sub\inner. It creates the folder tree control rooted at that folder and
 * pumps messages before reading the tree. It prints the selected and display paths, three levels
 * of items with their record paths, child counts and expanded state, the notes the host collected,
 * the shell attributes of both folders, and what FolderTreeHeld reports before and after the
 * control is destroyed.
 */
#include "tests/foldertree/fthost.h"
#include "tests/gui/guitest.h"
#include "tests/testutil.h"
#include <cstdio>

TEST(Explore, Dump) {
  Host& host = OpenHost();
  std::string scratch = TestTempDir();
  MakeFolder(scratch + "sub\\inner");
  printf("scratch=%s\n", scratch.c_str());
  HWND control = FolderTreeCreate(host.window, scratch, 10, 10, 380, 300, 77);
  ASSERT_TRUE(control);
  HWND tree = InnerTree(control);
  printf("tree=%p view=%p\n", (void*)tree, (void*)FolderTreeView());
  PumpFor(300);
  printf("selected path=[%s]\n", SelectedPath(control).c_str());
  printf("display path=[%s]\n", DisplayPathOf(scratch).c_str());
  for (HTREEITEM r : ChildItems(tree, nullptr)) {
    printf("root [%s] path=[%s] cc=%d exp=%d\n", LabelOf(tree, r).c_str(), RecordPath(tree, r).c_str(), ChildCountOf(tree, r), IsExpanded(tree, r));
    for (HTREEITEM c : ChildItems(tree, r)) {
      printf("  [%s] path=[%s] cc=%d exp=%d\n", LabelOf(tree, c).c_str(), RecordPath(tree, c).c_str(), ChildCountOf(tree, c), IsExpanded(tree, c));
      for (HTREEITEM d : ChildItems(tree, c)) printf("    [%s] path=[%s] cc=%d\n", LabelOf(tree, d).c_str(), RecordPath(tree, d).c_str(), ChildCountOf(tree, d));
    }
  }
  for (auto& n : host.notes) printf("note id=%d code=%d\n", n.id, n.code);
  auto held = FolderTreeHeld();
  printf("held records=%d lists=%d count=%d\n", held.records, held.lists, (int)SendMessageA(tree, TVM_GETCOUNT, 0, 0));
  SHFILEINFOA info = {}; info.dwAttributes = SFGAO_HASSUBFOLDER | SFGAO_SHARE;
  SHGetFileInfoA((scratch + "sub\\").c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES);
  printf("attrs sub=%lx\n", info.dwAttributes);
  // Reset before the second query, since the first call wrote its result into the same field.
  info.dwAttributes = SFGAO_HASSUBFOLDER | SFGAO_SHARE;
  SHGetFileInfoA((scratch + "sub\\inner\\").c_str(), 0, &info, sizeof info, SHGFI_ATTRIBUTES);
  printf("attrs inner=%lx\n", info.dwAttributes);
  DestroyWindow(control);
  // Read again after DestroyWindow to show whether destroying the control gave back its records
  // and lists.
  held = FolderTreeHeld();
  printf("after destroy records=%d lists=%d\n", held.records, held.lists);
  CloseHost();
}
