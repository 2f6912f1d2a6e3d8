// The menu commands and the picker steps they choose databases and members
// with (Windows).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "picker/picker.h"

// What the picker is asked for (its texts, the start mask and the list
// mode), and what it gives back (path, choice). Button 2 accepts.
struct PickerRequest : PickerTexts {
  std::string mask;
  int32_t listMode = 0;
  std::string path;
  int32_t choice = 0;
};

// The picker's name text, kept from one picker use to the next.
std::string& PickerNameText();

// Shows the picker for a database (for a library command, a library):
// mask and buttons set by the caller. may_be_new lets the user type the
// name of a library that does not exist yet; r.path then receives it.
void DatabaseFileSelection(PickerRequest& r, bool library = false, bool may_be_new = false);
// Shows the picker for members of the library database r.path (chosen just
// before); title, buttons and labels set by the caller. Its folder tree
// starts in start_folder (ending with its separator; "" the current folder).
void MemberSelection(PickerRequest& r, const std::string& start_folder = "");
// Calls the picker with the whole request and clears its per-use settings.
void PickerCall(PickerRequest& r);

// The command ids of the menu.
enum : int32_t {
  IDM_ABOUT = 198,
  IDM_REBUILD = 101,
  IDM_REINDEX = 102,
  IDM_CHECK = 103,
  IDM_LIBRARY1 = 201,
  IDM_LIBRARY2 = 202,
  IDM_LIBRARY3 = 203,
  IDM_LIBRARY4 = 204,
};

// The menu text of a command as a caption: without its mnemonic mark and
// the dots that say it opens a dialog.
std::string CommandCaption(int32_t id);

// The handlers; each returns 1 whatever the user chose.
LRESULT OnRebuildCommand(HWND window, WPARAM wparam);
LRESULT OnReindexCommand(HWND window, WPARAM wparam);
LRESULT OnLibraryCommand(HWND window, WPARAM wparam);
LRESULT OnCheckCommand(HWND window, WPARAM wparam);
