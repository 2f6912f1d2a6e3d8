// The qrn command line, run in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "base/fs.h"
#include "cli/commands.h"
#include "datafile/datamap.h"
#include "jobs/jobdisplay.h"
#include "qrn_version.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

// Path separator of the platform: a backslash on Windows, '/' elsewhere. The tests build folder
// paths with it so the expected messages match what the program prints.
const char kSep = static_cast<char>(std::filesystem::path::preferred_separator);
#ifdef _WIN32
// The program's name as the extract refusal spells it in its hint about --replace; the Windows
// build expects this upper-case form.
const std::string kProgramName = "QRNCLI.EXE";
#else
const std::string kProgramName = "qrn";
#endif

}  // namespace

// Runs the command line in this process against the runner's own streams and display, and returns
// RunQrn's exit code.
int CliRunner::Run(const std::vector<std::string>& args) {
  // Both streams are emptied first, so out_ and err_ hold only this run's text. The tests compare
  // whole strings and would otherwise see earlier runs too.
  out_.str("");
  err_.str("");
  CliIo io;
  io.out = &out_;
  io.err = &err_;
  io.display = &display_;
  return RunQrn(args, io);
}

namespace {

// Each test works in a fresh temporary folder that is also made the current folder.
class CliTest : public ::testing::Test, protected CliRunner {
 protected:
  using CliRunner::Run;
  void SetUp() override {
    dir_ = TestTempDir();
    cwd_ = std::make_unique<CurrentDirGuard>(dir_);
  }
  // The guard is released here, before the fixture itself is destroyed.
  void TearDown() override { cwd_.reset(); }
  std::string dir_;
  std::unique_ptr<CurrentDirGuard> cwd_;
};

TEST_F(CliTest, BadUsageExitsWith2) {
  // Each case breaks the grammar its own way: no verb, an unknown verb, too few or too many names,
  // an option missing its value, an unknown option, an empty name, or a library verb with no files
  // or keys.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "x.b01"},
      {"rebuild"},
      {"rebuild", "a.b01", "b.b01"},
      {"rebuild", "a.b01", "--prefix"},
      {"verify", "a.b01", "--bogus"},
      {"keys", ""},
      {"add", "a.b01"},
      {"extract"},
      {"delete", "", "KEY"},
      {"list"},
      {"list", "a.b01", "KEY"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(2, Run(args)) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(std::string::npos, err_.str().find("usage:"));
  }
  // Help alone is not a usage error: it exits 0.
  EXPECT_EQ(0, Run({"--help"}));
}

TEST_F(CliTest, RebuildThenKeysThenVerify) {
  // The three keys are chosen to need escaping: a backslash, a space and the control byte 0x01.
  WriteFileBytes(dir_ + "ABC001.B01", MakeRecord("one", "b\\x") + MakeRecord("two", "A B") +
                                          MakeRecord("three", std::string("\x01Z", 2)));
  // Rebuild is given the index's name and still works, reporting 3 keys.
  ASSERT_EQ(0, Run({"rebuild", dir_ + "ABC001.I01"})) << err_.str();
  EXPECT_NE(std::string::npos, out_.str().find("rebuilt "));
  EXPECT_NE(std::string::npos, out_.str().find(": 3 keys"));
  ASSERT_EQ(0, Run({"keys", dir_ + "ABC001.B01", "--values"}));
  const int32_t three = static_cast<int32_t>(MakeRecord("three", "x").size());
  const int32_t two = static_cast<int32_t>(MakeRecord("two", "x").size());
  // Keys come out in ascending byte order (0x01 before 'A' before 'b'), each escaped, then a tab
  // and a number. The numbers are sums of MakeRecord sizes, so the expectation follows the record
  // layout rather than fixed values.
  EXPECT_EQ("\\x01Z\t" + std::to_string(three) + "\nA\\x20B\t" + std::to_string(three + two) +
                "\nb\\x5Cx\t" + std::to_string(three + two + three - 2) + "\n",
            out_.str());
  // Verify is a dry run: it keeps all three records and finds no mismatch, both in JSON and in the
  // plain report.
  ASSERT_EQ(0, Run({"verify", dir_ + "ABC001.B01", "--json"}));
  EXPECT_NE(std::string::npos, out_.str().find("\"kept\":3"));
  EXPECT_NE(std::string::npos, out_.str().find("\"mismatch_count\":0"));
  ASSERT_EQ(0, Run({"verify", dir_ + "ABC001.B01"}));
  EXPECT_NE(std::string::npos, out_.str().find("0 entries do not match"));
}

// JSON is UTF-8 whose strings give the name's bytes back: well-formed UTF-8
// as it is, any other byte as the lone surrogate \uDCXX.
TEST_F(CliTest, JsonKeepsUtf8NamesAndEscapesOtherBytes) {
#ifdef _WIN32
  // Names on Windows are UTF-16 on disk: only well-formed ones can be made.
  const std::string cases[] = {"d\xC3\xA9j\xC3\xA0", "\xE2\x82\xAC \xF0\x9F\x98\x80"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    const std::string folder = dir_ + c + kSep;
    MakeDir(folder);
    WriteFileBytes(folder + "ABC001.B01", MakeRecord("one", "ONE"));
    std::string in_json;
    // The Windows path holds backslashes, which a JSON string must double.
    for (char ch : folder + "ABC001.B01")
      in_json += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    ASSERT_EQ(0, Run({"verify", folder + "ABC001.B01", "--json"})) << err_.str();
    EXPECT_NE(std::string::npos, out_.str().find("\"data_file\":\"" + in_json + "\""))
        << out_.str();
  }
#else
  // Each folder name is raw bytes next to how it must appear inside a JSON string. The last case
  // checks that a quote and a backslash are escaped as usual.
  const struct {
    std::string folder, in_json;
  } cases[] = {
      {"d\xC3\xA9j\xC3\xA0", "d\xC3\xA9j\xC3\xA0"},                        // déjà
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // four-byte form
      {"bad\xFF\xC3", "bad\\uDCFF\\uDCC3"},                                // not UTF-8
      {"over\xC0\xAF", "over\\uDCC0\\uDCAF"},                              // overlong "/"
      {"sur\xED\xA0\x80", "sur\\uDCED\\uDCA0\\uDC80"},                     // a surrogate
      {"q\"b\\t", "q\\\"b\\\\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir_ + c.folder + kSep;
    MakeDir(folder);
    WriteFileBytes(folder + "ABC001.B01", MakeRecord("one", "ONE"));
    ASSERT_EQ(0, Run({"verify", folder + "ABC001.B01", "--json"})) << err_.str();
    // dir_ goes into the expected text as it is, since only the folder under it carries unusual
    // bytes. The join is '/' because this branch is not Windows.
    EXPECT_NE(std::string::npos,
              out_.str().find("\"data_file\":\"" + dir_ + c.in_json + "/ABC001.B01\""))
        << out_.str();
    // Rebuild's JSON names the file the same way.
    ASSERT_EQ(0, Run({"rebuild", folder + "ABC001.B01", "--json"})) << err_.str();
    EXPECT_NE(std::string::npos, out_.str().find(c.in_json + "/ABC001.B01\"")) << out_.str();
  }
#endif
}

TEST_F(CliTest, FailureNamesTheFileAndTheCode) {
  // Exit code 1 marks a failure on a file, as against 2 for bad usage.
  EXPECT_EQ(1, Run({"rebuild", dir_ + "NONE01.B01"}));
  // A database that is not there is said to be missing, and nothing more.
  EXPECT_EQ("qrn: " + dir_ + "NONE01.B01: code 2: The system cannot find the file specified.\n",
            err_.str());
  // Keys names the .I01 file in its failure, although it was given the .B01 name.
  EXPECT_EQ(1, Run({"keys", dir_ + "NONE01.B01"}));
  EXPECT_NE(std::string::npos, err_.str().find("NONE01.I01: code 2"));
}

TEST_F(CliTest, LeftoverCopyIsNamedAndCanBePutBackOrTheRebuildGoesOn) {
  WriteFileBytes(dir_ + "ABC001.B01", MakeRecord("one", "ONE"));
  WriteFileBytes(dir_ + "QRNTMP.B01", MakeRecord("two", "TWO"));
  // The journal marks QRNTMP.B01 as the copy of an interrupted low-space rebuild of ABC001.B01.
  WriteLeftoverJournal(dir_ + "ABC001.B01", dir_ + "QRNTMP.B01");
  // A re-index cannot work on it: both ways on are named.
  EXPECT_EQ(1, Run({"reindex", dir_ + "ABC001.B01"}));
  EXPECT_NE(std::string::npos, err_.str().find("code 80"));
  EXPECT_NE(std::string::npos, err_.str().find("wait in " + dir_ + "QRNTMP.B01"));
  EXPECT_NE(std::string::npos, err_.str().find(" rebuild " + dir_ + "ABC001.B01"));
  EXPECT_NE(std::string::npos, err_.str().find(" restore " + dir_ + "ABC001.B01"));
  // Restore appends the copy's one record to the data file, giving one then two.
  ASSERT_EQ(0, Run({"restore", dir_ + "ABC001.B01"})) << err_.str();
  EXPECT_NE(std::string::npos, out_.str().find("put back 1 records"));
  EXPECT_EQ(MakeRecord("one", "ONE") + MakeRecord("two", "TWO"),
            ReadFileBytes(dir_ + "ABC001.B01"));
  // A second restore finds nothing left, so the first one cleared the leftover state; a rebuild
  // then succeeds.
  ASSERT_EQ(0, Run({"restore", dir_ + "ABC001.B01"}));
  EXPECT_NE(std::string::npos, out_.str().find("nothing to put back"));
  EXPECT_EQ(0, Run({"rebuild", dir_ + "ABC001.B01"}));

  // The same leftover again: the rebuild goes on with it and says so.
  WriteFileBytes(dir_ + "ABC001.B01", MakeRecord("one", "ONE"));
  WriteFileBytes(dir_ + "QRNTMP.B01", MakeRecord("two", "TWO"));
  WriteLeftoverJournal(dir_ + "ABC001.B01", dir_ + "QRNTMP.B01");
  // Given the same leftover, rebuild finishes the interrupted job instead of refusing. The copy's
  // record comes first in the result, and the copy is removed.
  ASSERT_EQ(0, Run({"rebuild", dir_ + "ABC001.B01"})) << err_.str();
  EXPECT_NE(std::string::npos,
            out_.str().find("went on with the interrupted low-space rebuild of " + dir_ +
                            "ABC001.B01: 1 record was already in its copy"))
      << out_.str();
  EXPECT_EQ(MakeRecord("two", "TWO") + MakeRecord("one", "ONE"),
            ReadFileBytes(dir_ + "ABC001.B01"));
  EXPECT_FALSE(FileExists(dir_ + "QRNTMP.B01"));
}

TEST_F(CliTest, NumberedSetWithAPrefix) {
  WriteFileBytes(dir_ + "LIB001.B07", MakeRecord("one", "ONE"));
  WriteFileBytes(dir_ + "LIB002.B07", MakeRecord("two", "TWO"));
  // The wildcard picks both numbered files. Each is re-indexed and gets an index with the same
  // number, I07 for B07.
  ASSERT_EQ(0, Run({"reindex", dir_ + "*.B07", "--prefix", "LIB"})) << err_.str();
  EXPECT_NE(std::string::npos, out_.str().find("LIB001.B07: 1 keys"));
  EXPECT_NE(std::string::npos, out_.str().find("LIB002.B07: 1 keys"));
  EXPECT_TRUE(FileExists(dir_ + "LIB002.I07"));
}

TEST_F(CliTest, LibraryVerbsHandleEachMemberAndReportEachFailure) {
  const std::string lib = dir_ + "LIB001.B01";
  const std::string out = dir_ + "out" + kSep;
  std::filesystem::create_directories(out);
  WriteFileBytes(dir_ + "one.txt", "first");
  WriteFileBytes(dir_ + "TWO.BIN", "second!");
  ASSERT_TRUE(SetFileTimeOf(dir_ + "one.txt", 132274532961234567));  // 2020-02-29 12:34:56.12
  ASSERT_TRUE(SetFileTimeOf(dir_ + "TWO.BIN", 125911584000000000));  // 2000-01-01 00:00:00
  // A missing file's message gives the path, code 2 and the code's text.
  const std::string missing = "qrn: " + dir_ + "NONE.TXT: code 2: " + CodeText(2) + "\n";

  // A missing file in the middle does not stop the others. Both are added, the failure goes to
  // err_, and the exit code is 1.
  EXPECT_EQ(1, Run({"add", lib, dir_ + "one.txt", dir_ + "NONE.TXT", dir_ + "TWO.BIN"}));
  EXPECT_EQ("added " + dir_ + "one.txt\nadded " + dir_ + "TWO.BIN\n", out_.str());
  EXPECT_EQ(missing, err_.str());
  ASSERT_EQ(0, Run({"list", lib}));
  // Members are listed under upper-case names, with size and modification time shown to the
  // second.
  EXPECT_EQ("ONE.TXT\t5\t2020-02-29 12:34:56\nTWO.BIN\t7\t2000-01-01 00:00:00\n", out_.str());

  // The member is picked by the name part of the output path, found regardless of case: one.txt is
  // written from ONE.TXT, while NONE.TXT fails with code 2.
  EXPECT_EQ(1, Run({"extract", lib, out + "NONE.TXT", out + "one.txt"}));
  EXPECT_EQ("qrn: " + out + "NONE.TXT: code 2: " + CodeText(2) + "\n", err_.str());
  EXPECT_EQ("first", ReadFileBytes(out + "one.txt"));
  // A name that cannot be a file fails with a code of its own.
  EXPECT_EQ(1, Run({"extract", lib, out + "A:B"}));
  EXPECT_NE(std::string::npos, err_.str().find(": code 123: "));

  WriteFileBytes(dir_ + "one.txt", "first, again");
  // Update replaces the member from the file of the same name. Delete matches two.bin against
  // TWO.BIN, and a second delete of it fails.
  EXPECT_EQ(0, Run({"update", lib, dir_ + "one.txt"}));
  EXPECT_EQ(0, Run({"delete", lib, "two.bin"}));
  EXPECT_EQ("deleted two.bin\n", out_.str());
  EXPECT_EQ(1, Run({"delete", lib, "two.bin"}));
  ASSERT_EQ(0, Run({"list", lib}));
  // The 12 is the length of "first, again"; only this prefix is compared because the time varies.
  EXPECT_EQ("ONE.TXT\t12\t", out_.str().substr(0, 11));
  ASSERT_EQ(0, Run({"keys", lib}));
  // Keys on a library lists the members left, one per line.
  EXPECT_EQ("ONE.TXT\n", out_.str());

  EXPECT_EQ(1, Run({"list", dir_ + "NONE01.B01"}));
  EXPECT_EQ("qrn: " + dir_ + "NONE01.B01: code 2: " + CodeText(2) + "\n", err_.str());
}

// An extract never writes over a file unless told to: each existing file is
// named with the way to replace it, and the other members are written.
TEST_F(CliTest, ExtractReplacesOnlyWithReplace) {
  const std::string lib = dir_ + "LIB001.B01", out = dir_ + "out" + kSep;
  std::filesystem::create_directories(out);
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) WriteFileBytes(dir_ + name, name);
  ASSERT_EQ(0, Run({"add", lib, dir_ + "ONE.TXT", dir_ + "TWO.TXT"})) << err_.str();
  WriteFileBytes(out + "ONE.TXT", "mine");
  // One target exists on disk already. It is left as it was while the other is still written, and
  // the exit code is 1.
  EXPECT_EQ(1, Run({"extract", lib, out + "ONE.TXT", out + "TWO.TXT"}));
  EXPECT_EQ("extracted " + out + "TWO.TXT\n", out_.str());
  EXPECT_EQ("qrn: " + out + "ONE.TXT: code 183: the file exists already and was left as it is; " +
                kProgramName + " extract --replace replaces it\n",
            err_.str());
  EXPECT_EQ("mine", ReadFileBytes(out + "ONE.TXT"));
  EXPECT_EQ("TWO.TXT", ReadFileBytes(out + "TWO.TXT"));
  // With --replace both are written and nothing goes to err_.
  EXPECT_EQ(0, Run({"extract", lib, out + "ONE.TXT", out + "TWO.TXT", "--replace"}));
  EXPECT_EQ("", err_.str());
  EXPECT_EQ("ONE.TXT", ReadFileBytes(out + "ONE.TXT"));
  // It goes with extract only.
  EXPECT_EQ(2, Run({"add", lib, dir_ + "ONE.TXT", "--replace"}));
  EXPECT_NE(std::string::npos, err_.str().find("--replace goes with extract only"));
}

// A plain database is not a library: every library verb says so.
TEST_F(CliTest, LibraryVerbsOnAPlainDatabaseSayItIsNoLibrary) {
  const std::string db = dir_ + "ABC001.B01";
  WriteFileBytes(db, MakeRecord("a plain record", "REC1"));
  // The re-index gives the database an index, so the failures below come from its not being a
  // library rather than from a missing file.
  ASSERT_EQ(0, Run({"reindex", db})) << err_.str();
  const std::string said = "qrn: " + db + ": code 9995: " + CodeText(9995) + "\n";
  EXPECT_NE(std::string::npos, CodeText(9995).find("not a library"));
  EXPECT_EQ(1, Run({"list", db}));
  EXPECT_EQ(said, err_.str());
  // Extract names the output path in its failure and writes nothing there.
  EXPECT_EQ(1, Run({"extract", db, dir_ + "REC1"}));
  EXPECT_EQ("qrn: " + dir_ + "REC1: code 9995: " + CodeText(9995) + "\n", err_.str());
  EXPECT_FALSE(FileExists(dir_ + "REC1"));
}

TEST_F(CliTest, VersionGoesToStandardOutput) {
  EXPECT_EQ(0, Run({"--version"}));
  // Version text goes to out_, with nothing on err_.
  EXPECT_EQ(std::string("qrn ") + QRN_VERSION + "\n", out_.str());
  EXPECT_EQ("", err_.str());
}

// Every verb explains itself on standard output, however help is asked for,
// and no verb borrows another's text.
TEST_F(CliTest, EachVerbHasAHelpOfItsOwn) {
  struct {
    std::string verb, usage, says;
  } verbs[] = {
      {"rebuild", "rebuild TARGET [--prefix P] [--json]", "salvage file"},
      {"reindex", "reindex TARGET [--prefix P] [--json]", "leaves the data"},
      {"verify", "verify DB [--json] [--map] [--map-file FILE.svg]", "dry run"},
      {"keys", "keys DB [--values]", "ascending order"},
      {"restore", "restore DB", "low-space rebuild"},
      {"salvage", "salvage DB [FOLDER]", "-OFFSET.bin"},
      {"add", "add LIB FILE...", "same key is replaced"},
      {"extract", "extract LIB [FOLDER/]KEY... [--replace]", "modification time"},
      {"delete", "delete LIB KEY...", "marked deleted"},
      {"update", "update LIB FOLDER/KEY...", "must\nexist already"},
      {"list", "list LIB", "size in bytes"},
  };
  std::set<std::string> texts;
  for (const auto& v : verbs) {
    // There are five ways to ask: the long or short option after the verb, the option after other
    // arguments, and the help verb or option before the verb.
    const std::vector<std::vector<std::string>> asks = {{v.verb, "--help"},
                                                        {v.verb, "-h"},
                                                        {v.verb, "DB", "--json", "--help"},
                                                        {"help", v.verb},
                                                        {"--help", v.verb}};
    std::string first;
    for (const auto& args : asks) {
      const std::string how = ::testing::PrintToString(args);
      EXPECT_EQ(0, Run(args)) << how;
      EXPECT_EQ("", err_.str()) << how;
      // The first answer is kept, and each other way must give the same text.
      if (first.empty()) first = out_.str();
      EXPECT_EQ(first, out_.str()) << how;
    }
    // Each text starts with its own usage line and carries the verb's own phrase, the disk section
    // and the exit codes.
    EXPECT_EQ(0u, first.find("usage: qrn " + v.usage + "\n")) << first;
    EXPECT_NE(std::string::npos, first.find(v.says)) << first;
    EXPECT_NE(std::string::npos, first.find("On disk:")) << first;
    EXPECT_NE(std::string::npos, first.find("Exit codes: 0 ")) << first;
    texts.insert(first);
  }
  // The set keeps one copy of equal texts, so one entry per verb proves that no two verbs share a
  // text.
  EXPECT_EQ(std::size(verbs), texts.size());
}

// Help and version asked for wrongly are usage errors: nothing on standard
// output, the reason and the usage on standard error, exit code 2.
TEST_F(CliTest, HelpOrVersionAskedForWronglyIsAUsageError) {
  struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"frobnicate", "--help"}, "unknown command frobnicate"},
      {{"help", "frobnicate"}, "unknown command frobnicate"},
      {{"--help", "rebuild", "verify"}, "--help takes at most one verb"},
      {{"--version", "a.b01"}, "--version takes nothing"},
      {{"rebuild", "a.b01", "--version"}, "unknown option --version"},
      // After the first word -h is a file's name, not a request for help.
      {{"keys", "a.b01", "-h"}, "keys takes one database"},
  };
  for (const auto& c : cases) {
    const std::string how = ::testing::PrintToString(c.args);
    EXPECT_EQ(2, Run(c.args)) << how;
    EXPECT_EQ("", out_.str()) << how;
    // The reason comes right after "qrn: " at the very start of err_, with the usage somewhere
    // after it.
    EXPECT_EQ(0u, err_.str().find("qrn: " + c.reason)) << how << ": " << err_.str();
    EXPECT_NE(std::string::npos, err_.str().find("usage:")) << how;
  }
}

// Keys are fixed-width and padded with spaces, and trailing spaces are dropped, so an all-space
// key prints empty. A space inside becomes \x20 and a backslash \x5C. Bytes outside printable
// ASCII, including 0x7F and 0x80 up, go out as \xNN.
TEST(EscapeKey, PrintableBytesStayOthersAreHex) {
  struct {
    std::string key, printed;
  } cases[] = {
      {"ABC         ", "ABC"},
      {"A B         ", "A\\x20B"},
      {"back\\slash  ", "back\\x5Cslash"},
      {std::string("\x00\x7F\x80\xFF", 4) + "        ", "\\x00\\x7F\\x80\\xFF"},
      {"~!          ", "~!"},
      {"            ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.printed, EscapeKey(c.key));
}

}  // namespace

namespace {

// The tags of an XML document balance, each attribute is quoted, and no
// '<' or '&' stands bare in text: enough to tell a well-formed picture.
bool TagsBalance(const std::string& xml, std::string* why) {
  std::vector<std::string> open;
  size_t i = 0;
  // An XML declaration at the start is skipped up to its closing "?>".
  if (xml.rfind("<?xml", 0) == 0) i = xml.find("?>") + 2;
  while (i < xml.size()) {
    const size_t lt = xml.find('<', i);
    // The text runs from the end of the last tag to the next '<', or to the end.
    const std::string text = xml.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
    for (size_t a = text.find('&'); a != std::string::npos; a = text.find('&', a + 1)) {
      // Each '&' must be followed by a ';' later in the same text; the entity between them is not
      // checked.
      if (text.find(';', a) == std::string::npos) return *why = "bare & in " + text, false;
    }
    if (lt == std::string::npos) break;
    const size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) return *why = "unclosed tag", false;
    const std::string tag = xml.substr(lt + 1, gt - lt - 1);
    if (tag.find('<') != std::string::npos) return *why = "< inside " + tag, false;
    // An odd count of double quotes means an attribute is unquoted or unclosed.
    if (std::count(tag.begin(), tag.end(), '"') % 2) return *why = "quote in " + tag, false;
    // The name runs from after a leading '/' to the first space or '/'. For "/g" that is "g"; for
    // "rect x=\"1\"/" it is "rect".
    const std::string name =
        tag.substr(tag[0] == '/', tag.find_first_of(" />", 1) - (tag[0] == '/'));
    // A closing tag must match the innermost open one.
    if (tag[0] == '/') {
      if (open.empty() || open.back() != name)
        return *why = "</" + name + "> closes nothing", false;
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(name);
    }
    i = gt + 1;
  }
  // Any name still on the stack was never closed.
  if (!open.empty()) return *why = "<" + open.back() + "> left open", false;
  return true;
}

}  // namespace

// verify --map draws the row after the report, in letters or colours;
// --map-file writes the picture; --json carries the cells.
TEST_F(CliTest, VerifyDrawsTheDataMap) {
  std::string data;
  // Twenty records with 200-byte contents and keys K0 to K19, then 30 bytes that form no record.
  for (int i = 0; i < 20; ++i) data += MakeRecord(std::string(200, 'p'), "K" + std::to_string(i));
  data += std::string(30, 'J');  // damage at the end
  const std::string db = dir_ + "MAP001.B01";
  WriteFileBytes(db, data);

  ASSERT_EQ(0, Run({"verify", db, "--map"})) << err_.str();
  const std::string plain = out_.str();
  EXPECT_NE(std::string::npos, plain.find("map\n"));
  // The damage sits in the last cell, and damage always decides what a cell shows, so the row is
  // 63 live cells and then X.
  EXPECT_NE(std::string::npos, plain.find("[" + std::string(63, '#') + "X]\n")) << plain;
  EXPECT_NE(std::string::npos, plain.find("# live  - deleted  o older version  X damage"));
  // The plain report also gives the file's length, grouped by thousands.
  EXPECT_NE(std::string::npos,
            plain.find(GroupedNumber(static_cast<int64_t>(data.size())) + " bytes|"));
  // Without colour no escape character is written.
  EXPECT_EQ(std::string::npos, plain.find('\x1b'));

  // A second CliIo with colour turned on, writing to its own streams rather than the runner's.
  CliIo io;
  std::ostringstream out, err;
  io.out = &out;
  io.err = &err;
  io.colour = true;
  ASSERT_EQ(0, RunQrn({"verify", db, "--map"}, io));
  // Live cells are drawn with ANSI black on green, the damaged one bold white on red, and
  // attributes are reset after.
  EXPECT_NE(std::string::npos,
            out.str().find("[\x1b[30;42m" + std::string(63, '#') + "\x1b[1;37;41mX\x1b[0m]"))
      << out.str();

  const std::string svg = dir_ + "map.svg";
  // A file already at the picture's path shows that the write replaces it whole.
  WriteFileBytes(svg, "old picture");  // replaced whole
  ASSERT_EQ(0, Run({"verify", db, "--map-file", svg})) << err_.str();
  const std::string picture = ReadFileBytes(svg);
  std::string why;
  EXPECT_TRUE(TagsBalance(picture, &why)) << why;
  size_t rects = 0;
  for (size_t at = picture.find("<rect"); at != std::string::npos;
       at = picture.find("<rect", at + 1))
    ++rects;
  EXPECT_EQ(1u + kMapCells + 4u, rects);  // the background, the cells, the legend
  EXPECT_NE(std::string::npos, picture.find("<title>bytes 0 to "));
  EXPECT_NE(std::string::npos, picture.find(" damaged</title>"));
  // No temporary file is left beside the picture.
  EXPECT_FALSE(FileExists(svg + ".qrntmp"));

  // A picture that cannot be written names its file and the code.
  const std::string nowhere = dir_ + "no-such-folder" + kSep + "map.svg";
  // A folder that does not exist makes the write fail: exit 1, with err_ starting with the
  // picture's path and a code.
  EXPECT_EQ(1, Run({"verify", db, "--map-file", nowhere}));
  EXPECT_EQ(0u, err_.str().find("qrn: " + nowhere + ": code ")) << err_.str();

  ASSERT_EQ(0, Run({"verify", db, "--json"}));
  const std::string json = out_.str();
  // The JSON map gives the file's length and its cells from offset 0. The last cell holds the 30
  // damaged bytes, shows X and ends the object.
  EXPECT_NE(std::string::npos, json.find("\"map\":{\"length\":" + std::to_string(data.size()) +
                                         ",\"cells\":[{\"start\":0,"));
  EXPECT_NE(std::string::npos, json.find("\"damage\":30,\"shown\":\"X\"}]}}"));
}

// The first argument says whether output is a terminal, and the second is the terminal type. A
// null type still gets colour; "dumb" does not.
TEST(CliColourTest, ColourOnlyOnATerminalThatHasIt) {
  EXPECT_TRUE(WantsColour(true, "xterm-256color", nullptr));
  EXPECT_TRUE(WantsColour(true, nullptr, nullptr));
  EXPECT_FALSE(WantsColour(true, "dumb", nullptr));
  EXPECT_FALSE(WantsColour(true, "xterm", ""));  // NO_COLOR set, even empty
  EXPECT_FALSE(WantsColour(false, "xterm", nullptr));
}
