// Choosing a database, or members of a library database, in the picker.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "appcore/selection.h"
#include "base/findguard.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "base/widetext.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "jobs/member.h"
#include "picker/picker.h"

namespace {

// The names of the set's files that the member picker offers as filters.
std::vector<std::string> SetMembers(const std::string& list_mask) {
  // An empty list when the mask cannot be made a system path or nothing matches. Names that fail
  // to convert from wide text are skipped.
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  std::wstring mask;
  if (SystemPath(list_mask, &mask) != 0) return names;
  FindGuard search(FindFirstFileW(mask.c_str(), &found));
  if (!search.ok()) return names;
  do {
    std::string name;
    if (WideToUtf8(found.cFileName, &name) != 0) continue;
    if (TakeSetEntry(name, found.dwFileAttributes)) names.push_back(name);
  } while (FindNextFileW(search.get(), &found));
  return names;
}

}  // namespace

// A function-local static shared by PickerCall, which fills it, and DatabaseFileSelection, which
// clears it before each pick.
std::string& PickerNameText() {
  static std::string text;
  return text;
}

void DatabaseFileSelection(PickerRequest& r, bool library, bool may_be_new) {
  std::string hidden = kHiddenDatabaseExtensions;
  VTPICKFILTER(hidden, 1);
  // The databases filter text comes first, followed by the caller's mask.
  r.filters = UiTextAt(TextId::kDatabasesFilter) + r.mask;
  r.listMode = may_be_new ? 1 : 0;
  r.title = UiTextAt(library ? TextId::kChooseLibraryTitle : TextId::kChooseDatabaseTitle);
  r.listLabel = UiTextAt(library ? TextId::kLibrariesLabel : TextId::kDatabasesLabel);
  r.treeLabel = UiTextAt(TextId::kFoldersLabel);
  r.filterLabel = UiTextAt(TextId::kShowLabel);
  r.nameLabel = UiTextAt(may_be_new ? TextId::kNewLibraryNameLabel : TextId::kNameLabel);
  PickerNameText().clear();
  PickerCall(r);
  // A typed name for a new library comes back as the name text.
  if (may_be_new && r.choice == 2 && r.path.empty()) r.path = PickerNameText();
}

void MemberSelection(PickerRequest& r, const std::string& start_folder) {
  r.filters = SetFilterList(SetMembers(SetListMask(r.path, UiTextAt(TextId::kSetPrefix))));
  r.mask = start_folder + MemberMask(r.path, UiTextAt(TextId::kSetPrefix));
  r.path = DatabaseFileName(r.path, DbFile::kIndex);
  VTPICKINFILE(r.path, 1);
  VTPICKMULTI(1);
  std::string none;
  VTPICKFILTER(none, 1);
  PickerCall(r);
}

// After the call, the in-file and last-file settings are cleared, so the next pick starts without
// them.
void PickerCall(PickerRequest& r) {
  std::string prefix = UiTextAt(TextId::kSetPrefix);
  qBtMmName(prefix, 1);
  PickRequest p;
  // Copies only the text fields, through the shared base.
  static_cast<PickerTexts&>(p) = r;
  p.owner = App().main_window;
  p.startPath = r.mask;
  p.editMode = r.listMode;
  r.choice = VTPICKF(p, r.path, PickerNameText());
  std::string none;
  VTPICKINFILE(none, 1);
  none.clear();
  VTPICKLASTFILE(none, 1);
}
