/*
 * Runs the qrn command line. RunQrn takes the words after the program name, answers --version and
 * help itself, and parses the rest into Options. It checks how many positional arguments each verb
 * has, then hands the verb to a Run function. Those functions call the rebuild, verify, restore,
 * salvage and member jobs through the installed file system and job environment. Results go to
 * io.out and failures to io.err as "qrn: NAME: code N: text". The returned exit code is 0 done, 1
 * failed, 2 not understood. Names in JSON go through Json so that any byte survives, and keys are
 * printed through EscapeKey.
 */
#include "cli/commands.h"

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "appcore/failtext.h"
#include "base/bufferedfile.h"
#include "base/errtext.h"
#include "base/fs.h"
#include "base/resfile.h"
#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "btree/qbt.h"
#include "cli/termdisplay.h"
#include "datafile/datamap.h"
#include "datafile/dbname.h"
#include "datafile/mapdraw.h"
#include "datafile/record.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/restore.h"
#include "jobs/salvage.h"
#include "jobs/verify.h"
#include "qrn_version.h"

namespace {

// Printed to io.out when help is asked for with no verb, and to io.err after a usage error.
const char kUsage[] =
    "usage: qrn rebuild TARGET [--prefix P]   rebuild a database, or a numbered set\n"
    "       qrn reindex TARGET [--prefix P]   rebuild only the index\n"
    "         (both also with --json: one object per database)\n"
    "       qrn verify DB [--json]            dry run: what a rebuild would find\n"
    "         (--map: draw where the damage lies; --map-file F.svg: as a picture)\n"
    "       qrn keys DB [--values]            the index's keys in ascending order\n"
    "       qrn restore DB                    put back the records of an unfinished rebuild\n"
    "       qrn salvage DB [FOLDER]           the bytes rebuilds dropped; FOLDER: write them out\n"
    "       qrn add LIB FILE...               add files to a library, replacing same-named ones\n"
    "       qrn extract LIB [FOLDER/]KEY... [--replace]\n"
    "                                         write members out as files (current folder if\n"
    "                                         none); --replace: over existing files\n"
    "       qrn delete LIB KEY...             remove members from a library\n"
    "       qrn update LIB FOLDER/KEY...      replace members by the files of their names\n"
    "       qrn list LIB                      each member: key, size, modification time (UTC)\n"
    "       qrn --version                     the version of qrn\n"
    "TARGET is a database file (ABC001.B01) or a folder and mask for a numbered set\n"
    "(DATA/*.B01). A rebuild's new files are made beside the database's own.\n"
    "qrn VERB --help (or -h) tells more about a verb. Exit codes: 0 done, 1 failed\n"
    "(a line on standard error names the file and the code), 2 not understood.\n";

// Each verb's own help: what it does, its arguments and options, what it
// leaves on disk and its exit codes.
struct VerbHelp {
  const char* verb;
  const char* text;
};

// HelpOf matches entries by name, so their order does not matter. Each verb RunQrn dispatches has
// an entry here; a verb without one would answer --help with "unknown command".
const VerbHelp kVerbHelp[] = {
    {"rebuild",
     "usage: qrn rebuild TARGET [--prefix P] [--json]\n"
     "\n"
     "Rebuilds a database: copies its live records into a new data file (deleted\n"
     "records and older versions of updated ones are dropped, damaged stretches\n"
     "stepped over), builds a new index, and puts both in place of the old files.\n"
     "\n"
     "  TARGET      a database (any of its files' names: DATA/ABC001.B01 or\n"
     "              DATA/ABC001.I01), or a folder and a mask holding \"*.\"\n"
     "              (DATA/*.B01) for a numbered set, rebuilt in turn; the set\n"
     "              stops at the first database that fails\n"
     "  --prefix P  the name prefix of a set's members (QRN unless QRN.SYS beside\n"
     "              the program says otherwise)\n"
     "  --json      one JSON object per database instead of a line\n"
     "\n"
     "On disk: the rebuilt data file and a new index under the old names. The\n"
     "bytes of damaged stretches go into the salvage file (ABC001.S01; see\n"
     "qrn salvage). The work files (QRNTMP.B01, ABC001.I01.qrn-new, the journal\n"
     "ABC001.J01) are gone when the job ends; after a crash the next command on\n"
     "the database finishes or undoes the job. A failed job leaves the database\n"
     "as it was, except after a low-space rebuild: then its copy (QRNTMP.B01)\n"
     "holds records and must be put back with qrn restore.\n"
     "\n"
     "Exit codes: 0 every database rebuilt; 1 a database failed (\"code N\" names\n"
     "why: 32 another program holds the database, 80 records wait in a copy,\n"
     "9999 too little disk space, 18 no record found, ...); 2 not understood.\n"},
    {"reindex",
     "usage: qrn reindex TARGET [--prefix P] [--json]\n"
     "\n"
     "Builds a new index for a database from its data file, and leaves the data\n"
     "file as it is.\n"
     "\n"
     "  TARGET      a database, or a folder and a mask holding \"*.\" (DATA/*.B01)\n"
     "              for a numbered set, re-indexed in turn\n"
     "  --prefix P  the name prefix of a set's members (QRN unless QRN.SYS beside\n"
     "              the program says otherwise)\n"
     "  --json      one JSON object per database instead of a line\n"
     "\n"
     "On disk: the new index in place of the old one; nothing else. A failed job\n"
     "leaves the old index as it was.\n"
     "\n"
     "Exit codes: 0 every database re-indexed; 1 a database failed (\"code N\"\n"
     "names why: 32 another program holds the database, 80 records wait in a\n"
     "copy, ...); 2 not understood.\n"},
    {"verify",
     "usage: qrn verify DB [--json] [--map] [--map-file FILE.svg]\n"
     "\n"
     "A dry run: what a rebuild would find. Records kept and deleted, older\n"
     "versions, each damaged stretch, the size of the rebuilt file, whether there\n"
     "is disk space for a rebuild, and the index entries that do not match the\n"
     "data file.\n"
     "\n"
     "  DB                  any name of the database's files\n"
     "  --json              the same as one JSON object, with the map's cells\n"
     "  --map               draw the data file's map after the report: a row of\n"
     "                      cells, each a slice of the file, drawn as what it\n"
     "                      holds (# live, - deleted, o older version, X damage;\n"
     "                      in colour on a terminal that has it, unless NO_COLOR\n"
     "                      is set)\n"
     "  --map-file FILE.svg write the map as an SVG picture (each cell tells what\n"
     "                      it holds when pointed at)\n"
     "\n"
     "On disk: nothing is written but the picture --map-file asks for (through\n"
     "a temporary file beside it, then renamed).\n"
     "\n"
     "Exit codes: 0 the report was printed (it says when a rebuild would fail);\n"
     "1 the data file could not be read (\"code N\" names why); 2 not understood.\n"},
    {"keys",
     "usage: qrn keys DB [--values]\n"
     "\n"
     "Prints the index's keys in ascending order, one a line: trailing blanks\n"
     "removed, every byte outside ! to ~ (and every backslash) as \\xHH.\n"
     "\n"
     "  DB        any name of the database's files\n"
     "  --values  a tab and the record's position in the data file after each key\n"
     "\n"
     "On disk: nothing is written.\n"
     "\n"
     "Exit codes: 0 done; 1 the index is missing (code 2) or unreadable; 2 not\n"
     "understood.\n"},
    {"restore",
     "usage: qrn restore DB\n"
     "\n"
     "Puts back the records a low-space rebuild left in its copy (QRNTMP.B01\n"
     "beside the data file) when it failed half way. Only the copy the\n"
     "database's journal names is read. Rebuild the database afterwards.\n"
     "\n"
     "  DB  any name of the database's files\n"
     "\n"
     "On disk: the records appended to the data file; the copy and the journal\n"
     "removed. The index is out of date until the next rebuild. It can be run\n"
     "again if it is interrupted.\n"
     "\n"
     "Exit codes: 0 put back, or nothing to put back; 1 failed (\"code N\": 32\n"
     "the database is in use, 9998 the copy is not this data file's own, ...);\n"
     "2 not understood.\n"},
    {"salvage",
     "usage: qrn salvage DB [FOLDER]\n"
     "\n"
     "Lists the damaged stretches rebuilds dropped from the database and kept in\n"
     "its salvage file (ABC001.S01 for ABC001.B01): one line each, tab-separated:\n"
     "offset, length, reason, when it was saved (UTC).\n"
     "\n"
     "  DB      any name of the database's files\n"
     "  FOLDER  also write each stretch to a file of its own there,\n"
     "          ABC001.B01-OFFSET.bin (-2, -3, ... for an offset seen again),\n"
     "          named at the end of its line\n"
     "\n"
     "On disk: nothing without FOLDER; with it, the .bin files. An existing file\n"
     "is never replaced. The salvage file itself is left as it is.\n"
     "\n"
     "Exit codes: 0 listed (also when there is no salvage file); 1 failed, or a\n"
     "stretch's file existed already (code 80); 2 not understood.\n"},
    {"add",
     "usage: qrn add LIB FILE...\n"
     "\n"
     "Adds files to a library (a database whose records are files). A member's\n"
     "key is its file name in upper case, at most 12 bytes; a member of the\n"
     "same key is replaced. A library is created where neither of its files\n"
     "exists.\n"
     "\n"
     "  LIB   any name of the library's files\n"
     "  FILE  a plain file; each is handled in turn\n"
     "\n"
     "On disk: the library's data file and index, changed member by member; the\n"
     "files added are left as they are.\n"
     "\n"
     "Exit codes: 0 every file added; 1 a file failed (\"qrn: FILE: code N\";\n"
     "the others are still added; 9997: re-index the library first); 2 not\n"
     "understood.\n"},
    {"extract",
     "usage: qrn extract LIB [FOLDER/]KEY... [--replace]\n"
     "\n"
     "Writes members out as files, each under the name it was added with and\n"
     "with its modification time, into FOLDER (the current folder if none).\n"
     "\n"
     "  LIB        any name of the library's files\n"
     "  KEY        a member's key (its file name); each is handled in turn\n"
     "  --replace  write over a file of the member's name; without it such a\n"
     "             file is left as it is and the member is not written\n"
     "\n"
     "On disk: the files, each written whole through a new temporary file that\n"
     "then takes its name (with --replace, replacing a file of that name). The\n"
     "library is left as it is.\n"
     "\n"
     "Exit codes: 0 every member written; 1 a member failed (\"qrn: KEY: code\n"
     "N\"; 183 a file of its name exists, named; 1392 a damaged record,\n"
     "nothing written for it; 9997: re-index the library first; 9995: not a\n"
     "library); the others are still written; 2 not understood.\n"},
    {"delete",
     "usage: qrn delete LIB KEY...\n"
     "\n"
     "Removes members from a library.\n"
     "\n"
     "  LIB  any name of the library's files\n"
     "  KEY  a member's key (its file name); each is handled in turn\n"
     "\n"
     "On disk: the members' records marked deleted in the data file and their\n"
     "keys taken out of the index. The bytes stay in the data file until the\n"
     "next rebuild drops them.\n"
     "\n"
     "Exit codes: 0 every member deleted; 1 a member failed (\"qrn: KEY: code\n"
     "N\"; 9997: re-index the library first); 2 not understood.\n"},
    {"update",
     "usage: qrn update LIB FOLDER/KEY...\n"
     "\n"
     "Replaces members by the files of their names in FOLDER. The member must\n"
     "exist already (qrn add adds new ones).\n"
     "\n"
     "  LIB         any name of the library's files\n"
     "  FOLDER/KEY  the file that replaces member KEY; each is handled in turn\n"
     "\n"
     "On disk: the new record appended to the data file, the old one marked\n"
     "deleted, the index pointed at the new one; the files are left as they are.\n"
     "\n"
     "Exit codes: 0 every member updated; 1 a member failed (\"qrn: FILE: code\n"
     "N\"; 9997: re-index the library first); 2 not understood.\n"},
    {"list",
     "usage: qrn list LIB\n"
     "\n"
     "Lists a library's members, one a line, tab-separated: key, size in bytes,\n"
     "modification time (UTC).\n"
     "\n"
     "  LIB  any name of the library's files\n"
     "\n"
     "On disk: nothing is written.\n"
     "\n"
     "Exit codes: 0 listed; 1 failed (9997: re-index the library first), or a\n"
     "member's record is damaged (named; the others are listed); 2 not\n"
     "understood.\n"},
};

// The verb's help, or nullptr for a word that is no verb.
const char* HelpOf(const std::string& verb) {
  // Exact, case-sensitive match: "Rebuild" is no verb and gives nullptr.
  for (const VerbHelp& h : kVerbHelp) {
    if (verb == h.verb) return h.text;
  }
  return nullptr;
}

// `qrn VERB --help`, `qrn VERB -h`: --help anywhere (a word starting with
// "--" is never a file), -h only right after the verb (a file may be called
// that).
bool AsksForHelp(const std::vector<std::string>& args) {
  // args[0] is the verb, so "qrn extract -h" asks for help while "qrn extract LIB -h" keeps -h as
  // a member key (ParseOptions treats it as positional).
  if (args.size() > 1 && args[1] == "-h") return true;
  // Starts past the verb; "qrn --help" alone is answered earlier in RunQrn.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") return true;
  }
  return false;
}

int Usage(CliIo& io, const std::string& why) {
  // An empty why prints only the usage, as for "qrn" with no words.
  if (!why.empty()) *io.err << "qrn: " << why << "\n";
  *io.err << kUsage;
  // Exit code 2: the command was not understood.
  return 2;
}

}  // namespace

bool WantsColour(bool out_is_terminal, const char* term, const char* no_color) {
  // NO_COLOR turns colour off whenever the variable exists, even when it is empty, because only
  // its presence is tested.
  if (!out_is_terminal || no_color != nullptr) return false;
  // An unset TERM still allows colour; only the value "dumb" refuses it.
  return term == nullptr || std::string(term) != "dumb";
}

namespace {

int Fail(CliIo& io, const std::string& file, int32_t code) {
  *io.err << "qrn: " << file << ": code " << code << ": " << CodeText(code) << "\n";
  // Returns 1 so callers can return it directly or keep it as their result while they go on.
  return 1;
}

// The length of the well-formed UTF-8 sequence at s[i] (0 when there is none:
// a stray byte, an overlong form, a surrogate or a value past U+10FFFF).
size_t Utf8Length(const std::string& s, size_t i) {
  // Reads bytes as unsigned so the comparisons against 0x80..0xF4 work where char is signed.
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  size_t n = 0;
  // Only the second byte has these narrowed bounds; the third and fourth always take 0x80..0xBF.
  unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
  // C0 and C1 are left out because they could only start overlong two-byte forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // E0 followed by 80..9F would be an overlong form of a value below U+0800.
    if (c == 0xE0) lo = 0xA0;
    // ED followed by A0..BF would encode U+D800..U+DFFF, the surrogates. For example, ED A0 80
    // gives 0.
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // F0 followed by 80..8F would be an overlong form of a value below U+10000.
    if (c == 0xF0) lo = 0x90;
    // F4 followed by 90..BF would go past U+10FFFF.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length is checked first, so the || stops before s[i + 1] is read past the end of s.
  if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
  // Third and fourth bytes must be continuation bytes. E2 82 41 fails here and gives 0.
  for (size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

// A JSON string of a name's bytes: well-formed UTF-8 passes through as it is; each
// byte that is not part of it is written as the lone surrogate \uDCXX (XX
// the byte), which no text holds, so every byte can be given back.
std::string Json(const std::string& s) {
  // Walks s byte by byte, except that a valid multi-byte UTF-8 sequence is copied whole and
  // skipped in one step.
  std::string o = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Quote and backslash get a backslash in front, as JSON requires inside a string.
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04X", c);
      o += b;
      ++i;
    } else if (c < 0x80) {
      o += static_cast<char>(c);
      ++i;
    } else if (const size_t n = Utf8Length(s, i)) {
      o.append(s, i, n);
      i += n;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\uDC%02X", c);
      o += b;
      ++i;
    }
  }
  return o + "\"";
}

// The database name prefix and texts: from QRN.SYS beside the program when
// there is one.
void LoadTexts(const std::string& prefix) {
  std::string folder, file;
  // Splits the program's path so that QRN.SYS is looked for in the program's own folder.
  VTSPLITN(VTEXENAME(), folder, file);
  int32_t status = 0;
  std::vector<std::string> texts;
  // Without QRN.SYS the texts start empty, and the defaults below fill the two entries this file
  // relies on.
  if (CurrentFileSystem()->Exists(folder + "QRN.SYS")) VTREADSTR(folder + "QRN.SYS", texts, status);
  // Padding to 31 entries makes entries 3 and 5 addressable even when the file is missing or
  // short.
  if (texts.size() < 31) texts.resize(31);
  // Entry 5 holds the name prefix: a non-empty --prefix wins over QRN.SYS, and QRN is the fallback
  // when both are empty.
  if (!prefix.empty()) texts[5] = prefix;
  if (texts[5].empty()) texts[5] = "QRN";
  if (texts[3].empty()) texts[3] = "Rebuilding";
  // Replaces the process-wide texts. That is why the rebuild, reindex and member verbs call this
  // before their jobs run.
  UiText() = texts;
}

// The parsed command line: option flags and values, plus the remaining words in order, with the
// verb excluded.
struct Options {
  // The non-option words in order. For member verbs, the first is the library and the rest are
  // members.
  std::vector<std::string> positional;
  std::string prefix;
  bool json = false;
  bool values = false;
  bool replace = false;
  bool map = false;
  std::string map_file;
  // The first parse error as a message for Usage. Once it is set, parsing has stopped and the
  // other fields may be incomplete.
  std::string bad;
};

// Options are accepted anywhere after the verb and in any order; the first unknown or incomplete
// one stops parsing.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--prefix") {
      // The value must be a separate, non-empty word. "qrn rebuild X --prefix" at the end is
      // rejected.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        o.bad = "--prefix needs a value";
        return o;
      }
      // ++i consumes the value, so even a value beginning with "--" is taken as the prefix.
      o.prefix = args[++i];
    } else if (a.rfind("--prefix=", 0) == 0) {
      o.prefix = a.substr(9);
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--values") {
      o.values = true;
    } else if (a == "--replace") {
      o.replace = true;
    } else if (a == "--map") {
      o.map = true;
    } else if (a == "--map-file") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        o.bad = "--map-file needs a file name";
        return o;
      }
      o.map_file = args[++i];
    } else if (a.rfind("--map-file=", 0) == 0 && a.size() > 11) {
      o.map_file = a.substr(11);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      o.bad = "unknown option " + a;
      return o;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// Passes everything on, keeping the names of the members the job announced.
struct MemberNames final : JobDisplay {
  // The display every call is forwarded to. It must be set before the job calls any method.
  JobDisplay* inner = nullptr;
  // Each title the job announced, in order, one per member of a numbered set.
  std::vector<std::string> names;
  void Progress(int32_t p) override { inner->Progress(p); }
  void Status(const std::string& t) override { inner->Status(t); }
  // Records the title before forwarding it, so a name is kept even if the inner display fails.
  void Title(const std::string& t) override {
    names.push_back(t);
    inner->Title(t);
  }
  void Pause(int32_t ms) override { inner->Pause(ms); }
  void Linger(int32_t ms) override { inner->Linger(ms); }
};

// How the program is called in the advice it prints.
#ifdef _WIN32
const char kProgram[] = "QRNCLI.EXE";
#else
// Used in advice lines so the printed command matches the platform's program name.
const char kProgram[] = "qrn";
#endif

// After a failure for lack of space: the space needed and free, when known,
// and what to do.
void SpaceAdvice(CliIo& io, uint64_t needed, uint64_t free, const std::string& disk,
                 const char* what) {
  *io.err << "qrn: ";
  // A needed value of 0 means the sizes are unknown, and only the advice is printed.
  if (needed != 0) {
    *io.err << "it needs " << Thousands(static_cast<int64_t>(needed))
            << " bytes free on the disk of " << disk << "; the disk has "
            << Thousands(static_cast<int64_t>(free)) << " bytes free: ";
  }
  *io.err << "free some space there, or move " << what << " to a larger disk, then try again\n";
}

// For example, 1 gives "1 record" and 1234 gives Thousands(1234) followed by "records".
std::string Plural(int64_t n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

// One object per line. The job field is chosen from r.mode, and damage is an array of {offset,
// length, reason}.
void PrintJobJson(const RebuildReport& r, std::ostream& out) {
  out << "{\"data_file\":" << Json(r.data_file) << ",\"index_file\":" << Json(r.index_file)
      << ",\"job\":" << Json(r.mode == kModeRebuild ? "rebuild" : "reindex")
      << ",\"code\":" << r.code << ",\"data_length\":" << r.data_length
      << ",\"new_length\":" << r.new_length << ",\"kept\":" << r.kept
      << ",\"deleted\":" << r.deleted << ",\"older\":" << r.older << ",\"damage\":[";
  // A comma goes before each element except the first, so the array is valid JSON.
  for (size_t i = 0; i < r.damage.size(); ++i) {
    out << (i ? "," : "") << "{\"offset\":" << r.damage[i].offset
        << ",\"length\":" << r.damage[i].length
        << ",\"reason\":" << Json(DamageKindText(r.damage[i].kind)) << "}";
  }
  out << "],\"damaged_bytes\":" << r.damaged_bytes << ",\"salvage_file\":" << Json(r.salvage_file)
      << ",\"low_space\":" << (r.low_space ? "true" : "false")
      << ",\"resumed\":" << (r.resumed ? "true" : "false")
      << ",\"resumed_records\":" << r.resumed_records
      << ",\"owner_changed\":" << (r.owner_changed ? "true" : "false")
      << ",\"leftover\":" << Json(r.leftover) << ",\"pending_index\":" << Json(r.pending_index)
      << "}\n";
}

// One line: what the job did to one database.
void PrintJobLine(const RebuildReport& r, std::ostream& out) {
  // A reindex keeps the data file, so the verbs change: "indexed" instead of "kept", and no
  // "dropped".
  const bool rebuild = r.mode == kModeRebuild;
  // A resumed low-space rebuild gets an extra line first, saying how many records its copy already
  // held.
  if (r.resumed) {
    out << "went on with the interrupted low-space rebuild of " << r.data_file << ": "
        << Plural(r.resumed_records, "record was", "records were")
        << " already in its copy, the rest of the data file was walked now\n";
  }
  out << (rebuild ? "rebuilt " : "re-indexed ") << r.data_file << ": " << Thousands(r.kept)
      << " keys, data file " << Thousands(r.new_length) << " bytes; "
      << Plural(r.kept, "record", "records") << (rebuild ? " kept, " : " indexed, ")
      << Plural(r.deleted, "deleted record", "deleted records") << (rebuild ? " dropped, " : ", ")
      << Plural(r.older, "older version", "older versions") << " left behind, "
      << Plural(static_cast<int64_t>(r.damage.size()), "damaged stretch", "damaged stretches")
      << " (" << Thousands(r.damaged_bytes) << " bytes)";
  // The salvage file is named only when the job reported one.
  if (!r.salvage_file.empty()) out << " saved in " << r.salvage_file;
  if (r.owner_changed) out << "; the new files now belong to you: the old owner could not be kept";
  out << "\n";
}

// After a failure: what is on disk, and what to do.
void PrintJobState(const RebuildReport& r, CliIo& io) {
  // JobStateText returns empty when there is nothing to tell, and then nothing is printed.
  const std::string text = JobStateText(r, kProgram);
  if (!text.empty()) *io.err << "qrn: " << text << "\n";
}

int RunJob(const Options& o, int32_t mode, CliIo& io) {
  LoadTexts(o.prefix);
  std::string path = o.positional[0];
  const bool multi = path.find("*.") != std::string::npos;
  TermDisplay term;
  term.err = io.err;
  // Whether the progress bar is drawn follows io.terminal.
  term.bar = io.terminal;
  MemberNames names;
  // A display supplied in io takes the place of the terminal display; MemberNames wraps whichever
  // is used.
  names.inner = io.display ? io.display : &term;
  const JobEnv env = InstalledJobEnv(&names);
  std::vector<RebuildReport> reports;
  // The fourth argument is 1 for a set and 0 for a single database. Reports come back in the order
  // the databases were handled.
  int32_t rc = RebuildJob(env, path, mode, multi ? 1 : 0, &reports);
  // Clears what the terminal display drew before any result line goes out.
  term.Clear();
  for (const RebuildReport& r : reports) {
    // Only successful databases are printed here; a failure shows up as the last report and is
    // handled below.
    if (r.code != kErrOk) continue;
    if (o.json) {
      PrintJobJson(r, *io.out);
    } else {
      PrintJobLine(r, *io.out);
    }
  }
  if (rc != kErrOk) {
    // Names the database that failed, or the target itself when no report came back at all.
    int result = Fail(io, reports.empty() ? path : reports.back().data_file, rc);
    if (!reports.empty()) {
      const RebuildReport& last = reports.back();
      // Two ways of running short of space get the same advice, using the sizes the failed report
      // holds.
      if (rc == kErrNotEnoughSpace || IsSpaceFailure(rc)) {
        SpaceAdvice(io, last.space_needed, last.space_free, last.data_file, "the database");
      }
      // With --json, the failed database's object follows the successful ones on io.out, while the
      // message goes to io.err.
      if (o.json) PrintJobJson(reports.back(), *io.out);
      PrintJobState(reports.back(), io);
    }
    return result;
  }
  return 0;
}

int RunKeys(const Options& o, CliIo& io) {
  // Going through the data file's name lets any of the database's file names reach the index name.
  std::string index =
      DatabaseFileName(DatabaseFileName(o.positional[0], DbFile::kData), DbFile::kIndex);
  // Checked first because qBtOpen creates an empty index when the file is missing. This way a
  // missing index gives code 2 and no file is made.
  if (!CurrentFileSystem()->Exists(index)) return Fail(io, index, kErrFileNotFound);
  int32_t h = 0, status = 0;
  // Opens with the database key length, which every QRN index uses.
  int32_t rc = qBtOpen(index, static_cast<int32_t>(kKeySize), h, status);
  // A positive status also counts as failure, even when rc is 0.
  if (rc != kErrOk || status > 0) {
    // Closing is harmless on handle 0, which the header says a failed open leaves.
    qBtClose(h);
    return Fail(io, index, rc != kErrOk ? rc : status);
  }
  std::string key;
  int32_t value = 0;
  // The walk continues while each call returns 0; -1 with status 0 is the normal end of the keys.
  rc = qBtFirst(h, key, value, status);
  while (rc == kErrOk && status == 0) {
    *io.out << EscapeKey(key);
    if (o.values) *io.out << '\t' << value;
    *io.out << '\n';
    rc = qBtNext(h, key, value, status);
  }
  qBtClose(h);
  // Only a positive code is a failure. An empty index, where qBtFirst returns -1 at once, prints
  // nothing and exits 0.
  if (rc > 0 || status > 0) return Fail(io, index, rc > 0 ? rc : status);
  return 0;
}

// A single JSON line holding the scan, the space figures, the index comparison and every map cell
// with its shown letter.
void PrintVerifyJson(const VerifyReport& r, std::ostream& out) {
  out << "{\"data_file\":" << Json(r.data_file) << ",\"data_length\":" << r.data_length
      << ",\"index_file\":" << Json(r.index_file) << ",\"index_length\":" << r.index_length
      << ",\"scan_code\":" << r.scan_code << ",\"kept\":" << r.kept << ",\"deleted\":" << r.deleted
      << ",\"duplicate_keys\":" << r.duplicate_keys << ",\"rebuilt_length\":" << r.rebuilt_length
      << ",\"damage\":[";
  for (size_t i = 0; i < r.damage.size(); ++i) {
    out << (i ? "," : "") << "{\"offset\":" << r.damage[i].offset
        << ",\"length\":" << r.damage[i].length
        << ",\"reason\":" << Json(DamageKindText(r.damage[i].kind)) << "}";
  }
  out << "],\"space\":{\"needed\":" << r.space_needed << ",\"free\":" << r.space_free
      << ",\"low_space\":" << (r.low_space ? "true" : "false")
      << ",\"refused\":" << (r.space_refused ? "true" : "false") << "}"
      << ",\"index_code\":" << r.index_code << ",\"index_keys\":" << r.index_keys
      << ",\"mismatch_count\":" << r.mismatch_count << ",\"mismatches\":[";
  for (size_t i = 0; i < r.mismatches.size(); ++i) {
    out << (i ? "," : "") << "{\"key\":" << Json(EscapeKey(r.mismatches[i].key))
        << ",\"index\":" << r.mismatches[i].index_value
        << ",\"data\":" << r.mismatches[i].data_value << "}";
  }
  // Each cell carries its byte range, its counts and the letter MapLetter gives for what it shows.
  out << "],\"map\":{\"length\":" << r.map.length << ",\"cells\":[";
  for (size_t i = 0; i < r.map.cells.size(); ++i) {
    const MapCell& c = r.map.cells[i];
    out << (i ? "," : "") << "{\"start\":" << c.start << ",\"end\":" << c.end
        << ",\"live\":" << c.live << ",\"deleted\":" << c.deleted << ",\"older\":" << c.older
        << ",\"damage\":" << c.damage << ",\"shown\":\"" << MapLetter(c.Shown()) << "\"}";
  }
  out << "]}}\n";
}

void PrintVerifyText(const VerifyReport& r, std::ostream& out) {
  out << "data file    " << r.data_file << " (" << Thousands(r.data_length) << " bytes)\n";
  out << "records      " << Thousands(r.kept) << " kept, " << Thousands(r.deleted) << " deleted, "
      << Thousands(r.duplicate_keys) << " with a key a later record holds\n";
  // The total damaged bytes are summed here from the stretches, because the text form prints it.
  int64_t damaged = 0;
  for (const auto& d : r.damage) damaged += d.length;
  out << "damaged      " << r.damage.size()
      << (r.damage.size() == 1 ? " stretch, " : " stretches, ") << Thousands(damaged) << " bytes\n";
  for (const auto& d : r.damage) {
    out << "  at " << Thousands(d.offset) << ", " << Thousands(d.length)
        << " bytes: " << DamageKindText(d.kind) << "\n";
  }
  // When the scan failed, the rebuilt size is replaced by the code that would stop a rebuild.
  if (r.scan_code != kErrOk) {
    out << "rebuild      would fail: code " << r.scan_code << ": " << CodeText(r.scan_code) << "\n";
  } else {
    out << "rebuilt file " << Thousands(r.rebuilt_length) << " bytes\n";
  }
  out << "free space   " << Thousands(static_cast<int64_t>(r.space_free)) << " bytes, "
      << Thousands(static_cast<int64_t>(r.space_needed)) << " wanted: "
      << (r.space_refused ? "too little, a rebuild would stop (code 9999)"
          : r.low_space   ? "low, a rebuild would run in low-space mode"
                          : "enough")
      << "\n";
  out << "index        " << r.index_file << ": ";
  // The index is compared only after a successful scan; otherwise its figures are not printed.
  if (r.scan_code != kErrOk) {
    out << "not compared\n";
  } else if (r.index_code != kErrOk) {
    out << "code " << r.index_code << ": " << CodeText(r.index_code) << "\n";
  } else {
    out << Thousands(r.index_keys) << " keys, " << Thousands(r.mismatch_count)
        << (r.mismatch_count == 1 ? " entry does" : " entries do") << " not match the data\n";
    for (const auto& m : r.mismatches) {
      out << "  " << EscapeKey(m.key) << ": index " << m.index_value << ", data " << m.data_value
          << "\n";
    }
  }
}

// Writes text as the file name: into a temporary file beside it, forced to
// disk, then renamed over it, so that the name never holds half a file.
int32_t WriteWholeFile(FileSystem& fs, const std::string& name, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays on the same disk.
  const std::string temp = name + ".qrntmp";
  // A leftover temporary file from an earlier run is removed first, but only if it is a plain
  // file.
  if (fs.IsPlainFile(temp)) fs.Remove(temp);
  return WriteFileInOneStep(fs, name, temp, text);
}

int RunVerify(const Options& o, CliIo& io) {
  VerifyReport report;
  int32_t rc = VerifyDatabase(InstalledJobEnv(), o.positional[0], report);
  // Only a failure to read the data file gets exit code 1. Damage that was found is reported with
  // exit code 0.
  if (rc != kErrOk) return Fail(io, report.data_file, rc);
  // With --json, --map draws nothing, since the JSON already holds the map's cells.
  if (o.json) {
    PrintVerifyJson(report, *io.out);
  } else {
    PrintVerifyText(report, *io.out);
    if (o.map) *io.out << "map\n" << MapForTerminal(report.map, io.colour);
  }
  // The SVG is written in text and JSON mode alike, after the report has been printed.
  if (!o.map_file.empty()) {
    rc = WriteWholeFile(*CurrentFileSystem(), o.map_file,
                        MapAsSvg(report.map, "Map of " + report.data_file + " (" +
                                                 Thousands(report.data_length) + " bytes)"));
    if (rc != kErrOk) return Fail(io, o.map_file, rc);
  }
  return 0;
}

int RunRestore(const Options& o, CliIo& io) {
  RestoreReport report;
  int32_t rc = RestoreLeftover(InstalledJobEnv(), o.positional[0], report);
  // Checked before rc, so the exit code is 0 whenever nothing waits, whatever rc says.
  if (report.nothing_waits) {
    *io.out << "nothing to put back: no rebuild of " << report.data_file
            << " left records behind\n";
    return 0;
  }
  if (rc != kErrOk) {
    const int result = Fail(io, report.data_file, rc);
    // On a space failure, advice follows with the sizes RestoreLeftover reported.
    if (IsSpaceFailure(rc)) {
      SpaceAdvice(io, report.space_needed, report.space_free, report.data_file, "the database");
    }
    return result;
  }
  *io.out << "put back " << Thousands(report.put_back) << " records ("
          << Thousands(report.bytes_put_back) << " bytes) into " << report.data_file;
  if (report.already_present) {
    *io.out << "; " << Thousands(report.already_present) << " were still there";
  }
  *io.out << "\nthe index is out of date: rebuild the database now (with more free space, or "
             "it cuts the data file again as it goes)\n";
  return 0;
}

// A file time (100-ns ticks since 1601-01-01 UTC) as "YYYY-MM-DD HH:MM:SS".
std::string FileTimeText(int64_t ticks) {
  // 10^7 ticks of 100 ns make one second; 134774 days lie between 1601-01-01 and 1970-01-01.
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kDays1601To1970 = 134774;
  // Floor division, so negative ticks round down. For example, ticks -1 gives second -1, which is
  // 1600-12-31 23:59:59.
  int64_t seconds = ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0);
  // Floor again, which keeps in_day within 0..86399 even for negative seconds.
  int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  const int64_t in_day = seconds - days * 86400;
  // Days since 1970-01-01 to a civil date, in 400-year eras from 0000-03-01.
  const int64_t z = days - kDays1601To1970 + 719468;
  // era is a floor division by 146097, the days in 400 years. For example, ticks 0 gives z =
  // 584694, era 4 and day_of_era 306.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  // The subtractions account for leap days within the era. With day_of_era 306 this gives
  // year_of_era 0.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // mp counts months from March. Day 306 gives mp = 1532 / 153 = 10, and day = 306 - 306 + 1 = 1.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  // mp 10 and 11 are January and February of the next civil year, hence the +1 below. Ticks 0
  // gives 1601-01-01 00:00:00.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char b[48];
  std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  return b;
}

// After code 9997: the command that builds the library's index again from
// its data file.
void ReindexAdvice(CliIo& io, const std::string& library) {
  *io.err << "qrn: re-index the library, then try again: " << kProgram << " reindex " << library
          << "\n";
}

// add, extract, delete, update: each member in turn; a failing one is
// reported and the rest are still handled.
int RunMembers(const Options& o, int32_t operation, CliIo& io) {
  LoadTexts(o.prefix);
  const JobEnv env = InstalledJobEnv();
  // The past-tense word printed before each member that succeeds.
  const char* done = operation == kMemberAdd       ? "added "
                     : operation == kMemberExtract ? "extracted "
                     : operation == kMemberDelete  ? "deleted "
                                                   : "updated ";
  const std::string& library = o.positional[0];
  MemberOptions options;
  // Only extract uses --replace; RunQrn refuses it with any other verb.
  options.replace = o.replace;
  int result = 0;
  // Set by any member that fails for an out-of-date library index, so the advice is printed once,
  // at the end.
  bool reindex = false;
  for (size_t i = 1; i < o.positional.size(); ++i) {
    const std::string& member = o.positional[i];
    std::string failed_file;
    // failed_file is filled in for extract, naming the file that blocked the member.
    int32_t rc = MemberOperation(env, library, member, operation, &failed_file, options);
    // An existing target file on extract gets its own message, naming the file and pointing to
    // --replace.
    if (rc == kErrAlreadyExists && operation == kMemberExtract && !failed_file.empty()) {
      *io.err << "qrn: " << failed_file << ": code " << rc
              << ": the file exists already and was left as it is; " << kProgram
              << " extract --replace replaces it\n";
      // result stays 1 once any member fails, while later members are still handled.
      result = 1;
    } else if (rc != kErrOk) {
      result = Fail(io, member, rc);
      reindex = reindex || rc == kErrLibraryIndex;
      if (IsSpaceFailure(rc)) {
        // The sizes are computed again for the advice, because MemberOperation returns only a
        // code.
        const MemberSpace space = MemberSpaceNeeded(env, library, member, operation);
        SpaceAdvice(io, space.needed, space.free, space.disk,
                    operation == kMemberExtract ? "the folder" : "the library");
      }
    } else {
      *io.out << done << member << "\n";
    }
  }
  if (reindex) ReindexAdvice(io, library);
  return result;
}

int RunList(const Options& o, CliIo& io) {
  const std::string& library = o.positional[0];
  std::vector<MemberInfo> members;
  int32_t rc = ListMembers(InstalledJobEnv(), library, members);
  // A failure for the whole library ends the command before any member is listed.
  if (rc != kErrOk) {
    const int result = Fail(io, library, rc);
    if (rc == kErrLibraryIndex) ReindexAdvice(io, library);
    return result;
  }
  int result = 0;
  for (const MemberInfo& m : members) {
    // A damaged member is reported by key, and listing goes on with the rest.
    if (m.code != kErrOk) {
      result = Fail(io, EscapeKey(m.key), m.code);
      continue;
    }
    *io.out << EscapeKey(m.key) << '\t' << m.size << '\t' << FileTimeText(m.modified) << '\n';
  }
  return result;
}

// The stretches in the database's salvage file, one line each; with a
// folder, each is also written to a file of its own there.
int RunSalvage(const Options& o, CliIo& io) {
  // Any of the database's file names leads to its data file, and from there to the salvage file
  // beside it.
  const std::string data_file = DatabaseFileName(o.positional[0], DbFile::kData);
  const std::string salvage = SalvageName(data_file);
  std::string folder;
  if (o.positional.size() > 1) {
    folder = o.positional[1];
    // The folder must already exist; it is not created.
    if (!CurrentFileSystem()->IsFolder(folder)) return Fail(io, folder, kErrPathNotFound);
    if (folder.find_last_of("/\\:") != folder.size() - 1) {
      folder += folder.find('\\') != std::string::npos ? '\\' : '/';
    }
  }
  std::vector<SalvagedStretch> stretches;
  int64_t torn = 0;
  // torn receives the number of trailing bytes that form no complete stretch.
  int32_t rc = ReadSalvage(*CurrentFileSystem(), salvage, stretches, &torn);
  // A missing salvage file is normal if the database exists: exit code 0, with a note on io.err. A
  // missing data file is a failure.
  if (rc == kErrFileNotFound && !CurrentFileSystem()->Exists(salvage)) {
    if (!CurrentFileSystem()->Exists(data_file)) return Fail(io, data_file, kErrFileNotFound);
    *io.err << "qrn: no salvage file " << salvage
            << ": no rebuild has dropped anything from this database\n";
    return 0;
  }
  if (rc != kErrOk) return Fail(io, salvage, rc);
  std::string data_folder, base;
  VTSPLITN(data_file, data_folder, base);
  // Counts each offset. For example, two stretches at offset 4096 are written as
  // ABC001.B01-4096.bin and ABC001.B01-4096-2.bin.
  std::map<int64_t, int> seen;  // later rebuilds may drop bytes at the same offset again
  int result = 0;
  for (const SalvagedStretch& s : stretches) {
    *io.out << s.offset << '\t' << s.length << '\t' << DamageKindText(s.kind) << '\t'
            << (s.saved_at != 0 ? FileTimeText(s.saved_at) : std::string("unknown"));
    if (!folder.empty()) {
      const int n = ++seen[s.offset];
      const std::string out = folder + base + "-" + std::to_string(s.offset) +
                              (n > 1 ? "-" + std::to_string(n) : std::string()) + ".bin";
      rc = ExtractStretch(*CurrentFileSystem(), salvage, s, out);
      // On success, the written file's name ends the stretch's line. On failure the line still
      // ends, and the error goes to io.err.
      if (rc == kErrOk) {
        *io.out << '\t' << out;
      } else if (rc == kErrFileExists) {
        // Code 80's usual text speaks of a rebuild's leftover copy.
        *io.err << "qrn: " << out << ": code 80: the file exists already; it is left as it is\n";
        result = 1;
      } else {
        // Other failures are reported too, and the remaining stretches are still listed and
        // written.
        result = Fail(io, out, rc);
      }
    }
    *io.out << '\n';
  }
  // The torn tail is reported after the list; it does not change the exit code.
  if (torn > 0) {
    *io.err << "qrn: " << salvage << ": " << Thousands(torn)
            << " bytes hold no complete stretch (an interrupted append) and are left out\n";
  }
  return result;
}

}  // namespace

// Keys are padded with spaces to the key length, so trailing spaces are dropped. A space inside a
// key stays visible: "AB C" padded gives AB\x20C.
std::string EscapeKey(const std::string& key) {
  size_t n = key.size();
  while (n > 0 && key[n - 1] == ' ') --n;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    // Backslash is escaped too, so every \x in the output starts an escape and the key can be read
    // back unambiguously.
    if (c < 0x21 || c > 0x7E || c == '\\') {
      // Five bytes hold "\xHH" and the terminating null.
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string CodeText(int32_t code) {
  std::string t = QrnCodeText(code);
  // A code without a text of its own is shown as "error N".
  return t.empty() ? "error " + std::to_string(code) : t;
}

int RunQrn(const std::vector<std::string>& args, CliIo& io) {
  // No words at all print the usage and give exit code 2.
  if (args.empty()) return Usage(io, "");
  const std::string& cmd = args[0];
  // --version is recognized only as the first word, and nothing may follow it.
  if (cmd == "--version") {
    if (args.size() > 1) return Usage(io, "--version takes nothing after it");
    *io.out << "qrn " << QRN_VERSION << "\n";
    return 0;
  }
  // help, --help or -h as the first word: alone they print the usage on io.out with exit code 0;
  // followed by a verb they print that verb's help.
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    // Alone: the usage of every verb; with a verb: that verb's help.
    if (args.size() == 1) {
      *io.out << kUsage;
      return 0;
    }
    if (args.size() > 2) return Usage(io, cmd + " takes at most one verb");
    const char* help = HelpOf(args[1]);
    if (!help) return Usage(io, "unknown command " + args[1]);
    *io.out << help;
    return 0;
  }
  // Help for the verb wins before options are parsed, so "qrn keys --help --bogus" prints help
  // rather than an option error.
  if (AsksForHelp(args)) {
    const char* help = HelpOf(cmd);
    if (!help) return Usage(io, "unknown command " + cmd);
    *io.out << help;
    return 0;
  }
  // Options are parsed the same way for every verb. Options a verb does not use are ignored,
  // except --replace.
  Options o = ParseOptions(args);
  if (!o.bad.empty()) return Usage(io, o.bad);
  const struct {
    const char* name;
    int32_t operation;
  } member_verbs[] = {{"add", kMemberAdd},
                      {"extract", kMemberExtract},
                      {"delete", kMemberDelete},
                      {"update", kMemberUpdate}};
  if (o.replace && cmd != "extract") return Usage(io, "--replace goes with extract only");
  // The member verbs need a library and at least one member, and run each member in turn.
  for (const auto& verb : member_verbs) {
    if (cmd != verb.name) continue;
    if (o.positional.size() < 2) return Usage(io, cmd + " takes a library and members");
    if (o.positional[0].empty()) return Usage(io, "the library name is empty");
    return RunMembers(o, verb.operation, io);
  }
  // salvage is the only verb taking an optional second word.
  if (cmd == "salvage") {
    if (o.positional.empty() || o.positional.size() > 2) {
      return Usage(io, "salvage takes a database and at most one folder");
    }
    if (o.positional[0].empty()) return Usage(io, "the database name is empty");
    return RunSalvage(o, io);
  }
  // Every other verb takes exactly one database. A word that is no verb still passes this count
  // and falls through to "unknown command".
  if (o.positional.size() != 1) return Usage(io, cmd + " takes one database");
  if (o.positional[0].empty()) return Usage(io, "the database name is empty");
  if (cmd == "rebuild") return RunJob(o, kModeRebuild, io);
  if (cmd == "reindex") return RunJob(o, kModeReindex, io);
  if (cmd == "keys") return RunKeys(o, io);
  if (cmd == "verify") return RunVerify(o, io);
  if (cmd == "restore") return RunRestore(o, io);
  if (cmd == "list") return RunList(o, io);
  return Usage(io, "unknown command " + cmd);
}
