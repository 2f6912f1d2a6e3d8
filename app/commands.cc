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
#include "base/fs.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "jobs/member.h"
#include "jobs/rebuildjob.h"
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
  std::string library;
  std::string member;
  std::vector<std::string> members;
};

// One member that failed, for the list at the end of the command.
struct MemberFailed {
  std::string member;
  int32_t code = 0;
};

// The folder the user last chose a file in, for each command: its pickers
// start there.
std::string& LastFolder(int32_t id, bool members) {
  static std::map<int32_t, std::string> folders;
  return folders[members ? -id : id];
}

void RememberFolder(int32_t id, bool members, const std::string& chosen) {
  // Of several chosen files, each followed by "|", the first tells.
  const std::string first = chosen.substr(0, chosen.find('|'));
  const size_t at = first.find_last_of("\\/:");
  if (at != std::string::npos) LastFolder(id, members) = first.substr(0, at + 1);
}

// The menu text of a command as a caption: without its mnemonic mark and the
// dots that say it opens a dialog.
std::string CommandCaption(int32_t id) {
  std::string text = VTGETMENUSTRING(id);
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Accepted(const PickerRequest& r) { return r.choice == 2 && !r.path.empty(); }

// Asks before a rebuild; true only for the accepting button (2).
bool ConfirmRebuild(HWND window, CommandState& s) {
  FillMsgBoxRecord(s.record, LoadIconA(nullptr, IDI_EXCLAMATION));
  s.record.kind = 5;
  return VTMSGBOX(window, VTCAPTIONFONT(), s.caption, UiTextAt(TextId::kRebuildQuestion),
                  UiTextAt(TextId::kRebuildQuestionButtons), s.record, 0) == 2;
}

std::string MemberCount(size_t n) {
  return std::to_string(n) + UiTextAt(n == 1 ? TextId::kMemberOne : TextId::kMemberMany);
}

// Asks before members are deleted, naming how many and the first few;
// Cancel is the default. True only for the accepting button (2).
bool ConfirmDelete(HWND window, CommandState& s, const std::vector<std::string>& names) {
  std::string text = UiTextAt(TextId::kDeleteQuestion) + MemberCount(names.size()) +
                     UiTextAt(TextId::kDeleteQuestionOf) + s.library +
                     UiTextAt(TextId::kDeleteQuestionEnd);
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    // The member's name, without the folder the picker put before it.
    text += "|" + names[i].substr(names[i].find_last_of("\\/:") + 1);
  }
  if (names.size() > kNamesShown) text += "|...";
  FillMsgBoxRecord(s.record, LoadIconA(nullptr, IDI_EXCLAMATION));
  s.record.kind = 5;
  return VTMSGBOX(window, VTCAPTIONFONT(), s.caption, text, UiTextAt(TextId::kDeleteButtons),
                  s.record, 0) == 2;
}

void RunDatabaseJob(HWND window, CommandState& s, int32_t mode) {
  s.step = mode == kModeRebuild ? kStepMenuRebuild : kStepMenuReindex;
  std::vector<RebuildReport> reports;
  MainJobWindow().Start(
      UiTextAt(mode == kModeRebuild ? TextId::kRebuildingStatus : TextId::kReindexingStatus),
      TextId::kStopJobQuestion);
  s.code = RebuildJob(s.picker.path, mode, 0, &reports);
  const bool close = MainJobWindow().End();
  const RebuildReport* report = reports.empty() ? nullptr : &reports.back();
  Failure failure;
  failure.subject = report && !report->data_file.empty() ? report->data_file : s.picker.path;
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

// The member picker for a library command: files from the disk for an add,
// the library's keys otherwise. A library that cannot be worked on (its
// index missing or damaged, the library in use...) is said so in a box
// instead of a picker, whose empty list would tell of a library without
// members. False when no picker was shown.
bool ChooseMembers(HWND window, int32_t operation, CommandState& s) {
  const LibraryTexts t = TextsOf(operation);
  PickerRequest& r = s.picker;
  r.title = UiTextAt(t.title) + r.path;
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
  PickerNameText().clear();
  if (operation == kMemberAdd) {
    r.mask = LastFolder(s.id, true) + "*.*";
    r.filters = UiTextAt(TextId::kAllFilesFilter);
    // The library's own files cannot be its members.
    std::string own = s.library;
    VTPICKLEAVEOUT(own, 1);
    VTPICKMULTI(1);
    std::string none;
    VTPICKFILTER(none, 1);
    PickerCall(r);
    if (Accepted(r)) RememberFolder(s.id, true, r.path);
  } else {
    MemberSelection(r);
  }
  return true;
}

// One library operation on one member. A name that cannot be handed over
// whole is refused rather than cut: a cut name could name another file or
// member. failure receives what went wrong.
void RunMember(int32_t operation, CommandState& s, const std::string& member, Failure& failure) {
  s.member = member;
  VTSETCTLTEXT(App().status_line, member);
  s.step = kStepLibraryFirst + operation - 1;
  failure = Failure();
  failure.subject = MemberFailurePrefix(member);
  failure.step = s.step;
  if (s.library.size() > kMaxOperandLength || member.size() > kMaxOperandLength) {
    s.code = kErrFilenameTooLong;
  } else {
    s.code = MemberOperation(InstalledJobEnv(), s.library, member, operation, &failure.file);
  }
  failure.code = s.code;
}

// The database picker every command starts with, with the command's own
// buttons; true when the user chose a database.
bool ChooseDatabase(CommandState& s, TextId buttons_text) {
  s.picker.mask = LastFolder(s.id, false) + UiTextAt(TextId::kSetPrefix) + "*.B*";
  s.picker.buttons = UiTextAt(buttons_text);
  DatabaseFileSelection(s.picker);
  if (!Accepted(s.picker)) return false;
  RememberFolder(s.id, false, s.picker.path);
  return true;
}

// The members a command was given, in the picker's order.
std::vector<std::string> ChosenMembers(CommandState& s) {
  int32_t count = 0, last = 0;
  VTSPLITS(s.picker.path, s.members, "|", 0, 0, count, last);
  std::vector<std::string> names;
  for (int32_t i = 1; i <= count; ++i) {
    // Every chosen entry ends with a bar, so the split ends with an empty
    // part: it names no member.
    if (!s.members[static_cast<size_t>(i)].empty())
      names.push_back(s.members[static_cast<size_t>(i)]);
  }
  return names;
}

// After a command on several members that did not all work: which failed,
// with their codes, and how many were not worked on.
void MemberSummary(HWND window, CommandState& s, const std::vector<MemberFailed>& failed,
                   size_t not_done) {
  std::string text = UiTextAt(TextId::kMembersFailed);
  for (const MemberFailed& f : failed) {
    text += "|" + f.member + ": " + VTWINERR(f.code) + " (" + std::to_string(f.code) + ")";
  }
  if (not_done > 0) text += "|" + MemberCount(not_done) + UiTextAt(TextId::kNotWorkedOn);
  FillMsgBoxRecord(s.record, LoadIconA(nullptr, IDI_HAND));
  VTMSGBOX(window, VTCAPTIONFONT(), s.caption, text, "", s.record, 0);
}

}  // namespace

LRESULT OnRebuildCommand(HWND window, WPARAM wparam) {
  CommandState s;
  s.id = LOWORD(wparam);
  s.caption = CommandCaption(s.id);
  if (!ChooseDatabase(s, TextId::kRebuildButtons)) return 1;
  ProgressReset();
  if (!ConfirmRebuild(window, s)) return 1;
  BusyStart();
  RunDatabaseJob(window, s, kModeRebuild);
  return 1;
}

LRESULT OnReindexCommand(HWND window, WPARAM wparam) {
  CommandState s;
  s.id = LOWORD(wparam);
  s.caption = CommandCaption(s.id);
  if (!ChooseDatabase(s, TextId::kReindexButtons)) return 1;
  BusyStart();
  RunDatabaseJob(window, s, kModeReindex);
  return 1;
}

LRESULT OnLibraryCommand(HWND window, WPARAM wparam) {
  CommandState s;
  s.id = LOWORD(wparam);
  s.caption = CommandCaption(s.id);
  const int32_t operation = s.id - 200;
  if (!ChooseDatabase(s, TextId::kOpenButtons)) return 1;
  s.library = s.picker.path;
  if (!ChooseMembers(window, operation, s) || !Accepted(s.picker)) return 1;
  const std::vector<std::string> names = ChosenMembers(s);
  if (names.empty()) return 1;
  if (operation == kMemberDelete && !ConfirmDelete(window, s, names)) return 1;
  BusyStart();
  std::vector<MemberFailed> failed;
  size_t done = 0;
  bool stopped = false;
  MainJobWindow().Start("", TextId::kStopMembersQuestion);
  for (const std::string& name : names) {
    // Between members the command can be stopped (Escape, close).
    MainJobWindow().Stoppable(true);
    MainJobWindow().Pump();
    if (MainJobWindow().StopRequested()) {
      stopped = true;
      break;
    }
    Failure failure;
    RunMember(operation, s, name, failure);
    ++done;
    if (s.code == 0) continue;
    failed.push_back({name, s.code});
    if (done == names.size()) {
      FailureReport(window, failure, s.caption, s.record);
    } else if (!FailureReportGoOn(window, failure, s.caption, s.record)) {
      stopped = true;
      break;
    }
  }
  const bool close = MainJobWindow().End();
  VTSETCTLTEXT(App().status_line, "");
  if (names.size() > 1 && (!failed.empty() || stopped)) {
    MemberSummary(window, s, failed, names.size() - done);
  }
  if (close) PostMessageA(App().main_window, WM_CLOSE, 0, 0);
  return 1;
}
