// The menu commands: rebuild and re-index of a chosen database, and the four
// operations on the members of a library database.
#include "app/commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "btree/member.h"
#include "engine/fs.h"
#include "engine/vttext.h"
#include "engine/vtui.h"
#include "picker/picker.h"
#include "rebuild/failreport.h"
#include "rebuild/rebuildjob.h"

namespace {

// The longest library or member name the library operations take.
constexpr size_t kMaxOperandLength = 255;

// What one command works with; nothing carries over from one message to the
// next.
struct CommandState {
  int32_t step = 0;
  int32_t code = 0;
  std::string caption;
  MsgBoxRecord record;
  PickerRequest picker;
  std::string library;
  std::string member;
  std::vector<std::string> members;
};

std::string WithoutAmpersands(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

bool Accepted(const PickerRequest& r) { return r.choice == 2 && !r.path.empty(); }

// Asks before a rebuild; true only for the accepting button (2).
bool ConfirmRebuild(HWND window, WPARAM wparam, CommandState& s) {
  FillMsgBoxRecord(s.record, LoadIconA(nullptr, IDI_EXCLAMATION));
  s.record.kind = 5;
  return VTMSGBOX(window, VTCAPTIONFONT(), VTGETMENUSTRING(LOWORD(wparam)), UiTextAt(7),
                  UiTextAt(8), s.record, 0) == 2;
}

void RunDatabaseJob(HWND window, CommandState& s, int32_t mode) {
  s.step = mode == kModeRebuild ? kStepMenuRebuild : kStepMenuReindex;
  std::vector<RebuildReport> reports;
  s.code = RebuildJob(s.picker.path, mode, 0, &reports);
  VTSETCTLTEXT(App().status_line, "");
  if (s.code != 0) {
    JobFailureReport(window, MemberFailurePrefix(s.member), s.step, s.code,
                     reports.empty() ? nullptr : &reports.back(), s.caption, s.record);
  }
}

struct LibraryTexts {
  int32_t title, tree, name;  // UiText elements; 0 for none
};

LibraryTexts TextsOf(int32_t operation) {
  switch (operation) {
    case kMemberAdd:
      return {11, 14, 16};
    case kMemberExtract:
      return {17, 19, 21};
    case kMemberDelete:
      return {22, 0, 0};
    default:
      return {24, 19, 21};
  }
}

// The member picker for a library command: files from the disk for an add,
// the library's keys otherwise. A library that cannot be worked on (its
// index missing or damaged, the library in use...) is said so in a box
// instead of a picker, whose empty list would tell of a library without
// members. False when no picker was shown.
bool ChooseMembers(HWND window, int32_t operation, WPARAM wparam, CommandState& s) {
  const LibraryTexts t = TextsOf(operation);
  PickerRequest& r = s.picker;
  r.title = UiTextAt(static_cast<size_t>(t.title)) + r.path;
  s.caption = WithoutAmpersands(VTGETMENUSTRING(LOWORD(wparam)));
  const int32_t code = qBtMmCheck(s.library.c_str());
  // An add makes a library that is not there yet.
  if (code != 0 && !(operation == kMemberAdd && code == kErrFileNotFound)) {
    s.step = kStepLibraryFirst + operation - 1;
    s.code = code;
    MemberFailureReport(window, s.library, s.step, code, s.caption, s.record);
    return false;
  }
  r.buttons = UiTextAt(12) + s.caption;
  r.listLabel = UiTextAt(operation == kMemberAdd ? 13 : 18);
  r.treeLabel = t.tree ? UiTextAt(static_cast<size_t>(t.tree)) : std::string();
  r.filterLabel = UiTextAt(operation == kMemberAdd ? 15 : 20);
  r.nameLabel = t.name ? UiTextAt(static_cast<size_t>(t.name)) : std::string();
  PickerNameText().clear();
  if (operation == kMemberAdd) {
    r.mask = "*.*";
    r.filters = UiTextAt(23);
    VTPICKMULTI(1);
    std::string none;
    VTPICKFILTER(none, 1);
    PickerCall(r);
  } else {
    MemberSelection(r);
  }
  return true;
}

// One library operation on one member, with its own report when it fails. A
// name that cannot be handed over whole is refused rather than cut: a cut
// name could name another file or member.
void RunMember(HWND window, int32_t operation, CommandState& s, const std::string& member) {
  s.member = member;
  VTSETCTLTEXT(App().status_line, member);
  BusyStart();
  s.step = kStepLibraryFirst + operation - 1;
  std::string prefix = UiTextAt(5);
  qBtMmName(prefix, 1);
  if (s.library.size() > kMaxOperandLength || member.size() > kMaxOperandLength) {
    s.code = kErrFilenameTooLong;
  } else if (member.find('\0') != std::string::npos) {
    // A key another program wrote with a zero byte inside cannot be handed
    // over whole as a zero-terminated text; cut, it would name another
    // member.
    s.code = kErrInvalidName;
  } else {
    s.code = qBtMmLib(s.library.c_str(), member.c_str(), operation);
  }
  if (s.code != 0) {
    MemberFailureReport(window, s.member, s.step, s.code, s.caption, s.record);
  }
}

// The database picker every command starts with, with the command's own
// buttons; true when the user chose a database.
bool ChooseDatabase(CommandState& s, size_t buttons_text) {
  s.picker.mask = UiTextAt(5) + "*.B*";
  s.picker.buttons = UiTextAt(buttons_text);
  DatabaseFileSelection(s.picker);
  return Accepted(s.picker);
}

}  // namespace

LRESULT OnRebuildCommand(HWND window, WPARAM wparam) {
  CommandState s;
  if (!ChooseDatabase(s, 6)) return 1;
  ProgressReset();
  if (!ConfirmRebuild(window, wparam, s)) return 1;
  BusyStart();
  RunDatabaseJob(window, s, kModeRebuild);
  return 1;
}

LRESULT OnReindexCommand(HWND window, WPARAM wparam) {
  CommandState s;
  if (!ChooseDatabase(s, 9)) return 1;
  VTSETCTLTEXT(App().status_line, UiTextAt(4));
  BusyStart();
  RunDatabaseJob(window, s, kModeReindex);
  return 1;
}

LRESULT OnLibraryCommand(HWND window, WPARAM wparam) {
  CommandState s;
  const int32_t operation = LOWORD(wparam) - 200;
  if (!ChooseDatabase(s, 10)) return 1;
  s.library = s.picker.path;
  if (!ChooseMembers(window, operation, wparam, s) || !Accepted(s.picker)) return 1;
  BusyStart();
  int32_t count = 0, last = 0;
  VTSPLITS(s.picker.path, s.members, "|", 0, 0, count, last);
  for (int32_t i = 1; i <= count; ++i) {
    // Every chosen entry ends with a bar, so the split ends with an empty
    // part: it names no member.
    if (s.members[static_cast<size_t>(i)].empty()) continue;
    RunMember(window, operation, s, s.members[static_cast<size_t>(i)]);
  }
  VTSETCTLTEXT(App().status_line, "");
  return 1;
}
