// The failure report's box, read the way another program reads it.
#include "app/app.h"

#include <gtest/gtest.h>

#include "engine/vttext.h"
#include "tests/gui/guitest.h"
#include "tests/jobfixture.h"

namespace {

// Fields are filled from inside the box's own message loop, so they are complete once the report
// call returns.
struct Seen {
  std::string caption;
  std::string text;
  bool owner_disabled = false;
};

// Reads the box open on this thread, then closes it.
void ReadAndClose(Seen* seen, HWND owner) {
  // Scheduled before the report is called, because the report's box holds this thread until it
  // closes; the callback then runs while the box is up.
  RunSoon(100, [seen, owner] {
    auto boxes = FindTopWindows("");
    for (HWND w : boxes) {
      // The owner is also a top window, so it is skipped; the first other window is taken as the
      // box.
      if (w == owner) continue;
      seen->caption = WindowTextOf(w);
      for (HWND c : ChildrenOf(w)) {
        // All static children are joined in order, so the expected text covers every label of the
        // box.
        if (ClassNameOf(c) == "Static") seen->text += WindowTextOf(c);
      }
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
    // With code 9999, the second test expects this sentence to come out last, after a "\r\n".
    UiText()[2] = "|Free some disk space and try again.";
    UiText()[28] = "Member ";
    UiText()[29] = " failed at step ";
  }
  void TearDown() override { DestroyWindow(owner_); }
  HWND owner_ = nullptr;
  JobTexts texts_;
};

TEST_F(FailureBox, PathStepAndCodeTextOnTwoLines) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  FailureReport(owner_, "C:\\DATA\\QRN001.B01", 1, 5, "", record);
  EXPECT_EQ("", seen.caption);
  EXPECT_EQ("C:\\DATA\\QRN001.B01 failed at step 1\r\n" + VTWINERR(5), seen.text);
  EXPECT_TRUE(seen.owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(0xFFFF, record.marker);
  EXPECT_NE(0u, record.icon);
}

TEST_F(FailureBox, NotEnoughSpaceAddsItsSentenceLast) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  FailureReport(owner_, "X.B01", 3, 9999, "Rebuild", record);
  EXPECT_EQ("Rebuild", seen.caption);
  const std::string tail = "\r\nFree some disk space and try again.";
  ASSERT_GE(seen.text.size(), tail.size());
  EXPECT_EQ(tail, seen.text.substr(seen.text.size() - tail.size()));
}

TEST_F(FailureBox, MemberReportStartsWithTheMember) {
  Seen seen;
  MsgBoxRecord record;
  ReadAndClose(&seen, owner_);
  MemberFailureReport(owner_, "PAYROLL", 6, 2, "Rename member", record);
  EXPECT_EQ("Member PAYROLL failed at step 6\r\n" + VTWINERR(2), seen.text);
}

}  // namespace
