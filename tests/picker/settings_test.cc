// The picker's settings through their accessors: storing, reading back,
// normalisation, and the one-shot requests; in process and through the
// exported form with OLE counted strings.
#include <gtest/gtest.h>

#include <string>

#include "base/widetext.h"
#include "exports/exports.h"
#include "picker/picker.h"
#include "tests/picker/pickhelp.h"

namespace {

using StringAccessor = void (*)(std::string&, int32_t);
using ExportedAccessor = void(__stdcall*)(BSTR*, int32_t);

// One row drives both the in-process accessor and its exported twin against the same
// PickerSettings member, so both forms are held to the same normalisation.
struct AccessorCase {
  const char* name;
  StringAccessor accessor;
  ExportedAccessor exported;
  std::string PickerSettings::*field;
  std::string stored;    // what is given
  std::string expected;  // what the setting holds afterwards
};

// Each name becomes a test name through TestName, so names must stay distinct once spaces turn
// into underscores.
const AccessorCase kAccessorCases[] = {
    {"in file kept", VTPICKINFILE, qrnexport::VTPICKINFILE, &PickerSettings::pickInFile,
     "C:\\DATA\\ABC.I01", "C:\\DATA\\ABC.I01"},
    {"last file kept", VTPICKLASTFILE, qrnexport::VTPICKLASTFILE, &PickerSettings::pickLastFile,
     "c:\\x.i01", "c:\\x.i01"},
    {"filter choice kept", VTFILTERCHOICE, qrnexport::VTFILTERCHOICE, &PickerSettings::filterChoice,
     "*.bas;*.inc", "*.bas;*.inc"},
    {"exclude gets its closing bar", VTPICKFILTER, qrnexport::VTPICKFILTER,
     &PickerSettings::excludeExtensions, ".BAS|.BAK|.BAT", ".BAS|.BAK|.BAT|"},
    {"exclude keeps one closing bar", VTPICKFILTER, qrnexport::VTPICKFILTER,
     &PickerSettings::excludeExtensions, ".BAS||", ".BAS|"},
    {"exclude of bars only is one bar", VTPICKFILTER, qrnexport::VTPICKFILTER,
     &PickerSettings::excludeExtensions, "|||", "|"},
    {"exclude empty stays empty", VTPICKFILTER, qrnexport::VTPICKFILTER,
     &PickerSettings::excludeExtensions, "", ""},
    {"include of dotted run", VTUSEFILTER, qrnexport::VTUSEFILTER,
     &PickerSettings::includeExtensions, ".BAS.BAK", ".BAS|.BAK|"},
    {"include of barred list", VTUSEFILTER, qrnexport::VTUSEFILTER,
     &PickerSettings::includeExtensions, ".BAS|.BAK", ".BAS||.BAK|"},
    {"include without dot", VTUSEFILTER, qrnexport::VTUSEFILTER, &PickerSettings::includeExtensions,
     "BAS", "BAS|"},
    {"include trailing dots and bars cut", VTUSEFILTER, qrnexport::VTUSEFILTER,
     &PickerSettings::includeExtensions, "|.DB.|.", ".DB|"},
    {"include empty clears", VTUSEFILTER, qrnexport::VTUSEFILTER,
     &PickerSettings::includeExtensions, "", ""},
};

class Accessors : public ::testing::TestWithParam<AccessorCase> {
 protected:
  // Settings are shared by the whole process, so each case clears them before and after to start
  // from empty and leave nothing behind.
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
};

TEST_P(Accessors, StoreNormalisesAndGetReplacesTheText) {
  const AccessorCase& c = GetParam();
  // A non-empty earlier value shows that a store overwrites the field rather than adding to it.
  Settings().*c.field = "previous";
  std::string value = c.stored;
  // Mode 1 stores the caller's text; mode 0 reads the setting into it.
  c.accessor(value, 1);
  EXPECT_EQ(Settings().*c.field, c.expected);
  EXPECT_EQ(value, c.stored) << "a store leaves the caller's text";
  // The read starts from non-empty text, so a get must replace the caller's text, not append to
  // it.
  std::string read = "caller's own text";
  c.accessor(read, 0);
  EXPECT_EQ(read, c.expected);
}

TEST_P(Accessors, ExportedFormUsesCountedStrings) {
  const AccessorCase& c = GetParam();
  OleString value(c.stored);
  // The exported form is given -1 as its store mode, where the in-process call got 1.
  c.exported(value.slot(), -1);
  EXPECT_EQ(Settings().*c.field, c.expected);
  EXPECT_EQ(value.text(), c.stored);
  OleString read("caller's own text");
  c.exported(read.slot(), 0);
  EXPECT_EQ(read.text(), c.expected);
  // Checked for every row: exactly the rows whose expected value is empty must come back as a null
  // BSTR.
  EXPECT_EQ(read.get() == nullptr, c.expected.empty()) << "the empty string is a null pointer";
  c.exported(nullptr, 0);  // a missing slot is left alone
}

INSTANTIATE_TEST_SUITE_P(Table, Accessors, ::testing::ValuesIn(kAccessorCases),
                         [](const ::testing::TestParamInfo<AccessorCase>& p) {
                           return TestName(p.param.name);
                         });

// Even with nothing stored, a get clears the caller's text, and the exported form leaves a null
// pointer in the slot.
TEST(Accessors, GetOfAnEmptySettingEmptiesTheCallersText) {
  ClearSettings();
  std::string value = "something";
  VTPICKINFILE(value, 0);
  EXPECT_EQ(value, "");
  OleString slot("something");
  qrnexport::VTPICKLASTFILE(slot.slot(), 0);
  EXPECT_EQ(slot.get(), nullptr);
}

// Counted strings may hold a NUL; their text is the ANSI code page's, kept
// inside as UTF-8 and given back as the same bytes.
TEST(Accessors, CountedStringsMayHoldAnyByte) {
  ClearSettings();
  // The explicit length keeps the embedded NUL, where the literal alone would stop; five bytes in
  // all.
  const std::string bytes("A\0B\xE9|", 5);
  std::string inside;
  ASSERT_EQ(0, AnsiToUtf8(bytes, &inside));
  // How the high byte converts depends on the ANSI code page, so the exact UTF-8 is checked only
  // under code page 1252; the round trip below holds under any.
  if (GetACP() == 1252) {
    EXPECT_EQ(std::string("A\0B\xC3\xA9|", 6), inside);
  }
  OleString value(bytes);
  qrnexport::VTFILTERCHOICE(value.slot(), 1);
  EXPECT_EQ(Settings().filterChoice, inside);
  OleString back;
  qrnexport::VTFILTERCHOICE(back.slot(), 0);
  // What comes back must be the very bytes given, NUL included.
  EXPECT_EQ(bytes, back.text());
  ClearSettings();
}

using Request = int32_t (*)(int32_t);
using ExportedRequest = int32_t(__stdcall*)(int32_t);

struct RequestCase {
  const char* name;
  Request request;
  int32_t PickerSettings::*field;
};

const RequestCase kRequestCases[] = {
    {"multi", VTPICKMULTI, &PickerSettings::multiSelectRequest},
    {"noiconise", VTNOTICONISE, &PickerSettings::noIconiseRequest},
};

// A second row type is needed because the exported functions are __stdcall and do not convert to
// Request.
struct ExportedRequestCase {
  const char* name;
  ExportedRequest request;
  int32_t PickerSettings::*field;
};

const ExportedRequestCase kExportedRequestCases[] = {
    {"multi", qrnexport::VTPICKMULTI, &PickerSettings::multiSelectRequest},
    {"noiconise", qrnexport::VTNOTICONISE, &PickerSettings::noIconiseRequest},
};

class Requests : public ::testing::TestWithParam<RequestCase> {
 protected:
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
};

TEST_P(Requests, ArmThenTake) {
  const RequestCase& c = GetParam();
  EXPECT_EQ(c.request(1), 0) << "arming answers 0";
  EXPECT_EQ(Settings().*c.field, 1);
  // The second call takes the request whatever its argument: it answers -1 and stores 0, so one
  // arming serves one take.
  EXPECT_EQ(c.request(1), -1) << "an armed request is taken";
  EXPECT_EQ(Settings().*c.field, 0);
  EXPECT_EQ(c.request(0), 0) << "nothing armed: 0, and it stays cleared";
  EXPECT_EQ(Settings().*c.field, 0);
}

TEST_P(Requests, TakingWithAValueStillClears) {
  const RequestCase& c = GetParam();
  // A value other than 1 also arms, and a take with yet another value must still clear.
  c.request(7);
  EXPECT_EQ(c.request(5), -1);
  EXPECT_EQ(Settings().*c.field, 0) << "the value given to a take is not stored";
}

INSTANTIATE_TEST_SUITE_P(Table, Requests, ::testing::ValuesIn(kRequestCases),
                         [](const ::testing::TestParamInfo<RequestCase>& p) {
                           return TestName(p.param.name);
                         });

TEST(ExportedRequests, ArmThenTake) {
  // The exported twins run in a plain loop with SCOPED_TRACE naming the row; here the take passes
  // 0, where the in-process test passes 1.
  for (const ExportedRequestCase& c : kExportedRequestCases) {
    SCOPED_TRACE(c.name);
    ClearSettings();
    EXPECT_EQ(c.request(1), 0);
    EXPECT_EQ(Settings().*c.field, 1);
    EXPECT_EQ(c.request(0), -1);
    EXPECT_EQ(Settings().*c.field, 0);
    EXPECT_EQ(c.request(0), 0);
  }
  ClearSettings();
}

}  // namespace
