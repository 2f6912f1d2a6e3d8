// The menu commands: rebuild and re-index of a chosen database, and the four
// operations on the members of a library database.
#include "app/commands.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/jobwindow.h"
#include "appcore/failtext.h"
#include "appcore/selection.h"
#include "base/ascii.h"
#include "base/fs.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "base/widetext.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
#include "jobs/verify.h"
#include "picker/picker.h"
#include "skin/vtui.h"

namespace {

// The longest library or member name the library operations take.
constexpr size_t kMaxOperandLength = 255;
// The names the delete question shows before it says there are more.
constexpr size_t kNamesShown = 5;

// What one command works with; nothing carries over from one message to the
// next.
struct CommandState {
  int32_t id = 0;
  int32_t step = 0;
  int32_t code = 0;
  std::string caption;
  MsgBoxRecord record;
  PickerRequest picker;
  std::string library;  // as spelt on disk (or as typed, for a new one)
  std::string member;
  std::vector<std::string> members;
};

// One member that failed, for the list at the end of the command.
struct MemberFailed {
  std::string member;
  Failure failure;
};

// The folders the pickers start in, shared by the commands: where the user
// last chose a database or library, where files to add or update were last
// taken from, and where members were last extracted to. Until the user has
// chosen one, the member pickers start in the library's own folder.
struct Folders {
  std::string databases;
  std::string files;
  std::string destination;
};

Folders& Remembered() {
  static Folders folders;
  return folders;
}

// The folder part of a chosen path (of several, each followed by "|", the
// first), with its separator; "" when it has none.
std::string ChosenFolder(const std::string& chosen) {
  const std::string first = chosen.substr(0, chosen.find('|'));
  const size_t at = first.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : first.substr(0, at + 1);
}

void Remember(std::string& folder, const std::string& chosen) {
  const std::string f = ChosenFolder(chosen);
  if (!f.empty()) folder = f;
}

std::string NameOnly(const std::string& path) { return path.substr(path.find_last_of("\\/:") + 1); }

bool Accepted(const PickerRequest& r) { return r.choice == 2 && !r.path.empty(); }

MsgBoxRecord BoxRecord(LPCSTR icon, int32_t kind) {
  MsgBoxRecord record;
  FillMsgBoxRecord(record, LoadIconA(nullptr, icon));
  record.kind = kind;
  return record;
}

// Asks before a rebuild, naming the database; true only for the accepting
// button (2).
bool ConfirmRebuild(HWND window, CommandState& s) {
  s.record = BoxRecord(IDI_EXCLAMATION, 5);
  const std::string text = UiTextAt(TextId::kRebuildQuestionOf) + s.library +
                           UiTextAt(TextId::kRebuildQuestionNow) + "|" +
                           UiTextAt(TextId::kRebuildQuestion);
  return VTMSGBOX(window, VTCAPTIONFONT(), s.caption, text,
                  UiTextAt(TextId::kRebuildQuestionButtons), s.record, 0) == 2;
}

std::string Counted(size_t n, TextId one, TextId many) {
  return std::to_string(n) + UiTextAt(n == 1 ? one : many);
}

std::string MemberCount(size_t n) { return Counted(n, TextId::kMemberOne, TextId::kMemberMany); }

// Asks before members are deleted, naming how many and the first few;
// Cancel is the default. True only for the accepting button (2).
bool ConfirmDelete(HWND window, CommandState& s, const std::vector<std::string>& names) {
  std::string text = UiTextAt(TextId::kDeleteQuestion) + MemberCount(names.size()) +
                     UiTextAt(TextId::kDeleteQuestionOf) + s.library +
                     UiTextAt(TextId::kDeleteQuestionEnd);
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    // The member's name, without the folder the picker put before it.
    text += "|" + NameOnly(names[i]);
  }
  if (names.size() > kNamesShown) text += "|...";
  s.record = BoxRecord(IDI_EXCLAMATION, 5);
  return VTMSGBOX(window, VTCAPTIONFONT(), s.caption, text, UiTextAt(TextId::kDeleteButtons),
                  s.record, 0) == 2;
}

void RunDatabaseJob(HWND window, CommandState& s, int32_t mode) {
  s.step = mode == kModeRebuild ? kStepMenuRebuild : kStepMenuReindex;
  std::vector<RebuildReport> reports;
  MainJobWindow().Start(
      UiTextAt(mode == kModeRebuild ? TextId::kRebuildingStatus : TextId::kReindexingStatus),
      TextId::kStopJobQuestion, s.caption);
  s.code = RebuildJob(s.picker.path, mode, 0, &reports);
  const bool close = MainJobWindow().End();
  const RebuildReport* report = reports.empty() ? nullptr : &reports.back();
  Failure failure;
  failure.subject = report && !report->data_file.empty() ? report->data_file : s.library;
  failure.step = s.step;
  failure.code = s.code;
  JobOutcomeReport(window, failure, report, s.caption);
  if (close) PostMessageA(App().main_window, WM_CLOSE, 0, 0);
}

struct LibraryTexts {
  TextId title, tree, name;  // kNone for none
};

LibraryTexts TextsOf(int32_t operation) {
  switch (operation) {
    case kMemberAdd:
      return {TextId::kAddTitle, TextId::kFoldersLabel, TextId::kNameLabel};
    case kMemberExtract:
      return {TextId::kExtractTitle, TextId::kMemberFoldersLabel, TextId::kMemberNameLabel};
    case kMemberDelete:
      return {TextId::kDeleteTitle, TextId::kNone, TextId::kNone};
    default:
      return {TextId::kUpdateTitle, TextId::kMemberFoldersLabel, TextId::kMemberNameLabel};
  }
}

// The folder a member picker's tree starts in: where the user last chose,
// or the library's own folder.
std::string& StartFolder(int32_t operation) {
  return operation == kMemberExtract ? Remembered().destination : Remembered().files;
}

// The member picker for a library command: files from the disk for an add,
// the library's keys otherwise. A library that cannot be worked on (its
// index missing or damaged, the library in use...) is said so in a box
// instead of a picker, whose empty list would tell of a library without
// members. False when no picker was shown.
bool ChooseMembers(HWND window, int32_t operation, CommandState& s) {
  const LibraryTexts t = TextsOf(operation);
  PickerRequest& r = s.picker;
  r.title = UiTextAt(t.title) + s.library;
  const int32_t code = qBtMmCheck(s.library.c_str());
  // An add makes a library that is not there yet.
  if (code != 0 && !(operation == kMemberAdd && code == kErrFileNotFound)) {
    s.step = kStepLibraryFirst + operation - 1;
    s.code = code;
    Failure failure;
    failure.subject = s.library;
    failure.step = s.step;
    failure.code = code;
    failure.file = s.library;
    FailureReport(window, failure, s.caption, s.record);
    return false;
  }
  r.buttons = UiTextAt(TextId::kCancelButton) + s.caption;
  r.listLabel = UiTextAt(operation == kMemberAdd ? TextId::kFilesLabel : TextId::kMembersLabel);
  r.treeLabel = UiTextAt(t.tree);
  r.filterLabel = UiTextAt(operation == kMemberAdd ? TextId::kShowLabel : TextId::kMemberShowLabel);
  r.nameLabel = UiTextAt(t.name);
  r.listMode = 0;
  PickerNameText().clear();
  std::string& start = StartFolder(operation);
  const std::string folder = start.empty() ? ChosenFolder(s.library) : start;
  if (operation == kMemberAdd) {
    r.mask = folder + "*.*";
    r.filters = UiTextAt(TextId::kAllFilesFilter);
    // The library's own files cannot be its members.
    std::string own = s.library;
    PickerLeaveOut(own, 1);
    VTPICKMULTI(1);
    std::string none;
    VTPICKFILTER(none, 1);
    PickerCall(r);
  } else {
    r.path = s.library;
    MemberSelection(r, operation == kMemberDelete ? std::string() : folder);
  }
  if (Accepted(r) && operation != kMemberDelete) Remember(start, r.path);
  return true;
}

// One library operation on one member. A name that cannot be handed over
// whole is refused rather than cut: a cut name could name another file or
// member. failure receives what went wrong.
void RunMember(int32_t operation, CommandState& s, const std::string& member,
               const MemberOptions& options, Failure& failure) {
  s.member = member;
  VTSETCTLTEXT(App().status_line, member);
  s.step = kStepLibraryFirst + operation - 1;
  failure = Failure();
  failure.subject = MemberFailurePrefix(CurrentFileSystem()->Spelling(member));
  failure.step = s.step;
  if (s.library.size() > kMaxOperandLength || member.size() > kMaxOperandLength) {
    s.code = kErrFilenameTooLong;
  } else {
    s.code =
        MemberOperation(InstalledJobEnv(), s.library, member, operation, &failure.file, options);
  }
  failure.code = s.code;
  if (!failure.file.empty()) failure.file = CurrentFileSystem()->Spelling(failure.file);
  if (s.code == kErrHandleDiskFull || s.code == kErrDiskFull) {
    // How much room the member needed, and what its disk has.
    const MemberSpace space = MemberSpaceNeeded(InstalledJobEnv(), s.library, member, operation);
    failure.space_needed = space.needed;
    failure.space_free = space.free;
    if (!space.disk.empty()) failure.file = space.disk;
  }
}

// A name typed for a new library: with no extension it gets the first
// data file extension; otherwise it must look like a database's data file,
// so that the database pickers list it afterwards. "" when it cannot be one.
std::string NewLibraryName(const std::string& typed) {
  std::string path = typed;
  const std::string name = NameOnly(path);
  if (name.find('.') == std::string::npos) path += ".B01";
  return IsDatabaseName(NameOnly(path), UiTextAt(TextId::kSetPrefix)) ? path : std::string();
}

// The database picker every command starts with, with the command's own
// buttons; true when the user chose a database, or for an add typed the
// name of a new library.
bool ChooseDatabase(HWND window, CommandState& s, TextId buttons_text, bool library) {
  s.picker.mask = Remembered().databases + UiTextAt(TextId::kSetPrefix) + "*.B*";
  s.picker.buttons = UiTextAt(buttons_text);
  const bool may_be_new = s.id == IDM_LIBRARY1;
  DatabaseFileSelection(s.picker, library, may_be_new);
  if (!Accepted(s.picker)) return false;
  Remember(Remembered().databases, s.picker.path);
  FileSystem& fs = *CurrentFileSystem();
  if (may_be_new && !fs.Exists(s.picker.path)) {
    const std::string path = NewLibraryName(s.picker.path);
    if (path.empty()) {
      s.record = BoxRecord(IDI_HAND, 0);
      VTMSGBOX(window, VTCAPTIONFONT(), s.caption,
               NameOnly(s.picker.path) + UiTextAt(TextId::kNotALibraryName), "", s.record, 0);
      return false;
    }
    s.picker.path = path;
  }
  s.library = fs.Spelling(s.picker.path);
  return true;
}

// The members a command was given, in the picker's order.
std::vector<std::string> ChosenMembers(CommandState& s) {
  const int32_t count = SplitWords(s.picker.path, "|", s.members);
  std::vector<std::string> names;
  for (int32_t i = 1; i <= count; ++i) {
    // Every chosen entry ends with a bar, so the split ends with an empty
    // part: it names no member.
    if (!s.members[static_cast<size_t>(i)].empty())
      names.push_back(s.members[static_cast<size_t>(i)]);
  }
  return names;
}

// How a command on members went, for the status line and the summary box.
struct MemberTally {
  size_t chosen = 0;
  size_t worked = 0;  // worked on, failed or not
  std::vector<MemberFailed> failed;
  std::vector<std::string> kept;  // extract: files the user chose to keep
  bool stopped = false;
};

// "5 files added to C:\DATA\QRN005.B01", "2 of 3 members deleted from ...".
std::string DoneText(int32_t operation, const MemberTally& t, const std::string& library) {
  const size_t done = t.worked - t.failed.size() - t.kept.size();
  std::string text = std::to_string(done);
  if (done != t.chosen) text += UiTextAt(TextId::kCountOf) + std::to_string(t.chosen);
  const size_t n = done != t.chosen ? t.chosen : done;
  text += operation == kMemberAdd ? UiTextAt(n == 1 ? TextId::kFileOne : TextId::kFileMany)
                                  : UiTextAt(n == 1 ? TextId::kMemberOne : TextId::kMemberMany);
  switch (operation) {
    case kMemberAdd:
      return text + UiTextAt(TextId::kAddedTo) + library;
    case kMemberExtract:
      return text + UiTextAt(TextId::kExtractedTo) + library;
    case kMemberDelete:
      return text + UiTextAt(TextId::kDeletedFrom) + library;
    default:
      return text + UiTextAt(TextId::kUpdatedIn) + library;
  }
}

// After a command on members: what was done in the status line, short
// enough to be read whole; and, when not everything was done, a box with
// the whole account: which failed and why, which files were kept, how many
// were not worked on.
void MemberSummary(HWND window, int32_t operation, CommandState& s, const MemberTally& t) {
  VTSETCTLTEXT(App().status_line, DoneText(operation, t, NameOnly(s.library)) + ".");
  const bool all_done = t.failed.empty() && t.kept.empty() && !t.stopped;
  // One member that failed has had its own box.
  if (all_done || (t.chosen == 1 && t.kept.empty())) return;
  std::string text = DoneText(operation, t, s.library) + ".";
  if (!t.failed.empty()) {
    text += "|" + std::to_string(t.failed.size()) + UiTextAt(TextId::kCountFailed);
    for (const MemberFailed& f : t.failed) {
      const int32_t code = f.failure.code;
      text += "|" + NameOnly(CurrentFileSystem()->Spelling(f.member)) + ": " +
              WhatWentWrong(f.failure, VTWINERR(code)) + " (" + std::to_string(code) + ")";
    }
  }
  for (const std::string& k : t.kept) text += "|" + k + UiTextAt(TextId::kNotExtracted);
  const size_t not_done = t.chosen - t.worked;
  if (not_done > 0) text += "|" + MemberCount(not_done) + UiTextAt(TextId::kNotWorkedOn);
  s.record = BoxRecord(t.failed.empty() ? IDI_ASTERISK : IDI_HAND, 0);
  VTMSGBOX(window, VTCAPTIONFONT(), s.caption, text, "", s.record, 0);
}

// A file's size and last change, as the replace question shows them.
std::string SizeAndTime(int64_t size, int64_t ticks) {
  FILETIME utc, local;
  utc.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  utc.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME t = {};
  std::string when;
  if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &t)) {
    char buf[32];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    when = buf;
  }
  return Thousands(size) + UiTextAt(TextId::kBytesAt) + when;
}

bool FileSizeAndTime(const std::string& path, int64_t& size, int64_t& ticks) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (SystemPath(path, &wide) != 0 ||
      !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &a))
    return false;
  size = static_cast<int64_t>((static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
  ticks = static_cast<int64_t>((static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32) |
                               a.ftLastWriteTime.dwLowDateTime);
  return true;
}

enum class Replace { kYes, kAll, kNo, kCancel };

// Asks before an extract replaces file with member (as the library lists
// it); No is the default when the file on disk is the newer one.
Replace AskReplace(HWND window, CommandState& s, const std::string& file,
                   const MemberInfo& member) {
  int64_t size = 0, ticks = 0;
  const bool known = FileSizeAndTime(file, size, ticks);
  const bool newer = known && ticks > member.modified;
  std::string text = UiTextAt(TextId::kReplaceQuestion) + file + "?";
  if (known) text += "|" + UiTextAt(TextId::kReplaceOnDisk) + SizeAndTime(size, ticks);
  text += "|" + UiTextAt(TextId::kReplaceMember) + SizeAndTime(member.size, member.modified);
  if (newer) text += "|" + UiTextAt(TextId::kReplaceNewer);
  s.record = BoxRecord(IDI_QUESTION, 5);
  const int32_t button = VTMSGBOX(
      window, VTCAPTIONFONT(), s.caption, text,
      UiTextAt(newer ? TextId::kReplaceNewerButtons : TextId::kReplaceButtons), s.record, 0);
  // The buttons: Yes, Yes to all, No, Cancel; with No first when the file
  // is newer. Escape or the close button cancel.
  static const Replace kOrder[] = {Replace::kYes, Replace::kAll, Replace::kNo, Replace::kCancel};
  static const Replace kNewerOrder[] = {Replace::kNo, Replace::kYes, Replace::kAll,
                                        Replace::kCancel};
  if (button < 1 || button > 4) return Replace::kCancel;
  return (newer ? kNewerOrder : kOrder)[button - 1];
}

std::string KeyOf(const std::string& member) { return AsciiUpper(NameOnly(member)); }

// A command's state as it starts: its id and caption.
CommandState CommandOf(WPARAM wparam) {
  CommandState s;
  s.id = LOWORD(wparam);
  s.caption = CommandCaption(s.id);
  return s;
}

}  // namespace

std::string CommandCaption(int32_t id) {
  std::string text = VTGETMENUSTRING(id);
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

LRESULT OnRebuildCommand(HWND window, WPARAM wparam) {
  CommandState s = CommandOf(wparam);
  if (!ChooseDatabase(window, s, TextId::kRebuildButtons, false)) return 1;
  ProgressReset();
  if (!ConfirmRebuild(window, s)) return 1;
  BusyStart();
  RunDatabaseJob(window, s, kModeRebuild);
  return 1;
}

LRESULT OnReindexCommand(HWND window, WPARAM wparam) {
  CommandState s = CommandOf(wparam);
  if (!ChooseDatabase(window, s, TextId::kReindexButtons, false)) return 1;
  BusyStart();
  RunDatabaseJob(window, s, kModeReindex);
  return 1;
}

LRESULT OnCheckCommand(HWND window, WPARAM wparam) {
  CommandState s = CommandOf(wparam);
  if (!ChooseDatabase(window, s, TextId::kCheckButtons, false)) return 1;
  BusyStart();
  // The check only reads: it cannot be stopped half-way and need not be.
  MainJobWindow().Start(UiTextAt(TextId::kCheckingStatus), TextId::kStopJobQuestion, s.caption);
  MainJobWindow().Stoppable(false);
  VerifyReport report;
  s.code = VerifyDatabase(InstalledJobEnv(), s.picker.path, report);
  const bool close = MainJobWindow().End();
  VTSETCTLTEXT(App().status_line, "");
  if (close) {
    PostMessageA(App().main_window, WM_CLOSE, 0, 0);
    return 1;
  }
  const bool sound =
      s.code == 0 && report.damage.empty() && report.index_code == 0 && report.mismatch_count == 0;
  const int32_t button = MapReport(window, s.caption, CheckReportText(s.library, report, s.code),
                                   UiTextAt(TextId::kCheckReportButtons), report.map,
                                   LoadIconA(nullptr, sound ? IDI_ASTERISK : IDI_EXCLAMATION));
  // Rebuild and Re-index go on as their own commands do, under their own
  // captions.
  if (button == 2) {
    s.caption = CommandCaption(IDM_REBUILD);
    ProgressReset();
    if (!ConfirmRebuild(window, s)) return 1;
    BusyStart();
    RunDatabaseJob(window, s, kModeRebuild);
  } else if (button == 3) {
    s.caption = CommandCaption(IDM_REINDEX);
    BusyStart();
    RunDatabaseJob(window, s, kModeReindex);
  }
  return 1;
}

LRESULT OnLibraryCommand(HWND window, WPARAM wparam) {
  CommandState s = CommandOf(wparam);
  const int32_t operation = s.id - 200;
  if (!ChooseDatabase(window, s, TextId::kOpenButtons, true)) return 1;
  if (!ChooseMembers(window, operation, s) || !Accepted(s.picker)) return 1;
  const std::vector<std::string> names = ChosenMembers(s);
  if (names.empty()) return 1;
  if (operation == kMemberDelete && !ConfirmDelete(window, s, names)) return 1;
  // The members as the library lists them, for the replace question.
  std::map<std::string, MemberInfo> listed;
  if (operation == kMemberExtract) {
    std::vector<MemberInfo> infos;
    ListMembers(InstalledJobEnv(), s.library, infos);
    for (const MemberInfo& m : infos) listed[m.key] = m;
  }
  BusyStart();
  MemberTally tally;
  tally.chosen = names.size();
  MemberOptions options;
  // An extract asks before it replaces a file, unless told to for all.
  options.replace = operation != kMemberExtract;
  MainJobWindow().Start("", TextId::kStopMembersQuestion, s.caption);
  for (const std::string& name : names) {
    // Between members the command can be stopped (Escape, close).
    MainJobWindow().Stoppable(true);
    MainJobWindow().Pump();
    if (MainJobWindow().StopRequested()) {
      tally.stopped = true;
      break;
    }
    Failure failure;
    RunMember(operation, s, name, options, failure);
    if (s.code == kErrAlreadyExists && !options.replace) {
      const Replace answer = AskReplace(window, s, failure.file, listed[KeyOf(name)]);
      if (answer == Replace::kCancel) {
        tally.stopped = true;
        break;
      }
      if (answer == Replace::kNo) {
        ++tally.worked;
        tally.kept.push_back(failure.file);
        continue;
      }
      MemberOptions once = options;
      once.replace = true;
      if (answer == Replace::kAll) options.replace = true;
      RunMember(operation, s, name, once, failure);
    }
    ++tally.worked;
    if (s.code == 0) continue;
    tally.failed.push_back({name, failure});
    if (tally.worked == names.size()) {
      FailureReport(window, failure, s.caption, s.record);
    } else if (!FailureReportGoOn(window, failure, s.caption, s.record)) {
      tally.stopped = true;
      break;
    }
  }
  const bool close = MainJobWindow().End();
  MemberSummary(window, operation, s, tally);
  if (close) PostMessageA(App().main_window, WM_CLOSE, 0, 0);
  return 1;
}
