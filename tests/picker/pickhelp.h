// Helpers of the picker's tests: counted strings, scratch folders, a list
// host for the list filling, and running the modal picker with steps taken
// from timers inside its loop.
#pragma once

#include <windows.h>
// The OLE strings need the line above first.
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

#include "picker/pickinternal.h"

// Every setting back to empty and 0.
void ClearSettings();

// The session of this thread's open picker, found through its
// window; without one, a stand-by session of the tests' own (a window that
// hosts a list like the picker's), which ResetSession empties and the calls
// below work on.
PickerSession& Session();
void ResetSession();
void DLFILLLIST();
void DLSHOWCURRENT();
void DLCOLLECT();

// A test name made of letters, digits and "_" only.
std::string TestName(const std::string& text);

// An OLE counted byte string owned by the test.
class OleString {
 public:
  OleString() = default;
  explicit OleString(const std::string& text);
  ~OleString();
  OleString(const OleString&) = delete;
  OleString& operator=(const OleString&) = delete;
  BSTR get() const { return text_; }
  BSTR* slot() { return &text_; }
  std::string text() const;

 private:
  BSTR text_ = nullptr;
};

// --- scratch folders -----------------------------------------------------------------

// Creates the files (names relative to folder; an empty content each unless
// given "name=content") and returns folder.
std::string MakeFiles(const std::string& folder, const std::vector<std::string>& names);
// Creates a sub-folder and returns it with its trailing backslash.
std::string MakeSubFolder(const std::string& folder, const std::string& name);

// --- the list host ---------------------------------------------------------------------

// A hidden window of the test's own holding a list box (and, when asked, a
// name display) made like the picker's, attached to a fresh session, so that
// DLFILLLIST and DLSHOWCURRENT can run without the modal picker.
struct ListHost {
  explicit ListHost(bool multi = false, bool display = false);
  ~ListHost();
  ListHost(const ListHost&) = delete;
  ListHost& operator=(const ListHost&) = delete;
  // Points the session at folder + "*.*" and mask.
  void Folder(const std::string& folder, const std::string& mask = "*.*");
  std::vector<std::string> Items() const;  // the list control's texts
  std::vector<std::string> Names() const;  // listNames 1..count
  int32_t Current() const;                 // LB_GETCURSEL
  HWND window = nullptr;
  HWND list = nullptr;
  HWND display = nullptr;
};

// --- the modal picker ----------------------------------------------------------------

// One step taken inside the picker's loop, from a timer.
using Step = std::function<void()>;

// What one picker call gave back.
struct PickOutcome {
  int32_t result = -99;
  std::string selection;
  std::string name;
};

// Runs call, which opens a picker, with the steps taken one after another
// inside the picker's loop.
void RunSteps(const std::function<void()>& call, const std::vector<Step>& steps);

// Runs VTPICKF with the steps taken one after another (each from its own
// timer, the loop running between them). Should the steps not end the
// picker, a guard closes it after some seconds and the test fails.
PickOutcome RunPicker(const PickRequest& request, const std::vector<Step>& steps,
                      const std::string& name_in = std::string(),
                      const std::string& selection_in = std::string());

// A request as the tests mostly make it: the given folder and mask, buttons
// "Cancel|Open|Other", and labels for the compact picker.
PickRequest CompactRequest(const std::string& start_path);
// The same with the folder tree and a name edit.
PickRequest FullRequest(const std::string& start_path);

// Clicks engine button k (1 = top) of the running picker.
void PressButton(int32_t k);
// Posts a key press to the window with the focus (through the loop, so that
// DLDIALOGMESSAGE sees it); with shift, Shift is held for it.
void PressKey(UINT vk, bool shift = false);
// The window with the focus, and which tab stop (1..n) it is, or 0.
int32_t FocusedTabStop();
// Selects list items (a multiple-selection list: exactly these, the caret on
// the last) and tells the picker as a click would.
void SelectItems(const std::vector<int>& items);
// A double click on list item k as the list reports it.
void DoubleClickItem(int k);
// Chooses filter item k as the user would (the list closed again).
void ChooseFilter(int k);
// The texts of the running picker's file list.
std::vector<std::string> ListTexts();

// A top-level window of the test's own to own pickers.
struct OwnerWindow {
  OwnerWindow(int x = 100, int y = 80, int width = 600, int height = 420);
  ~OwnerWindow();
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND window = nullptr;
};
