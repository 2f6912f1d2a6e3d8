// Names outside the system's code page and past MAX_PATH: the conversions
// between UTF-8, UTF-16 and the ANSI code page, and every file call of the
// Windows back end in such folders, checked against what the system lists.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/widetext.h"
#include "cli/commands.h"
#include "tests/support/jobfixture.h"
#include "tests/support/process.h"
#include "tests/support/testutil.h"

namespace {

// "Отчёты 日本": Cyrillic and Japanese, which no single-byte code page holds.
const char kReports[] = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B \xE6\x97\xA5\xE6\x9C\xAC";
const wchar_t kReportsWide[] = L"\x041E\x0442\x0447\x0451\x0442\x044B \x65E5\x672C";

std::wstring Wide(const std::string& utf8) {
  std::wstring w;
  EXPECT_EQ(kErrOk, Utf8ToWide(utf8, &w)) << utf8;
  return w;
}

// The system's own long form of a name, so that the checks below do not go
// through the code under test.
std::wstring Long(const std::wstring& full) {
  return full.size() < MAX_PATH - 12 ? full : L"\\\\?\\" + full;
}

// The names the system lists in a folder (UTF-16, "." and ".." left out).
std::vector<std::wstring> Listed(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Long(folder + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a folder and all it holds, however long its names (the library's
// own removal stops at MAX_PATH).
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Long(folder + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + n + L"\\");
      } else {
        DeleteFileW(Long(folder + n).c_str());
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(Long(folder).c_str());
}

TEST(WideText, Utf8AndUtf16RoundTrip) {
  const struct {
    const char* utf8;
    std::wstring wide;
  } cases[] = {
      {"QRN001.B01", L"QRN001.B01"},
      {kReports, kReportsWide},
      {"d\xC3\xA9j\xC3\xA0", L"d\x00E9j\x00E0"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the basic plane: a surrogate pair
  };
  for (const auto& c : cases) {
    std::wstring w;
    ASSERT_EQ(kErrOk, Utf8ToWide(c.utf8, &w)) << c.utf8;
    EXPECT_EQ(c.wide, w) << c.utf8;
    std::string back;
    ASSERT_EQ(kErrOk, WideToUtf8(w, &back));
    EXPECT_EQ(c.utf8, back);
  }
}

TEST(WideText, MalformedUtf8IsRefusedNotReplaced) {
  const std::string cases[] = {
      "bad\xFF", "cut\xC3", "over\xC0\xAF", "sur\xED\xA0\x80", "\xE6\x97",
  };
  for (const auto& c : cases) {
    std::wstring w = L"left over";
    EXPECT_EQ(kErrNoUnicodeTranslation, Utf8ToWide(c, &w)) << c;
    EXPECT_TRUE(w.empty());
    std::wstring path;
    EXPECT_EQ(kErrNoUnicodeTranslation, SystemPath(c, &path)) << c;
  }
  std::string s;
  EXPECT_EQ(kErrNoUnicodeTranslation, WideToUtf8(std::wstring(1, wchar_t(0xD800)), &s));
  // What is only shown gets a stand-in instead.
  EXPECT_EQ(L"bad\xFFFD", Utf8ToWideShown("bad\xFF"));
}

// The exported functions' boundary: a name the code page cannot hold exactly
// is refused, never turned into a look-alike or a '?' that could name
// another file.
TEST(WideText, AnsiCodePageRefusesWhatItCannotHold) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
  std::string ansi = "x";
  EXPECT_EQ(kErrNoUnicodeTranslation, Utf8ToAnsi("\xF0\x9F\x98\x80.B01", &ansi));
  EXPECT_TRUE(ansi.empty());
  EXPECT_EQ(kErrNoUnicodeTranslation, Utf8ToAnsi(std::string(kReports) + "\\QRN001.B01", &ansi));
  // U+0101 has a best-fit 'a' in the Western code pages; it is not taken.
  EXPECT_EQ(kErrNoUnicodeTranslation, Utf8ToAnsi("\xC4\x81.B01", &ansi));
  EXPECT_EQ(kErrNoUnicodeTranslation, Utf8ToAnsi("bad\xFF", &ansi));
  ASSERT_EQ(kErrOk, Utf8ToAnsi("C:\\DATA\\QRN001.B01", &ansi));
  EXPECT_EQ("C:\\DATA\\QRN001.B01", ansi);
  if (GetACP() == 1252) {
    ASSERT_EQ(kErrOk, Utf8ToAnsi("caf\xC3\xA9", &ansi));
    EXPECT_EQ("caf\xE9", ansi);
    std::string utf8;
    ASSERT_EQ(kErrOk, AnsiToUtf8("caf\xE9", &utf8));
    EXPECT_EQ("caf\xC3\xA9", utf8);
  }
}

TEST(WideText, OnlyLongNamesGetThePrefix) {
  std::wstring p;
  ASSERT_EQ(kErrOk, SystemPath("C:\\DATA\\QRN001.B01", &p));
  EXPECT_EQ(L"C:\\DATA\\QRN001.B01", p);
  ASSERT_EQ(kErrOk, SystemPath("QRN001.B01", &p));
  EXPECT_EQ(L"QRN001.B01", p);
  const std::string part(100, 'p');
  const std::string long_name = "C:\\" + part + "\\" + part + "\\.\\" + part + "\\QRN001.B01";
  ASSERT_EQ(kErrOk, SystemPath(long_name, &p));
  EXPECT_EQ(L"\\\\?\\" + Wide("C:\\" + part + "\\" + part + "\\" + part + "\\QRN001.B01"), p);
  ASSERT_EQ(kErrOk, SystemPath("\\\\srv\\share\\" + part + "\\" + part + "\\" + part, &p));
  EXPECT_EQ(L"\\\\?\\UNC\\srv\\share\\" + Wide(part + "\\" + part + "\\" + part), p);
  ASSERT_EQ(kErrOk, SystemPath("C:/" + part + "/" + part + "/" + part, &p));
  EXPECT_EQ(L"\\\\?\\C:\\" + Wide(part + "\\" + part + "\\" + part), p);
  // Given back, the prefix goes again.
  EXPECT_EQ("C:\\" + part, PathFromSystem(L"\\\\?\\C:\\" + Wide(part)));
  EXPECT_EQ("\\\\srv\\share\\x", PathFromSystem(L"\\\\?\\UNC\\srv\\share\\x"));
}

// Every file call of the back end, in a folder named outside the code page,
// one past MAX_PATH, and one that is both.
class WideFolder : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string folder = base_ = TestTempDir();
    std::wstring wide = Wide(folder);
    RemoveTree(wide);  // what an earlier run left past MAX_PATH
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << GetLastError();
    std::vector<std::string> parts;
    if (GetParam() != 1) parts.push_back(kReports);
    if (GetParam() != 0) {
      for (int i = 0; i < 4; ++i) parts.push_back(std::string(70, static_cast<char>('a' + i)));
    }
    if (GetParam() == 2) parts.push_back(kReports);
    for (const auto& p : parts) {
      folder += p + "\\";
      wide += Wide(p) + L"\\";
      ASSERT_TRUE(CreateDirectoryW(Long(wide).c_str(), nullptr)) << GetLastError();
    }
    folder_ = folder;
    wide_ = wide;
    if (GetParam() != 0) {
      ASSERT_GT(folder_.size(), static_cast<size_t>(MAX_PATH));
    }
  }
  void TearDown() override { RemoveTree(Wide(base_)); }
  void Write(const std::string& name, const std::string& bytes) {
    RawFile* f = nullptr;
    ASSERT_EQ(kErrOk, fs_->Open(name, OpenAccess::kWriteTruncate, OpenShare::kShared, &f)) << name;
    std::unique_ptr<RawFile> held(f);
    ASSERT_EQ(kErrOk, f->WriteAt(0, bytes.data(), bytes.size()));
  }
  std::string Read(const std::string& name) {
    RawFile* f = nullptr;
    EXPECT_EQ(kErrOk, fs_->Open(name, OpenAccess::kRead, OpenShare::kShared, &f)) << name;
    if (!f) return std::string();
    std::unique_ptr<RawFile> held(f);
    return ReadAll(f);
  }
  FileSystem* fs_ = PlatformFileSystem();
  std::string base_;  // the test's own folder
  std::string folder_;
  std::wstring wide_;
};

TEST_P(WideFolder, CreateOpenListRenameRemove) {
  const std::string a = folder_ + "QRN001.B01", b = folder_ + "QRN002.B01";
  const std::string named = folder_ + kReports + ".B01";
  Write(a, "alpha");
  Write(named, "named");
  // On disk under the very names given, in UTF-16.
  EXPECT_EQ((std::vector<std::wstring>{L"QRN001.B01", std::wstring(kReportsWide) + L".B01"}),
            Listed(wide_));
  EXPECT_TRUE(fs_->Exists(a));
  EXPECT_TRUE(fs_->IsPlainFile(named));
  EXPECT_TRUE(fs_->IsFolder(folder_));
  EXPECT_FALSE(fs_->IsFolder(a));
  int64_t size = 0;
  EXPECT_EQ(kErrOk, fs_->FileSize(named, &size));
  EXPECT_EQ(5, size);
  uint64_t free_bytes = 0;
  EXPECT_EQ(kErrOk, fs_->DiskFree(a, &free_bytes));
  EXPECT_GT(free_bytes, 0u);
  int32_t count = 0;
  EXPECT_EQ(kErrOk, fs_->CountFiles(folder_ + "*.B01", &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ("named", Read(named));

  // A new file only: an existing name is refused.
  RawFile* f = nullptr;
  EXPECT_EQ(kErrFileExists, fs_->Open(a, OpenAccess::kCreateNew, OpenShare::kExclusive, &f));
  delete f;

  // Renamed, then renamed over an existing file.
  ASSERT_EQ(kErrOk, fs_->Rename(a, b));
  EXPECT_FALSE(fs_->Exists(a));
  EXPECT_EQ("alpha", Read(b));
  ASSERT_EQ(kErrOk, fs_->Rename(named, b));
  EXPECT_EQ("named", Read(b));
  EXPECT_EQ((std::vector<std::wstring>{L"QRN002.B01"}), Listed(wide_));

  // Replaced while a job holds it open, as a rebuild replaces its data file.
  Write(a, "newer");
  {
    RawFile* held = nullptr;
    ASSERT_EQ(kErrOk, fs_->Open(b, OpenAccess::kReadWriteExisting, OpenShare::kExclusive, &held));
    std::unique_ptr<RawFile> guard(held);
    ASSERT_EQ(kErrOk, fs_->Rename(a, b));
  }
  EXPECT_EQ("newer", Read(b));

  ASSERT_EQ(kErrOk, fs_->Remove(b));
  EXPECT_TRUE(Listed(wide_).empty());
  EXPECT_EQ(kErrFileNotFound, fs_->Remove(b));
}

TEST_P(WideFolder, RealNameIdentityAndCreateLike) {
  const std::string data = folder_ + "QRN001.B01";
  Write(data, "data");
  std::string real;
  ASSERT_EQ(kErrOk, fs_->RealName(folder_ + "qrn001.b01", &real));
  EXPECT_EQ(data, real);
  FileId by_name, by_other;
  ASSERT_EQ(kErrOk, fs_->Identity(data, &by_name));
  ASSERT_EQ(kErrOk, fs_->Identity(real, &by_other));
  EXPECT_EQ(by_name, by_other);

  RawFile* f = nullptr;
  bool owner_kept = false;
  ASSERT_EQ(kErrOk, fs_->CreateLike(data, folder_ + "QRNTMP.B01", &f, &owner_kept));
  delete f;
  EXPECT_EQ((std::vector<std::wstring>{L"QRN001.B01", L"QRNTMP.B01"}), Listed(wide_));
}

// A whole rebuild through the command line in such a folder.
TEST_P(WideFolder, CommandLineRebuildsThere) {
  JobTexts texts;
  Write(folder_ + "QRN001.B01", MakeRecord("one", "ONE") + MakeRecord("two", "TWO"));
  CliRunner cli;
  ASSERT_EQ(0, cli.Run({"rebuild", folder_ + "QRN001.B01"})) << cli.err_.str();
  EXPECT_NE(std::string::npos, cli.out_.str().find(folder_ + "QRN001.B01")) << cli.out_.str();
  EXPECT_EQ(2u, ReadIndex(folder_ + "QRN001.I01").size());
  EXPECT_EQ((std::vector<std::wstring>{L"QRN001.B01", L"QRN001.I01"}), Listed(wide_));
}

// QRNCLI.EXE itself: its arguments arrive as UTF-16 and what it prints to a
// file is UTF-8.
TEST_P(WideFolder, QrncliRebuildsByFullPath) {
  const std::string data = folder_ + "QRN001.B01";
  const std::string original =
      MakeRecord("one", "ONE") + MakeRecord("two", "TWO") + MakeRecord("old", "ONE");
  Write(data, original);
  const std::string output = base_ + "output.txt";
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(ProgramBeside("QRNCLI"), {"rebuild", data}, output));
  EXPECT_EQ(0, cli.Wait(60000)) << ReadFileBytes(output);
  const std::string printed = ReadFileBytes(output);
  EXPECT_NE(std::string::npos, printed.find(data)) << printed;
  EXPECT_EQ(2u, ReadIndex(folder_ + "QRN001.I01").size());
  // The older version of ONE is dropped; the newest record comes first.
  EXPECT_EQ(MakeRecord("old", "ONE") + MakeRecord("two", "TWO"), Read(data));
  EXPECT_EQ((std::vector<std::wstring>{L"QRN001.B01", L"QRN001.I01"}), Listed(wide_));
}

INSTANTIATE_TEST_SUITE_P(Folders, WideFolder, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0   ? "OutsideTheCodePage"
                                              : i.param == 1 ? "PastMaxPath"
                                                             : "Both");
                         });

}  // namespace
#endif  // _WIN32
