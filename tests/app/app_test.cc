// The failure report's box, read the way another program reads it.
#include "app/app.h"

#include <gtest/gtest.h>

#include "appcore/failtext.h"
#include "base/vttext.h"
#include "jobs/rebuildjob.h"
#include "tests/support/guitest.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

struct Seen {
  std::string caption;
  std::string text;
  bool owner_disabled = false;
};

// Reads the box open on this thread, then closes it.
void ReadAndClose(Seen* seen, HWND owner) {
  // RunSoon defers the reading because the report call that follows does not return while its box
  // is open. The callback runs while the box is up, reads the first top window that is not the
  // owner, and posts WM_CLOSE so that the report call can return.
  RunSoon(100, [seen, owner] {
    auto boxes = FindTopWindows("");
    for (HWND w : boxes) {
      // The owner is itself a visible popup, so it shows up among the top windows and must be
      // passed over.
      if (w == owner) continue;
      seen->caption = WindowTextOf(w);
      for (HWND c : ChildrenOf(w)) {
        // The box keeps its text, with line breaks, in a Static child, so joining all Static texts
        // gives the text as one string.
        if (ClassNameOf(c) == "Static") seen->text += WindowTextOf(c);
      }
      // The owner is disabled only while a modal box is open; a null owner records false.
      seen->owner_disabled = owner && !IsWindowEnabled(owner);
      PostMessageA(w, WM_CLOSE, 0, 0);
      return;
    }
  });
}

class FailureBox : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    // The vector is grown to at least 121 entries so that index 120 can be written. Entry 2 starts
    // with a bar, which the box turns into a line break; that is why "\r\n" is expected before the
    // advice.
    if (UiText().size() < 121) UiText().resize(121);
    UiText()[2] = "|Free some disk space and try again.";
    UiText()[28] = "Member ";
    UiText()[29] = " failed.";
    UiText()[120] = "QRN";
    UiText()[35] = "Details: step ";
    UiText()[36] = ", code ";
  }
  void TearDown() override { DestroyWindow(owner_); }
  HWND owner_ = nullptr;
  JobTexts texts_;
};

Failure Failed(const std::string& subject, int32_t step, int32_t code,
               const std::string& file = "") {
  Failure f;
  f.subject = subject;
  f.step = step;
  f.code = code;
  f.file = file;
  return f;
}

// Without a command the caption is QRN's; the database comes first, the
// step and code last.
TEST_F(FailureBox, NamesTheDatabaseWhatWentWrongAndTheStepLast) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  // With an empty command the caption falls back to entry 120. The text is built as subject +
  // entry 29, VTWINERR(5), then entry 35 + step + entry 36 + code, joined by "\r\n".
  FailureReport(owner_, Failed("C:\\DATA\\QRN001.B01", 1, 5), "", record);
  EXPECT_EQ("QRN", seen.caption);
  EXPECT_EQ("C:\\DATA\\QRN001.B01 failed.\r\n" + VTWINERR(5) + "\r\nDetails: step 1, code 5",
            seen.text);
  EXPECT_TRUE(seen.owner_disabled);
  // The owner is disabled while the box is open and enabled again once it closes.
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // The report fills the record the way FillMsgBoxRecord does: marker 0xFFFF and a non-null icon.
  EXPECT_EQ(0xFFFF, record.marker);
  EXPECT_NE(0u, record.icon);
}

TEST_F(FailureBox, NotEnoughSpaceSaysWhatToDo) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  // 9999 is one of QRN's own codes; a non-empty command becomes the caption instead of entry 120.
  FailureReport(owner_, Failed("X.B01", 3, 9999), "Rebuild", record);
  EXPECT_EQ("Rebuild", seen.caption);
  EXPECT_NE(std::string::npos, seen.text.find("\r\nFree some disk space and try again.\r\n"))
      << seen.text;
}

TEST_F(FailureBox, MemberReportStartsWithTheMemberAndNamesTheFileInUse) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  FailureReport(owner_, Failed(MemberFailurePrefix("PAYROLL"), 6, 32, "C:\\LIB.B01"),
                "Extract members", record);
  // find returning 0 means the report starts with the member sentence. With code 32 and a file
  // set, the next sentence names that file rather than the subject.
  EXPECT_EQ(0u,
            seen.text.find("Member PAYROLL failed.\r\nC:\\LIB.B01 is in use by another program."))
      << seen.text;
}

// The box of a failed rebuild says what is on disk.
TEST_F(FailureBox, AFailedJobSaysNothingWasChanged) {
  Seen seen;
  MsgBoxRecord record;
  RebuildReport report;
  report.data_file = "C:\\DATA\\QRN001.B01";
  ReadAndClose(&seen, owner_);
  // This report has no leftover, so only the statement that nothing changed is expected, not the
  // question.
  JobFailureReport(owner_, Failed(report.data_file, 3, 112), &report, "Rebuild", record);
  EXPECT_NE(std::string::npos,
            seen.text.find("Nothing was changed: C:\\DATA\\QRN001.B01 and its index are as they "
                           "were."))
      << seen.text;
}

// Records that wait in a low-space copy: the rebuild goes on from the box
// (its first button), or they are put back.
TEST_F(FailureBox, RecordsThatWaitGoOnOrArePutBackFromTheBox) {
  // Entries 31 to 34 are the texts of the leftover question and its outcomes. The captions in
  // entry 32 carry "&", which the substring match below tolerates.
  UiText()[31] = "Go on: the rebuild finishes.|Put back: the records go back.";
  UiText()[32] = "&Go on|&Put back|Later";
  UiText()[33] = " records were put back into ";
  UiText()[34] = "Rebuild again later.";
  // Each answer gets a fresh temporary folder, its own data file, copy and journal.
  for (const std::string button : {"Put back", "Go on"}) {
    SCOPED_TRACE(button);
    const std::string dir = TestTempDir();
    const std::string data = dir + "QRN001.B01", copy = dir + "QRNTMP.B01";
    WriteFileBytes(data, MakeRecord("one", "ONE"));
    WriteFileBytes(copy, MakeRecord("three", "THREE") + MakeRecord("two", "TWO"));
    WriteLeftoverJournal(data, copy);
    RebuildReport report;
    report.data_file = data;
    report.leftover = copy;
    Seen question, outcome;
    // The watcher reads the question and arms a second ReadAndClose before clicking. That way the
    // outcome box, which opens after the click, is read and closed too.
    RunSoon(100, [&] {
      for (HWND w : FindTopWindows("")) {
        if (w == owner_) continue;
        question.caption = WindowTextOf(w);
        for (HWND c : ChildrenOf(w)) {
          if (ClassNameOf(c) == "Static") question.text += WindowTextOf(c);
        }
        for (HWND c : ChildrenOf(w)) {
          if (ClassNameOf(c) == "Button" && WindowTextOf(c).find(button) != std::string::npos) {
            // Either ends in a box: how many records were put back, or the
            // report of the rebuild that went on.
            ReadAndClose(&outcome, owner_);
            PostMessageA(c, BM_CLICK, 0, 0);
          }
        }
        return;
      }
    });
    MsgBoxRecord record;
    JobFailureReport(owner_, Failed(data, 3, 80), &report, "Rebuild", record);
    EXPECT_NE(std::string::npos, question.text.find("wait in " + copy)) << question.text;
    EXPECT_NE(std::string::npos, question.text.find("rebuild " + data)) << question.text;
    EXPECT_NE(std::string::npos, question.text.find("restore " + data)) << question.text;
    EXPECT_NE(std::string::npos, question.text.find("Go on: the rebuild finishes."))
        << question.text;
    if (button == "Put back") {
      EXPECT_NE(std::string::npos, outcome.text.find("2 records were put back into "))
          << outcome.text;
      // After a put-back, the copy's two records follow the data file's record, in the reverse of
      // their order in the copy.
      EXPECT_EQ(MakeRecord("one", "ONE") + MakeRecord("two", "TWO") + MakeRecord("three", "THREE"),
                ReadFileBytes(data));
    } else {
      EXPECT_EQ(0u, outcome.text.find(data + " rebuilt.")) << outcome.text;
      EXPECT_EQ("Rebuild", outcome.caption);
      // What a rebuild that never stopped leaves.
      EXPECT_EQ(MakeRecord("three", "THREE") + MakeRecord("two", "TWO") + MakeRecord("one", "ONE"),
                ReadFileBytes(data));
    }
    // Either answer removes the copy.
    EXPECT_FALSE(FileExists(copy));
  }
}

}  // namespace
