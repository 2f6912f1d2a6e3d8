// Choosing a database, and members of a library, as the menu commands do:
// what the picker lists and offers, and the settings left after each use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "base/vttext.h"
#include "btree/qbt.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

void StartCom() {
  static const bool started = SUCCEEDED(CoInitialize(nullptr));
  (void)started;
}

std::vector<std::string> FilterTexts() {
  std::vector<std::string> out;
  HWND box = Session().filterBox;
  const int n = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    SendMessageA(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCom();
    ClearSettings();
    saved_texts_ = UiText();
    UiText().assign(31, std::string());
    UiText()[5] = "ABC";
    UiText()[25] = "Databases|";
    saved_main_ = App().main_window;
    App().main_window = owner_.window;
    folder_ = TestTempDir();
  }
  void TearDown() override {
    // Every use leaves the per-use settings empty, so that a plain file
    // selection afterwards lists folders again.
    EXPECT_EQ("", Settings().pickInFile);
    EXPECT_EQ("", Settings().pickLastFile);
    EXPECT_TRUE(IsWindowEnabled(owner_.window));
    App().main_window = saved_main_;
    UiText() = saved_texts_;
    ClearSettings();
  }
  OwnerWindow owner_;
  std::string folder_;
  std::vector<std::string> saved_texts_;
  HWND saved_main_ = nullptr;
};

TEST_F(Selection, DatabasePickerHidesBackupsAndReturnsTheChoice) {
  MakeFiles(folder_, {"ABC001.B01", "ABC001.BAK", "ABC002.B17", "ABC003.BAT", "ABC004.BAS",
                      "ABC005.I01", "XYZ001.B01"});
  PickerRequest r;
  r.mask = folder_ + "ABC*.B*";
  r.buttons = "Cancel|Open";
  std::vector<std::string> listed;
  RunSteps([&] { DatabaseFileSelection(r); },
           {[&] { listed = ListTexts(); }, [] { SelectItems({1}); }, [] { PressButton(2); }});
  EXPECT_EQ((std::vector<std::string>{"abc001.b01", "abc002.b17"}), listed);
  EXPECT_EQ(2, r.choice);
  EXPECT_EQ(0, lstrcmpiA((folder_ + "ABC002.B17").c_str(), r.path.c_str())) << r.path;
}

TEST_F(Selection, MemberPickerListsTheKeysAndOffersTheSet) {
  MakeFiles(folder_, {"abc002.b01", "abc001.b01", "abc003.b01", "abc001.b02", ".abc004.b01"});
  SetFileAttributesA((folder_ + "abc003.b01").c_str(), FILE_ATTRIBUTE_READONLY);
  int32_t h = 0, status = 0;
  ASSERT_EQ(0, qBtOpen(folder_ + "abc001.i01", 12, h, status));
  for (const char* key : {"GAMMA", "ALPHA", "BETA"}) {
    const int32_t value = 22;
    ASSERT_EQ(0, qBtInsert(h, key, value, status));
  }
  ASSERT_EQ(0, qBtClose(h));
  PickerRequest r;
  r.path = folder_ + "abc001.b01";
  r.title = "Members of ";
  r.buttons = "Cancel|Extract";
  r.listLabel = "Members";
  r.filterLabel = "Show";
  std::vector<std::string> filters, keys;
  RunSteps([&] { MemberSelection(r); }, {[&] {
                                           filters = FilterTexts();
                                           keys = ListTexts();
                                         },
                                         [] {
                                           SelectItems({0, 2});
                                         },
                                         [] { PressButton(2); }});
  SetFileAttributesA((folder_ + "abc003.b01").c_str(), FILE_ATTRIBUTE_NORMAL);
  // Each file of the set is a filter of its own, named after itself.
  EXPECT_EQ((std::vector<std::string>{" ABC001.B01", " ABC002.B01"}), filters);
  ASSERT_EQ(3u, keys.size());
  EXPECT_EQ("ALPHA", keys[0].substr(0, 5));
  EXPECT_EQ(2, r.choice);
  // The member picker starts in the current folder: the folder a member is
  // extracted to or updated from.
  char here[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof here, here);
  std::string folder = here;
  if (folder.back() != '\\') folder += '\\';
  EXPECT_EQ(folder + "ALPHA|" + folder + "GAMMA|", r.path) << "the keys, each followed by a bar";
}

}  // namespace
