// Start-up's reading of its name, network root and command line, the window
// position file and the failure report's text.
#include <gtest/gtest.h>

#include "app/cmdline.h"
#include "engine/vtfile.h"
#include "engine/vttext.h"
#include "rebuild/failreport.h"
#include "rebuild/winpos.h"
#include "tests/jobfixture.h"
#include "tests/testutil.h"

namespace {

TEST(ProgramPath, CutAtTheFirstDotOfTheFileName) {
  struct {
    const char *exe, *path;
  } cases[] = {
      {"C:\\APPS\\QRN.EXE", "C:\\APPS\\QRN"},
      {"C:\\MY.TOOLS\\QRN.EXE", "C:\\MY.TOOLS\\QRN"},
      {"C:\\APPS\\QRN.V2.EXE", "C:\\APPS\\QRN"},
      {"/opt/q.r/qrn", "/opt/q.r/qrn"},
      {"QRN.EXE", "QRN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, ProgramPathOf(c.exe)) << c.exe;
}

TEST(CommandLine, JobKindAndTarget) {
  struct {
    const char *tail, *root;
    int32_t kind;
    const char* target;
  } cases[] = {
      {"", "C:\\APPS\\", kJobNone, ""},
      {"     ", "C:\\APPS\\", kJobNone, ""},
      {"data\\abc.b01 /i", "C:\\APPS\\", kJobReindex, "DATA\\ABC.B01"},
      {"data\\abc.b01 i", "C:\\APPS\\", kJobReindex, "DATA\\ABC.B01"},
      {"abc.b01", "C:\\APPS\\", kJobRebuild, "ABC.B01"},
      {"abc.b01 x /I", "C:\\APPS\\", kJobRebuild, "ABC.B01"},
      {"abc.b01    /I    third", "C:\\APPS\\", kJobReindex, "ABC.B01"},
      {"  abc.b01 /II", "C:\\APPS\\", kJobRebuild, "ABC.B01"},
      {"/Iabc.b01", "C:\\APPS\\", kJobRebuild, "/IABC.B01"},
      {"\\\\srv\\my share\\db\\*.b01 /I", "\\\\SRV\\MY SHARE\\", kJobReindex,
       "\\\\SRV\\MY SHARE\\DB\\*.B01"},
      {"\\\\srv\\my share\\db\\*.b01 /I", "C:\\APPS\\", kJobRebuild, "\\\\SRV\\MY"},
  };
  for (const auto& c : cases) {
    CommandLineJob job = ParseCommandLine(c.tail, c.root);
    EXPECT_EQ(c.kind, job.kind) << c.tail;
    EXPECT_EQ(c.target, job.target) << c.tail;
  }
}

class NetworkRootTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TestTempDir(); }
  std::string dir_;
  JobTexts texts_;  // UiText 5 is "QRN"
};

TEST_F(NetworkRootTest, FileContentBecomesTheRoot) {
  struct {
    std::string content, root;
  } cases[] = {
      {"\\\\srv\\my share\\", "\\\\SRV\\MY SHARE\\"},
      {"\\\\srv\\data\\   ", "\\\\SRV\\DATA\\"},
      {"\\\\srv\\data\\\r\n", "\\\\SRV\\DATA\\"},
      {"\\\\srv\\data\\ \r\n \n", "\\\\SRV\\DATA\\"},
      {std::string("\\\\srv\\a\\\0junk", 12), "\\\\SRV\\A\\"},
      {"@Path@DATA\\", "<folder>DATA\\"},
      {"@path@x\\@PATH@y\\", "<folder>X\\<folder>Y\\"},
      {std::string(300, 'a'), std::string(255, 'A')},
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_ + "QRNNET.CFG", c.content);
    std::string expected = c.root;
    for (size_t at; (at = expected.find("<folder>")) != std::string::npos;) {
      expected.replace(at, 8, dir_);
    }
    EXPECT_EQ(expected, NetworkRoot(dir_)) << c.content;
  }
}

TEST_F(NetworkRootTest, NoFileMeansTheProgramFolder) {
  EXPECT_EQ(dir_, NetworkRoot(dir_));
  UiText()[5] = "ABC";
  WriteFileBytes(dir_ + "QRNNET.CFG", "\\\\other\\");
  EXPECT_EQ(dir_, NetworkRoot(dir_)) << "the file is named after the prefix";
}

TEST_F(NetworkRootTest, RootWithBlanksSurvivesTheWordSplit) {
  WriteFileBytes(dir_ + "QRNNET.CFG", "\\\\srv\\my share\\\r\n");
  CommandLineJob job = ParseCommandLine("\\\\srv\\my share\\db\\*.b01 /I", NetworkRoot(dir_));
  EXPECT_EQ(kJobReindex, job.kind);
  EXPECT_EQ("\\\\SRV\\MY SHARE\\DB\\*.B01", job.target);
}

class WindowPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Startup();
    Startup().program_path = TestTempDir() + "QRNPOSTEST";
    Startup().screen_width = 1024;
    Startup().screen_height = 768;
    Startup().window_width = 400;
    Startup().window_height = 120;
    VTKILLFILE(WindowPositionFileName());
  }
  void TearDown() override {
    VTKILLFILE(WindowPositionFileName());
    Startup() = saved_;
  }
  std::pair<int32_t, int32_t> Read() {
    int32_t left = -99, top = -99;
    WindowPositionFile(left, top, 0);
    return {left, top};
  }
  StartupMetrics saved_;
};

TEST_F(WindowPositionTest, StoredOrCentred) {
  struct {
    const char* name;
    std::string content;  // "-" for no file
    int32_t left, top;
  } cases[] = {
      {"no file", "-", 312, 324},
      {"empty file", "", 312, 324},
      {"three bytes", std::string("\x10\x00\x20", 3), 312, 324},
      {"stored", std::string("\x28\x00\x32\x00", 4), 40, 50},
      {"negative reads as 0", std::string("\xF8\xFF\x05\x00", 4), 0, 5},
      {"40000 reads back negative", std::string("\x40\x9C\x40\x9C", 4), 0, 0},
      {"six bytes", std::string("\x01\x00\x02\x00\x03\x00", 6), 1, 2},
  };
  for (const auto& c : cases) {
    VTKILLFILE(WindowPositionFileName());
    if (c.content != "-") WriteFileBytes(WindowPositionFileName(), c.content);
    EXPECT_EQ(std::make_pair(c.left, c.top), Read()) << c.name;
  }
}

TEST_F(WindowPositionTest, WindowWiderThanTheScreenSitsAtZero) {
  Startup().window_width = 2000;
  Startup().window_height = 1000;
  EXPECT_EQ(std::make_pair(0, 0), Read());
}

TEST_F(WindowPositionTest, WritesFourBytesAndReadsThemBack) {
  WriteFileBytes(WindowPositionFileName(), "an older, longer file");
  int32_t left = 40000, top = 77;
  WindowPositionFile(left, top, 1);
  EXPECT_EQ(std::string("\x40\x9C\x4D\x00", 4), ReadFileBytes(WindowPositionFileName()));
  left = -8;
  WindowPositionFile(left, top, 1);
  EXPECT_EQ(std::make_pair(0, 77), Read());
}

TEST_F(WindowPositionTest, NamedAfterTheProgramsBaseName) {
  Startup().program_path = ProgramPathOf("C:\\MY.TOOLS\\QRN.EXE");
  const std::string name = WindowPositionFileName();
  EXPECT_EQ(VTGETTEMPPATH() + "QRN.cfg", name);
}

TEST(FailureReport, TextInItsOrder) {
  JobTexts texts;
  UiText()[2] = " Free some space.";
  UiText()[29] = " failed at step ";
  EXPECT_EQ("C:\\DATA\\QRN001.B01 failed at step 1|Access is denied.",
            FailureReportText("C:\\DATA\\QRN001.B01", 1, 5, "Access is denied."));
  EXPECT_EQ("X failed at step 3|Too little. Free some space.",
            FailureReportText("X", 3, 9999, "Too little."));
  UiText()[28] = "Member ";
  EXPECT_EQ("Member PAYROLL", MemberFailurePrefix("PAYROLL"));
  EXPECT_EQ(7u + 255u, MemberFailurePrefix(std::string(400, 'm')).size());
}

}  // namespace
