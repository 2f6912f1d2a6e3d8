// The check's report: its text for crafted reports, and the report window
// with the map under the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "base/resfile.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "datafile/datamap.h"
#include "jobs/verify.h"
#include "skin/vtmap.h"
#include "tests/support/guitest.h"

namespace {

// The program's own texts, from the resource file beside the tests, for the
// test's lifetime.
struct ProgramTexts {
  // The member initialiser runs before the constructor body, so kept holds the texts as they were
  // before loading. The destructor puts them back.
  std::vector<std::string> kept = UiText();
  ProgramTexts() {
    int32_t status = 0;
    std::vector<std::string> texts;
    VTREADSTR("QRN.SYS", texts, status);
    // When the resource file cannot be read, the texts already set stay in use.
    if (status == 0) UiText() = texts;
  }
  ~ProgramTexts() { UiText() = kept; }
  ProgramTexts(const ProgramTexts&) = delete;
  ProgramTexts& operator=(const ProgramTexts&) = delete;
};

// A baseline with no damage: 1,234 kept less the 1 older key version equals the 1,233 index keys.
// The Sound case expects both counts shown as 1,233, with thousands separators.
VerifyReport Sound() {
  VerifyReport r;
  r.kept = 1234;
  r.deleted = 2;
  r.duplicate_keys = 1;
  r.index_keys = 1233;
  r.space_needed = 50000;
  r.space_free = 2000000;
  return r;
}

// change alters the baseline report and the read code. Every part of said must appear in the text
// and no part of not_said.
struct TextCase {
  const char* name;
  void (*change)(VerifyReport&, int32_t&);
  std::vector<std::string> said;
  std::vector<std::string> not_said;
};

const TextCase kTextCases[] = {
    {"Sound",
     [](VerifyReport&, int32_t&) {},
     {"Database: C:\\DATA\\Qrn001.B01", "Records a rebuild keeps: 1,233", "Deleted records: 2",
      "Older versions of a key: 1", "No damage", "The index agrees with the data file (1,233 keys)",
      "Free space: 2,000,000 bytes; a rebuild needs 50,000", "a new file beside"},
     {"could not be read", "Damaged"}},
    {"Damaged",
     [](VerifyReport& r, int32_t&) {
       // Each stretch is {byte offset, length, kind}; the text lists them as "At byte N, L bytes:
       // " plus the kind's text.
       r.damage = {{1000, 40, DamageKind::kBadLength}, {5000, 4, DamageKind::kNoMarker}};
     },
     {"Damaged stretches: 2",
      std::string("At byte 1,000, 40 bytes: ") + DamageKindText(DamageKind::kBadLength),
      std::string("At byte 5,000, 4 bytes: ") + DamageKindText(DamageKind::kNoMarker)},
     {"No damage", "more..."}},
    {"ManyDamaged",
     [](VerifyReport& r, int32_t&) {
       // Eight stretches produce "3 more...", so the text lists five of them.
       r.damage.assign(8, {10, 1, DamageKind::kNoMarker});
     },
     {"Damaged stretches: 8", "3 more..."},
     {}},
    {"NoIndex",
     [](VerifyReport& r, int32_t&) { r.index_code = 2; },
     {"There is no index"},
     {"index agrees"}},
    {"UnreadableIndex",
     [](VerifyReport& r, int32_t&) { r.index_code = 9997; },
     {"The index cannot be read: ", "(9997)"},
     {"index agrees"}},
    {"Mismatches",
     [](VerifyReport& r, int32_t&) {
       r.mismatch_count = 7;
       // The count can exceed the listed entries. Trailing padding of a key is dropped in the
       // text, and an index value of 0 is shown as "missing".
       r.mismatches = {{"ALPHA       ", 100, 200}, {"BETA        ", 0, 300}};
     },
     {"disagrees with the data file on 7 keys:", "ALPHA: index 100, data 200",
      "BETA: index missing, data 300", "2 more..."},
     {"index agrees"}},
    {"LowSpace",
     [](VerifyReport& r, int32_t&) { r.low_space = true; },
     {"in little space"},
     {"beside"}},
    {"Refused",
     [](VerifyReport& r, int32_t&) {
       // A refusal is set on top of low space; its text replaces the little-space wording.
       r.low_space = true;
       r.space_refused = true;
     },
     {"would refuse"},
     {"little space"}},
    {"Unread", [](VerifyReport&, int32_t& code) { code = 5; }, {"could not be read", "(5)"}, {}},
};

class CheckText : public ::testing::TestWithParam<TextCase> {
  ProgramTexts texts_;
};

TEST_P(CheckText, SaysWhatTheCheckFound) {
  VerifyReport r = Sound();
  int32_t code = 0;
  GetParam().change(r, code);
  // A non-zero read code makes the text say the file could not be read and show the code in
  // brackets.
  const std::string text = CheckReportText("C:\\DATA\\Qrn001.B01", r, code);
  for (const std::string& part : GetParam().said)
    EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;
  for (const std::string& part : GetParam().not_said)
    EXPECT_EQ(std::string::npos, text.find(part)) << part << " in " << text;
}

INSTANTIATE_TEST_SUITE_P(Table, CheckText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& p) {
                           return std::string(p.param.name);
                         });

// A map of 8 cells over 800 bytes: live, damage in cell 2, deleted in 5.
DataMap Crafted() {
  // 800 bytes in 8 cells gives 100 bytes per cell. The damage at 230 to 240 falls in cell 2, and
  // the deletion at 500 to 600 covers cell 5. The test expects cell 2 shown as damage even though
  // only 10 of its bytes are damaged.
  DataMapBuilder b(800, 8);
  b.Add(0, 800, MapKind::kLive);
  b.Add(230, 10, MapKind::kDamage);
  b.Add(500, 100, MapKind::kDeleted);
  return b.map();
}

TEST(MapStripOf, GivesEachCellItsKindItsWordsAndTheScale) {
  ProgramTexts texts;
  const DataMap map = Crafted();
  const MapStrip strip = MapStripOf(map);
  ASSERT_EQ(map.cells.size(), strip.cells.size());
  for (size_t i = 0; i < map.cells.size(); ++i) {
    // The two kinds are different enum types, so they are compared by value.
    EXPECT_EQ(static_cast<int>(map.cells[i].Shown()), static_cast<int>(strip.cells[i].kind)) << i;
    EXPECT_EQ(DescribeCell(map.cells[i]), strip.cells[i].text) << i;
  }
  EXPECT_EQ(StripKind::kDamage, strip.cells[2].kind);
  EXPECT_EQ("0", strip.scale_start);
  EXPECT_EQ("400", strip.scale_middle);
  EXPECT_EQ("800", strip.scale_end);
  EXPECT_EQ("Damage", strip.texts.damage);
  EXPECT_FALSE(strip.texts.hint.empty());
}

TEST(MapReportWindow, HoldsTheTextTheMapAndTheButtons) {
  ProgramTexts texts;
  std::string text, map_text, buttons;
  bool map_seen = false;
  RunSoon(300, [&] {
    std::vector<HWND> boxes = FindTopWindows("VTMSGBOX");
    if (boxes.empty()) return;
    for (HWND c : ChildrenOf(boxes.front())) {
      const std::string cls = ClassNameOf(c);
      if (cls == "Static") text += WindowTextOf(c);
      if (cls == "Button") buttons += WindowTextOf(c) + ";";
      if (cls == "VTMAPSTRIP") {
        map_seen = true;
        // The mouse on cell 2 of 8: the damage.
        RECT client;
        GetClientRect(c, &client);
        const RECT area = MapStripArea(client);
        // Each cell spans 2/16 of the area, so x at 5/16 is the middle of cell 2.
        const int x = area.left + (area.right - area.left) * 5 / 16;
        SendMessageA(c, WM_MOUSEMOVE, 0, MAKELPARAM(x, (area.top + area.bottom) / 2));
        // While hovered, the strip's window text is the cell's description; after WM_MOUSELEAVE it
        // is the map hint.
        map_text = WindowTextOf(c);
        SendMessageA(c, WM_MOUSELEAVE, 0, 0);
        map_text += "|" + WindowTextOf(c);
      }
    }
    PostMessageA(boxes.front(), WM_CLOSE, 0, 0);
  });
  // The box is closed with WM_CLOSE, which gives 0 rather than a button number.
  const int32_t button = MapReport(nullptr, "Check", "line one|line two", "Close|&Rebuild",
                                   Crafted(), LoadIconA(nullptr, IDI_EXCLAMATION));
  EXPECT_EQ(0, button);
  EXPECT_EQ("line one\r\nline two", text);
  // Buttons keep their "&" and appear in the given order.
  EXPECT_EQ("Close;&Rebuild;", buttons);
  ASSERT_TRUE(map_seen);
  EXPECT_EQ(DescribeCell(Crafted().cells[2]) + "|" + UiTextAt(TextId::kMapHint), map_text);
}

}  // namespace
