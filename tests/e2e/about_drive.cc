// The About box, opened through the menu with keys a user would press, shows
// the version the program was built as.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "qrn_version.h"
#include "tests/e2e/drive.h"

namespace {

using namespace drive;

// One way through the Help menu; how names it in failure messages.
struct MenuKeys {
  const char* how;
  std::vector<WORD> after_alt_h;  // the keys once Alt+H has opened Help
};

class AboutThroughTheMenu : public EndToEndWindow,
                            public ::testing::WithParamInterface<MenuKeys> {};

// Alt+H opens Help, then the case's keys choose the About entry.
TEST_P(AboutThroughTheMenu, ShowsTheVersion) {
  Foreground(main_);
  Key('H', {VK_MENU});
  for (WORD k : GetParam().after_alt_h) Key(k);
  // Waits up to 15000 for a VTMSGBOX window of the program's process; none means the keys did not
  // reach the box.
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, box) << "no About box after " << GetParam().how;
  const std::vector<std::string> t = Texts();
  // The caption must be entry 121 of Texts(). The body must hold the built version and the first
  // 20 characters of entry 1.
  EXPECT_EQ(t[121], TextOf(box));
  const std::string text = BoxText(box);
  EXPECT_NE(std::string::npos, text.find(std::string("version ") + QRN_VERSION)) << text;
  EXPECT_NE(std::string::npos, text.find(t[1].substr(0, 20))) << text;
  CloseBox(box);
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  // The main window is closed through its system-menu command, and the program must exit with 0.
  PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, q_.WaitExit(15000));
}

// Two instances, named Letter and Enter by their index.
INSTANTIATE_TEST_SUITE_P(Keys, AboutThroughTheMenu,
                         ::testing::Values(MenuKeys{"Alt+H, A", {'A'}},
                                           MenuKeys{"Alt+H, Enter", {VK_RETURN}}),
                         [](const ::testing::TestParamInfo<MenuKeys>& param_info) {
                           return std::string(param_info.index == 0 ? "Letter" : "Enter");
                         });

}  // namespace
