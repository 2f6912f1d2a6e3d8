// The version resources of QRN.EXE and QRNCLI.EXE, read as Explorer and
// installers read them, against the one version of the build.
#include <gtest/gtest.h>
#include <windows.h>
// The version functions need the line above first.
#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qrn_version.h"

namespace {

// Gives the current directory with a trailing backslash so a bare program name can be appended;
// the programs are looked for there, not beside the test executable. If the directory does not
// fit, GetCurrentDirectoryA returns the size it would need, n is then not below sizeof buf, and
// the result is just a lone backslash.
std::string Here() {
  char buf[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  std::string s(buf, n < sizeof buf ? n : 0);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

// A program's version block, or empty when it has none.
std::vector<char> VersionBlock(const std::string& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  std::vector<char> block(size);
  // A size of zero covers both a missing file and a file without a version resource, so the caller
  // sees one empty vector for either.
  if (size == 0 || !GetFileVersionInfoA(file.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// A string of the block's first translation, or "(none)".
std::string StringValue(std::vector<char>& block, const std::string& name) {
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* t = nullptr;
  UINT length = 0;
  // The translation table is a list of language and code-page pairs. Only the first pair is used,
  // and a table shorter than one pair counts as none.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t),
                      &length) ||
      length < sizeof *t) {
    return "(no translation)";
  }
  char path[96];
  // The string table key is eight hex digits, language then code page: language 0x0409 with code
  // page 1200 (0x04B0) gives "\StringFileInfo\040904B0\" followed by the name.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", t->language, t->code_page,
                name.c_str());
  char* value = nullptr;
  if (!VerQueryValueA(block.data(), path, reinterpret_cast<void**>(&value), &length) || !value) {
    return "(none)";
  }
  // The length reported for a string counts its terminating NUL, so one character is dropped.
  return std::string(value, length > 0 ? length - 1 : 0);
}

struct Program {
  const char* file;
  const char* description;
};

class VersionResource : public ::testing::TestWithParam<Program> {};

TEST_P(VersionResource, CarriesTheBuildsVersion) {
  const Program& p = GetParam();
  std::vector<char> block = VersionBlock(Here() + p.file);
  ASSERT_FALSE(block.empty()) << p.file << " has no version resource";

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  // MAKELONG puts its second argument in the high word, so the MS dword holds major and minor, and
  // the LS dword holds the patch with a zero build: version 1.2.3 gives 0x00010002 and 0x00030000.
  const DWORD high = MAKELONG(QRN_VERSION_MINOR, QRN_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, QRN_VERSION_PATCH);
  EXPECT_EQ(high, fixed->dwFileVersionMS);
  EXPECT_EQ(low, fixed->dwFileVersionLS);
  EXPECT_EQ(high, fixed->dwProductVersionMS);
  EXPECT_EQ(low, fixed->dwProductVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

  EXPECT_EQ(QRN_VERSION, StringValue(block, "FileVersion"));
  EXPECT_EQ(QRN_VERSION, StringValue(block, "ProductVersion"));
  EXPECT_EQ("QRN", StringValue(block, "ProductName"));
  EXPECT_EQ(p.file, StringValue(block, "OriginalFilename"));
  EXPECT_EQ(p.description, StringValue(block, "FileDescription"));
}

// The name generator gives each case a readable test name; index 0 is the QRN.EXE case.
INSTANTIATE_TEST_SUITE_P(Programs, VersionResource,
                         ::testing::Values(Program{"QRN.EXE", "QRN database repair"},
                                           Program{"QRNCLI.EXE",
                                                   "QRN database repair, command line"}),
                         [](const ::testing::TestParamInfo<Program>& param_info) {
                           return std::string(param_info.index == 0 ? "QrnExe" : "QrnCliExe");
                         });

}  // namespace
