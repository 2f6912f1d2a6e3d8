// The library commands of the menu on a library whose index must be made
// again: a box says so instead of a member picker with an empty list, and
// once the library is re-indexed the picker lists its members.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "base/errtext.h"
#include "base/vttext.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "jobs/dbjob.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

void StartCom() {
  static const bool started = SUCCEEDED(CoInitialize(nullptr));
  (void)started;
}

// Runs action once check holds, looking every 50 ms for about ten seconds.
void Once(const std::function<bool()>& check, const std::function<void()>& action,
          int tries = 200) {
  RunSoon(50, [check, action, tries] {
    if (check()) {
      action();
    } else if (tries > 0) {
      Once(check, action, tries - 1);
    }
  });
}

// The outcome of one command run. seen is set when any top-level window other than the owner turns
// up after the database was chosen. text joins the texts of that window's Static children, in
// child order.
struct Box {
  bool seen = false;
  std::string text;
};

// Each test gets a fresh temporary folder as its current directory, the test's owner window as the
// application's main window, and a recording job display. Every global that SetUp changes is put
// back in TearDown.
class LibraryCommandBox : public ::testing::Test {
 protected:
  // UiText is saved before it is replaced by 60 empty entries. Then the few entries that the box
  // checks rely on are set: " failed.", "Details: step " and ", code ". main_window is also saved
  // before it is pointed at the test window. lock_retry_pause_ms is set to 0 here, and TearDown
  // writes 300 back.
  void SetUp() override {
    StartCom();
    ClearSettings();
    saved_texts_ = UiText();
    UiText().assign(60, std::string());
    UiText()[5] = "ABC";
    UiText()[10] = "Cancel|Open";
    UiText()[12] = "Cancel|";
    UiText()[25] = "Databases|";
    UiText()[29] = " failed.";
    UiText()[35] = "Details: step ";
    UiText()[36] = ", code ";
    saved_main_ = App().main_window;
    App().main_window = owner_.window;
    folder_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(folder_);
    SetJobDisplay(&display_);
    InstalledJobSettings().lock_retry_pause_ms = 0;
  }
  // This undoes SetUp. Before the settings are cleared, it also checks that no command left a
  // pick-in-file name behind in Settings().
  void TearDown() override {
    InstalledJobSettings().lock_retry_pause_ms = 300;
    SetJobDisplay(nullptr);
    cwd_.reset();
    EXPECT_EQ("", Settings().pickInFile);
    App().main_window = saved_main_;
    UiText() = saved_texts_;
    ClearSettings();
  }

  // Runs the library command id: the database picker takes the first
  // database; then either a box (read and closed) or the member picker (its
  // list read, then cancelled) follows.
  void RunCommand(int id, Box* box, std::vector<std::string>* listed) {
    // What the timers see; they do nothing once this run is over.
    struct Run {
      bool active = true;
      bool chosen = false;
      Box box;
      std::vector<std::string> listed;
    };
    // The timers armed by Once can fire after RunCommand has returned, for as long as about ten
    // seconds. They share this heap state through the shared_ptr, so it outlives the call. Once
    // active is false, both checks succeed at once and both actions return without doing anything.
    // This ends the polling quietly.
    auto run = std::make_shared<Run>();
    const HWND owner = owner_.window;
    // This is true when FindTopWindows("") reports any top-level window besides the owner. While
    // no picker session runs, such a window is taken to be the box.
    auto other_window = [owner] {
      for (HWND w : FindTopWindows("")) {
        if (w != owner) return true;
      }
      return false;
    };
    // This is the box watcher. It fires only after the database was chosen and the picker session
    // has ended. It records every non-owner top-level window as the box, collects its Static
    // texts, and posts WM_CLOSE to it so that the command can go on.
    Once(
        [run, other_window] {
          return !run->active || (run->chosen && !Session().running && other_window());
        },
        [run, owner] {
          if (!run->active) return;
          for (HWND w : FindTopWindows("")) {
            if (w == owner) continue;
            run->box.seen = true;
            for (HWND c : ChildrenOf(w)) {
              if (ClassNameOf(c) == "Static") run->box.text += WindowTextOf(c);
            }
            PostMessageA(w, WM_CLOSE, 0, 0);
          }
        });
    // This is the member-picker watcher. It fires once a new session runs with more than one entry
    // in listNames. It then reads the list box texts and presses button 1 to cancel. If no member
    // picker ever appears, listed stays empty.
    Once(
        [run] {
          return !run->active ||
                 (run->chosen && Session().running && Session().listNames.size() > 1);
        },
        [run] {
          if (!run->active) return;
          run->listed = ListTexts();
          PressButton(1);
        });
    // The steps run inside the database picker that the command opens. The first step selects item
    // 0. The second step sets chosen before pressing button 2. Because of that order, neither
    // watcher can match anything from the database picker itself.
    RunSteps([&] { OnLibraryCommand(owner_.window, MAKEWPARAM(id, 0)); }, {[] { SelectItems({0}); },
                                                                           [run] {
                                                                             run->chosen = true;
                                                                             PressButton(2);
                                                                           }});
    // PumpFor gives the posted WM_CLOSE or the cancel time to be handled before the run is marked
    // over. The results are then copied out of the shared state.
    PumpFor(300);
    run->active = false;
    *box = run->box;
    *listed = run->listed;
  }

  // owner_ is the window that SetUp installs as App().main_window and that RunCommand passes to
  // OnLibraryCommand. Every other top-level window is measured against it.
  OwnerWindow owner_;
  std::string folder_;
  std::vector<std::string> saved_texts_;
  HWND saved_main_ = nullptr;
  std::unique_ptr<CurrentDirGuard> cwd_;
  JobTexts texts_;
  // display_ is installed with SetJobDisplay in SetUp and removed in TearDown, so job output goes
  // to it during each test.
  RecordingDisplay display_;
};

// The library gets one member, NOTES.TXT, and then its index file is deleted so that it must be
// re-indexed. Each of the four library commands must show a box instead of an empty member list.
// None of them may recreate the index or change the library's bytes. After RebuildJob re-indexes
// it, IDM_LIBRARY2 lists the member and shows no box.
TEST_F(LibraryCommandBox, AnIndexToReindexIsSaidInABoxInsteadOfAnEmptyList) {
  const std::string lib = folder_ + "ABC001.B01";
  const std::string src = folder_ + "NOTES.TXT";
  WriteFileBytes(src, "notes");
  // qBtMmLib returns 0 on success. kMemberAdd puts src into lib as a member.
  ASSERT_EQ(0, qBtMmLib(lib.c_str(), src.c_str(), kMemberAdd));
  const std::string index = DatabaseFileName(lib, DbFile::kIndex);
  // std::remove returns 0 only when the file was deleted. This guarantees that the index is really
  // missing before the commands run.
  ASSERT_EQ(0, std::remove(index.c_str()));
  // This is a snapshot of the library's bytes. Each command is compared against it, so a command
  // that wrote to the library while failing would be caught.
  const std::string data = ReadFileBytes(lib);

  for (int id : {IDM_LIBRARY2, IDM_LIBRARY3, IDM_LIBRARY4, IDM_LIBRARY1}) {
    SCOPED_TRACE(id);
    Box box;
    std::vector<std::string> listed;
    RunCommand(id, &box, &listed);
    EXPECT_TRUE(box.seen);
    // Only the first 40 characters of the error text are looked for. This lets the box wrap or
    // extend the message after that point.
    EXPECT_NE(std::string::npos, box.text.find(QrnCodeText(kErrLibraryIndex).substr(0, 40)))
        << box.text;
    // find returning 0 means that the box text starts with the library path followed by "
    // failed.". Both sides are upper-cased, so the case in which the path is shown does not
    // matter.
    EXPECT_EQ(0u, VTUCASE(box.text).find(VTUCASE(lib + " failed."))) << box.text;
    EXPECT_NE(std::string::npos,
              box.text.find("Details: step " + std::to_string(id - 196) + ", code 9997"))
        << box.text;
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(FileExists(index));
    EXPECT_EQ(data, ReadFileBytes(lib));
  }

  // Re-indexed, the library's members are listed.
  std::string path = lib;
  // RebuildJob is given a mutable copy of the path rather than lib itself. A return of 0 is
  // required before the listing is checked.
  ASSERT_EQ(0, RebuildJob(path, kModeReindex, 0));
  Box box;
  std::vector<std::string> listed;
  RunCommand(IDM_LIBRARY2, &box, &listed);
  EXPECT_FALSE(box.seen) << box.text;
  ASSERT_EQ(1u, listed.size());
  // Only the first nine characters, the length of "NOTES.TXT", are compared. Anything the list
  // entry carries after the name is ignored.
  EXPECT_EQ("NOTES.TXT", listed[0].substr(0, 9));
}

}  // namespace
