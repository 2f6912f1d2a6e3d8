// Which files make up a library's numbered set, and what the picker is told.
#include "appcore/selection.h"

#include <gtest/gtest.h>

namespace {

TEST(Selection, SetEntriesAreTakenByNameAndExactAttributes) {
  struct Case {
    const char* name;
    uint32_t attributes;
    bool taken;
  } cases[] = {
      {"ABC001.B01", 0x20, true},   {"abc002.b01", 0, true},
      {"ABC003.B01", 0x21, false},  // read-only
      {"ABC004.B01", 0x22, false},  // hidden
      {"ABC005.B01", 0x80, false},  // "normal" is a bit of its own
      {"ABC006.B01", 0x10, false},  // a folder
      {".ABC007.B01", 0x20, false}, {"", 0x20, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.taken, TakeSetEntry(c.name, c.attributes)) << c.name;
}

TEST(Selection, FilterListIsSortedUpperCaseWithoutTrailingBar) {
  EXPECT_EQ("ABC001.B01|ABC001.B01|ABC002.B01|ABC002.B01",
            SetFilterList({"abc002.b01", "abc001.b01"}));
  EXPECT_EQ("", SetFilterList({}));
}

TEST(Selection, MasksFollowTheChosenDatabase) {
  EXPECT_EQ("C:\\DATA\\QRN*.b01", SetListMask("C:\\DATA\\qrn001.b01", "QRN"));
  EXPECT_EQ("QRN*.B01", SetListMask("QRN001.B01", "QRN"));
  EXPECT_EQ("QRN.B01", MemberMask("C:\\DATA\\qrn001.b01", "QRN"));
  EXPECT_EQ("QRN.AB", MemberMask("ab", "QRN"));
}

}  // namespace
