// Start-up's reading of its name, network root and command line, the window
// position file and the failure report's text.
#include <gtest/gtest.h>

#include "appcore/cmdline.h"
#include "appcore/failtext.h"
#include "appcore/winpos.h"
#include "base/errtext.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

// The path is cut only at the first dot of the last component. Dots in folder names stay
// ("MY.TOOLS"), "QRN.V2.EXE" loses everything from its first dot, and a last component with no dot
// ("/opt/q.r/qrn") comes back unchanged.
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

// The targets come back upper-cased. Blanks and tabs around and between words are skipped, and the
// switch may be "/i", "/I" or a bare "i". A third word, an unknown or doubled switch, a second
// word that is not the switch, or a switch glued to the path each give kJobNotUnderstood, with the
// offending word reported upper-cased.
TEST(CommandLine, JobKindAndTarget) {
  const int32_t bad = kJobNotUnderstood;
  struct {
    const char *tail, *root;
    int32_t kind;
    const char* target;  // or, for a tail not understood, the word
  } cases[] = {
      {"", "C:\\APPS\\", kJobNone, ""},
      {"     ", "C:\\APPS\\", kJobNone, ""},
      {"data\\abc.b01 /i", "C:\\APPS\\", kJobReindex, "DATA\\ABC.B01"},
      {"data\\abc.b01 i", "C:\\APPS\\", kJobReindex, "DATA\\ABC.B01"},
      {"abc.b01", "C:\\APPS\\", kJobRebuild, "ABC.B01"},
      {"  abc.b01   /I  ", "C:\\APPS\\", kJobReindex, "ABC.B01"},
      {"abc.b01\t/I", "C:\\APPS\\", kJobReindex, "ABC.B01"},
      // Quotes group a path with blanks and are removed.
      {"\"x:\\my data\\qrn001.b01\"", "C:\\APPS\\", kJobRebuild, "X:\\MY DATA\\QRN001.B01"},
      {"\"x:\\dir\\qrn001.b01\" /i", "C:\\APPS\\", kJobReindex, "X:\\DIR\\QRN001.B01"},
      // A backslash before a quote makes it a plain quote, as in every Windows
      // program: the quotes do not group here.
      {"x:\\\"my data\" x:\\b.b01", "C:\\APPS\\", bad, "DATA X:\\B.B01"},
      // What is not understood runs nothing and is named.
      {"abc.b01 -I", "C:\\APPS\\", bad, "-I"},
      {"abc.b01 /X", "C:\\APPS\\", bad, "/X"},
      {"a.b01 b.b01 /i", "C:\\APPS\\", bad, "B.B01"},
      {"abc.b01 x /I", "C:\\APPS\\", bad, "X"},
      {"abc.b01    /I    third", "C:\\APPS\\", bad, "THIRD"},
      {"  abc.b01 /II", "C:\\APPS\\", bad, "/II"},
      {"/Iabc.b01", "C:\\APPS\\", bad, "/IABC.B01"},
      {"-i", "C:\\APPS\\", bad, "-I"},
      // A network root with blanks stays whole, quoted or not.
      {"\\\\srv\\my share\\db\\*.b01 /I", "\\\\SRV\\MY SHARE\\", kJobReindex,
       "\\\\SRV\\MY SHARE\\DB\\*.B01"},
      {"\"\\\\srv\\my share\\db\\*.b01\" /I", "\\\\SRV\\MY SHARE\\", kJobReindex,
       "\\\\SRV\\MY SHARE\\DB\\*.B01"},
      {"\\\\srv\\my share\\db\\*.b01 /I", "C:\\APPS\\", bad, "SHARE\\DB\\*.B01"},
  };
  // Trace of the backslash-quote case: x:\"my data" x:\b.b01 splits into x:"my and then data
  // followed by a quote that opens a group up to the end. The second word is therefore "data
  // x:\b.b01", which is not a switch, and it is reported as "DATA X:\B.B01".
  for (const auto& c : cases) {
    CommandLineJob job = ParseCommandLine(c.tail, c.root);
    EXPECT_EQ(c.kind, job.kind) << c.tail;
    // For a tail that is not understood, the last column is compared with the reported word
    // instead of the target.
    EXPECT_EQ(c.target, c.kind == bad ? job.word : job.target) << c.tail;
  }
}

// The splitting follows the Windows rules. 2n backslashes before a quote give n backslashes and
// the quote toggles grouping; 2n+1 give n backslashes and a literal quote; backslashes not before
// a quote are kept as they are. A pair of quotes with nothing between them yields one empty word,
// not none.
TEST(CommandLine, WordsAsWindowsProgramsSplitThem) {
  struct {
    const char* tail;
    std::vector<std::string> words;
  } cases[] = {
      {"a b", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"a\\\\\"b c\"", {"a\\b c"}},         // 2 backslashes and a quote: one, and the quote groups
      {"a\\\"b", {"a\"b"}},                 // 1 backslash and a quote: a quote
      {"c:\\dir\\ x", {"c:\\dir\\", "x"}},  // backslashes without a quote stay
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, CommandWords(c.tail)) << c.tail;
}

// dir_ is passed to NetworkRoot as the program folder, and QRNNET.CFG is written into it. The file
// name depends on the set prefix text that texts_ provides.
class NetworkRootTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TestTempDir(); }
  std::string dir_;
  JobTexts texts_;  // the set prefix text (TextId::kSetPrefix) is "QRN"
};

// The expected roots show the content upper-cased, cut at the first CR, LF or NUL, stripped of
// trailing blanks and clipped to 255 characters. Every "@PATH@", in any letter case, is replaced
// by the program folder. An empty file gives an empty root, not the folder. The folder is inserted
// as dir_ spells it, not upper-cased, so the expected text is built by replacing each <folder>
// marker with dir_.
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
    // Each search starts from the beginning again. The loop ends because dir_ itself holds no
    // "<folder>".
    for (size_t at; (at = expected.find("<folder>")) != std::string::npos;) {
      expected.replace(at, 8, dir_);
    }
    EXPECT_EQ(expected, NetworkRoot(dir_)) << c.content;
  }
}

// Changing the prefix text changes which file NetworkRoot looks for. The QRNNET.CFG written
// afterwards therefore no longer counts, and the program folder is returned again.
TEST_F(NetworkRootTest, NoFileMeansTheProgramFolder) {
  EXPECT_EQ(dir_, NetworkRoot(dir_));
  UiText()[5] = "ABC";
  WriteFileBytes(dir_ + "QRNNET.CFG", "\\\\other\\");
  EXPECT_EQ(dir_, NetworkRoot(dir_)) << "the file is named after the prefix";
}

// The root read from the file, after its CR/LF ending is dropped, is the prefix that lets the
// unquoted path with a blank stay one word in ParseCommandLine.
TEST_F(NetworkRootTest, RootWithBlanksSurvivesTheWordSplit) {
  WriteFileBytes(dir_ + "QRNNET.CFG", "\\\\srv\\my share\\\r\n");
  CommandLineJob job = ParseCommandLine("\\\\srv\\my share\\db\\*.b01 /I", NetworkRoot(dir_));
  EXPECT_EQ(kJobReindex, job.kind);
  EXPECT_EQ("\\\\SRV\\MY SHARE\\DB\\*.B01", job.target);
}

// Startup() is process-wide state. SetUp saves it and TearDown restores it, so the 1024x768 screen
// and 400x120 window set here do not reach other tests. The position file is named after
// program_path's base name, so the test-only name keeps any QRN.cfg untouched. The file is deleted
// in both SetUp and TearDown so no run starts with one left over.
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
  // The last argument 0 makes WindowPositionFile read. The -99 starting values would show if the
  // call left either value unset.
  std::pair<int32_t, int32_t> Read() {
    int32_t left = -99, top = -99;
    WindowPositionFile(left, top, 0);
    return {left, top};
  }
  StartupMetrics saved_;
};

// With no file, an empty file or fewer than four bytes, the window is centred at ((1024-400)/2,
// (768-120)/2) = (312, 324). Four bytes are two 16-bit values stored low byte first: 0x0028 is 40
// and 0x0032 is 50. 0xFFF8 (-8) comes back as 0. 0x9C40 is 40000, which read as signed is
// negative, so both values become 0. Bytes past the fourth are ignored.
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

// Centring a 2000x1000 window on 1024x768 would give (-488, -116), which comes back as (0, 0).
TEST_F(WindowPositionTest, WindowWiderThanTheScreenSitsAtZero) {
  Startup().window_width = 2000;
  Startup().window_height = 1000;
  EXPECT_EQ(std::make_pair(0, 0), Read());
}

// The last argument 1 makes WindowPositionFile write. The longer old file is replaced by exactly
// four bytes: 40000 as 0x9C40 and 77 as 0x004D, low byte first. Writing -8 and reading it back
// gives 0.
TEST_F(WindowPositionTest, WritesFourBytesAndReadsThemBack) {
  WriteFileBytes(WindowPositionFileName(), "an older, longer file");
  int32_t left = 40000, top = 77;
  WindowPositionFile(left, top, 1);
  EXPECT_EQ(std::string("\x40\x9C\x4D\x00", 4), ReadFileBytes(WindowPositionFileName()));
  left = -8;
  WindowPositionFile(left, top, 1);
  EXPECT_EQ(std::make_pair(0, 77), Read());
}

// The name takes the base name from ProgramPathOf, "QRN" from "C:\MY.TOOLS\QRN". It is placed in
// the temp folder with a lower-case ".cfg".
TEST_F(WindowPositionTest, NamedAfterTheProgramsBaseName) {
  Startup().program_path = ProgramPathOf("C:\\MY.TOOLS\\QRN.EXE");
  const std::string name = WindowPositionFileName();
  EXPECT_EQ(VTGETTEMPPATH() + "QRN.cfg", name);
}

// A saved position counts only where the window would lie mostly on a
// monitor that is there now.
TEST(WindowPosition, MostlyOnAMonitor) {
  // Rectangles are left, top, right, bottom; the no-size case has left equal to right. The window
  // 1100..1522 is 422 wide: on one 1280-wide monitor only 180 of it lie on the screen, under half,
  // while 1000..1422 has 280 on it. With the second monitor, 242 of the 1100..1522 window lie on
  // that monitor, which is more than half.
  const std::vector<ScreenRect> one = {{0, 0, 1280, 1024}};
  const std::vector<ScreenRect> two = {{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}};
  struct {
    ScreenRect window;
    // A reference to one of the two vectors above, which outlive the case array.
    const std::vector<ScreenRect>& monitors;
    bool on;
  } cases[] = {
      {{100, 100, 522, 232}, one, true},
      {{3000, 100, 3422, 232}, one, false},  // a monitor since unplugged
      {{3000, 100, 3422, 232}, two, false},
      {{2000, 100, 2422, 232}, two, true},
      {{1100, 100, 1522, 232}, one, false},  // more than half off the right edge
      {{1000, 100, 1422, 232}, one, true},   // more than half on
      {{1100, 100, 1522, 232}, two, true},   // across two, more than half on the second
      {{100, 1000, 522, 1132}, one, false},  // below the bottom
      {{100, 100, 100, 232}, one, false},    // no size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.on, MostlyOnAMonitor(c.window, c.monitors)) << c.window.left << "," << c.window.top;
  }
}

// The box names what failed, says in plain words what went wrong with which
// file and what to do, and ends with the step and code as a detail.
TEST(FailureReport, NamesTheFileAndSaysWhatToDo) {
  // UiText is grown to 37 entries and the texts the report uses are set by index; other entries
  // keep whatever they held. The expected reports join their lines with "|".
  JobTexts texts;
  if (UiText().size() < 37) UiText().resize(37);
  UiText()[2] = " Free some space.";
  UiText()[29] = " failed.";
  UiText()[35] = "Details: step ";
  UiText()[36] = ", code ";
  const std::string db = "C:\\DATA\\QRN001.B01";
  struct Case {
    Failure failure;
    std::string code_text;
    std::string expected;
  } cases[] = {
      {{db, 3, 32, db, 0, 0},
       "In use.",
       db + " failed.|" + db +
           " is in use by another program. Close that program, or wait until it has finished "
           "with the file, then try again.|Details: step 3, code 32"},
      {{db, 4, 5, "C:\\DATA\\QRN001.I01", 0, 0},
       "Access is denied.",
       db + " failed.|Access to C:\\DATA\\QRN001.I01 was denied. Check that the file is not "
            "read-only and that you may change it and its folder, then try again.|Details: step "
            "4, code 5"},
      {{db, 3, 9999, db, 300 * 1024 * 1024 + 1, 99 * 1024 * 1024 + 5},
       "Too little.",
       db + " failed.|Too little. It needs 301 MB free on the disk of " + db +
           "; the disk has 99 MB free.|Free some space.|Details: step 3, code 9999"},
      {{db, 3, 9999, "", 0, 0},
       "Too little.",
       db + " failed.|Too little.|Free some space.|Details: step 3, code 9999"},
      {{"Member A.TXT", 7, 1392, "C:\\LIB.B01", 0, 0},
       "Damaged.",
       "Member A.TXT failed.|Damaged. The damage is in C:\\LIB.B01.|Details: step 7, code 1392"},
      // Without a file the code's own text stands alone.
      {{db, 1, 32, "", 0, 0}, "In use.", db + " failed.|In use.|Details: step 1, code 32"},
      {{"Member B", 6, 87, "C:\\OUT\\B", 0, 0},
       "Bad.",
       "Member B failed.|Bad. (C:\\OUT\\B)|Details: step 6, code 87"},
  };
  // The cases show each code's own wording: 32 is "in use" and 5 is "access denied", each naming
  // the file. With space figures, 300 MB plus 1 byte needed is rounded up to 301 MB, and 99 MB
  // plus 5 bytes free is rounded down to 99 MB. With no file given, the figures are left out. 1392
  // names where the damage is, and any other code puts the file in parentheses after its text.
  for (const Case& c : cases) EXPECT_EQ(c.expected, FailureReportText(c.failure, c.code_text));
  // What is on disk comes before the detail line.
  EXPECT_EQ(db + " failed.|In use.|Nothing was changed.|Details: step 1, code 32",
            FailureReportText(cases[5].failure, "In use.", "Nothing was changed."));
  // MemberFailurePrefix puts text 28 before the member name and clips the name to 255 characters,
  // so a 400-character name gives 7 + 255.
  UiText()[28] = "Member ";
  EXPECT_EQ("Member PAYROLL", MemberFailurePrefix("PAYROLL"));
  EXPECT_EQ(7u + 255u, MemberFailurePrefix(std::string(400, 'm')).size());
}

// Counts get thousands separators, and the nouns follow the count: "1 deleted record", "2 older
// versions". The wording depends on the mode: a rebuild keeps and drops, while a re-index indexes
// and passes over. Damage in a re-index is only passed over and names no salvage file. In a
// rebuild, the summary adds the salvage file and a QRNCLI.EXE command built from texts 80 to 82,
// and JobDroppedDamage turns true.
TEST(FailureReport, JobSummarySaysWhatWasDroppedAndWhereItIsKept) {
  JobTexts texts;
  if (UiText().size() < 83) UiText().resize(83);
  UiText()[80] = "Get them back: ";
  UiText()[81] = " FOLDER|Each goes into FOLDER as ";
  UiText()[82] = "-OFFSET.bin.";
  RebuildReport r;
  r.data_file = "C:\\DATA\\QRN001.B01";
  r.kept = 1234567;
  r.deleted = 1;
  r.older = 2;
  EXPECT_EQ(
      "C:\\DATA\\QRN001.B01 rebuilt.|1,234,567 records kept; 1 deleted record and 2 older "
      "versions dropped.|No damage found.",
      JobSummaryText(r));
  EXPECT_FALSE(JobDroppedDamage(r));
  r.damage.push_back({10, 4096, DamageKind::kNoMarker});
  r.damaged_bytes = 4096;
  r.salvage_file = "C:\\DATA\\QRN001.S01";
  r.mode = kModeReindex;
  EXPECT_EQ(
      "C:\\DATA\\QRN001.B01 re-indexed.|1,234,567 records indexed; 1 deleted record and 2 "
      "older versions passed over.|1 damaged stretch (4,096 bytes) passed over.",
      JobSummaryText(r));
  r.mode = kModeRebuild;
  EXPECT_EQ(
      "C:\\DATA\\QRN001.B01 rebuilt.|1,234,567 records kept; 1 deleted record and 2 older "
      "versions dropped.|1 damaged stretch (4,096 bytes) cut out and kept in "
      "C:\\DATA\\QRN001.S01.|Get them back: QRNCLI.EXE salvage C:\\DATA\\QRN001.B01 FOLDER|"
      "Each goes into FOLDER as QRN001.B01-OFFSET.bin.",
      JobSummaryText(r));
  EXPECT_TRUE(JobDroppedDamage(r));
  // The salvage file is named once.
  const std::string text = JobSummaryText(r);
  // The first and last match are equal only when the name occurs exactly once.
  EXPECT_EQ(text.find("QRN001.S01"), text.rfind("QRN001.S01"));
}

// Each box says a thing once, on lines that start without blanks: the space
// a job needed and had with what to do, whatever the job; which name limit
// a name passes; a database that is not a library; a file an extract left.
TEST(FailureReport, SaysEachThingOnceAndNamesTheLimits) {
  // Text 2 begins with a bar and a blank, yet the reports must start no line with a blank and must
  // not break the line twice. Space is given in KB when it is small (3 MB is 3,072 KB) and in
  // bytes when smaller still. A member name over 12 characters (VERYLONGNAME.TXT has 16) and a
  // path over 255 bytes ("C:\" plus 300 is 303) name their limits. kErrNotLibrary uses QrnCodeText
  // rather than the code text passed in.
  JobTexts texts;
  if (UiText().size() < 83) UiText().resize(83);
  // An older QRN.SYS put a line break and a blank before the advice.
  UiText()[2] = "| Free some space, or move the database to a larger disk.";
  UiText()[29] = " failed.";
  UiText()[35] = "Details: step ";
  UiText()[36] = ", code ";
  const std::string db = "C:\\DATA\\QRN001.B01";
  const std::string unchanged = "Nothing was changed: " + db + " and its index are as they were.";
  const std::string long_path = "C:\\" + std::string(300, 'p');
  struct Case {
    Failure failure;
    std::string code_text, state, what;
  } cases[] = {
      {{db, 4, 112, db, 3 * 1024 * 1024, 512 * 1024},
       "There is not enough space on the disk.",
       unchanged,
       "There is not enough space on the disk. It needs 3,072 KB free on the disk of " + db +
           "; the disk has 512 KB free.|Free some space, or move the database to a larger disk."},
      {{db, 3, 9999, db, 300 * 1024 * 1024 + 1, 99 * 1024 * 1024 + 5},
       "There is not enough free disk space for the rebuild. Nothing was changed.",
       unchanged,
       "There is not enough free disk space for the rebuild. It needs 301 MB free on the disk "
       "of " +
           db +
           "; the disk has 99 MB free.|Free some space, or move the database to a "
           "larger disk."},
      {{"Member A.TXT", 5, 39, "C:\\LIB.B01", 5000, 100},
       "The disk is full.",
       "",
       "The disk is full. It needs 5,000 bytes free on the disk of C:\\LIB.B01; the disk has "
       "100 bytes free.|Free some space, or move the database to a larger disk."},
      {{"Member VERYLONGNAME.TXT", 5, 206, "C:\\SRC\\VERYLONGNAME.TXT", 0, 0},
       "File name is too long.",
       "",
       "A member's name (its file name) is at most 12 characters long; VERYLONGNAME.TXT has "
       "16. Give the file a shorter name, then try again."},
      {{"Member X", 5, 206, long_path, 0, 0},
       "File name is too long.",
       "",
       "A library's or member's path is at most 255 bytes long; this one has 303."},
      {{"Member README.TXT", 6, kErrNotLibrary, db, 0, 0},
       "Some DNS text.",
       "",
       db + ": " + QrnCodeText(kErrNotLibrary)},
      {{"Member A.TXT", 6, 183, "C:\\OUT\\A.TXT", 0, 0},
       "Cannot create.",
       "",
       "C:\\OUT\\A.TXT exists already and was left as it is."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.code);
    const std::string text = FailureReportText(c.failure, c.code_text, c.state);
    // The layout is the subject with " failed.", then the problem with its advice, then the state
    // line only when there is one, then the step and code.
    EXPECT_EQ(c.failure.subject + " failed.|" + c.what + "|" +
                  (c.state.empty() ? "" : c.state + "|") + "Details: step " +
                  std::to_string(c.failure.step) + ", code " + std::to_string(c.failure.code),
              text);
    // No line may start with a blank, even though text 2 brings one.
    EXPECT_EQ(std::string::npos, text.find("| ")) << text;
    // In the second case the code text itself ends with "Nothing was changed." and the state says
    // it again. The expected problem line drops the code text's copy, so the sentence appears
    // once.
    EXPECT_EQ(text.find("Nothing was changed"), text.rfind("Nothing was changed")) << text;
  }
}

// A database that is not there is said to be missing, and nothing more.
TEST(FailureReport, AMissingDatabaseHasNoStateToTell) {
  // For a missing database, JobStateText gives no state line. Any other failure on it, such as a
  // sharing violation, says the database and index are unchanged, and the failure text still says
  // the file was not found.
  RebuildReport r;
  r.data_file = "C:\\DATA\\QRN001.B01";
  r.failed_file = r.data_file;
  r.code = kErrFileNotFound;
  EXPECT_EQ("", JobStateText(r, "QRNCLI.EXE"));
  r.code = kErrSharingViolation;
  EXPECT_EQ("Nothing was changed: C:\\DATA\\QRN001.B01 and its index are as they were.",
            JobStateText(r, "QRNCLI.EXE"));
  Failure f{r.data_file, 3, kErrFileNotFound, r.data_file, 0, 0};
  EXPECT_NE(std::string::npos,
            FailureReportText(f, "Not found.", "").find(r.data_file + " was not found."));
}

}  // namespace
