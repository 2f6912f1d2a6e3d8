// The file picker: a modal, skinned chooser of files (or of the keys of a
// B-tree index) with an optional folder tree, a filter box, a name box and a
// column of buttons, and the seven settings that outlive one call.
//
// These are the in-process forms of the calls: texts are byte strings in the
// ANSI code page. exports/ hands the same calls to other programs with OLE
// counted strings. Nothing here depends on QRN's start-up or on constructors
// of globals: another program may load QRN.EXE as a library and use them.
//
// Flags the picker stores or returns are -1 for true and 0 for false.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Records the instance the picker registers its window class for: QRN.EXE's,
// as start-up and DLLMAIN are given it. Without one, the module this code is in.
void SetPickerInstance(HINSTANCE instance);

// --- the settings ---------------------------------------------------------------

// The settings that outlive a picker call; empty strings and 0 at start.
struct PickerSettings {
  std::string pickInFile;          // when set, list the keys of this B-tree file
  std::string pickLastFile;        // the B-tree file whose keys were loaded last
  std::string filterChoice;        // the mask of the last list filling
  std::string excludeExtensions;   // ".BAS|.BAK|" form: never listed from a folder
  std::string includeExtensions;   // same form: when set, the only ones listed
  int32_t multiSelectRequest = 0;  // one-shot: the next list allows several items
  int32_t noIconiseRequest = 0;    // one-shot: taken (and cleared) by every call
  // One-shot, taken (and cleared) by every call: the data file of a library
  // whose own files (data file, index, journal, salvage file) a folder
  // listing leaves out, known by identity whatever they are called.
  std::string leaveOutLibrary;
};
PickerSettings& Settings();

// The string accessors: mode non-zero stores value in the setting (normalised
// for VTPICKFILTER and VTUSEFILTER); mode 0 copies the setting into value.
void VTPICKINFILE(std::string& value, int32_t mode);
void VTPICKLASTFILE(std::string& value, int32_t mode);
void VTFILTERCHOICE(std::string& value, int32_t mode);
void VTPICKFILTER(std::string& value, int32_t mode);
void VTUSEFILTER(std::string& value, int32_t mode);

// The normal forms VTPICKFILTER and VTUSEFILTER store.
std::string NormaliseExcludeList(const std::string& value);
std::string NormaliseIncludeList(const std::string& value);

// Sets (mode non-zero) or gives back (mode 0) the library whose own files
// the next picker leaves out of its folder listings.
void PickerLeaveOut(std::string& value, int32_t mode);

// The request accessors: when the request is armed they clear it and return
// -1; otherwise they store value and return 0.
int32_t VTPICKMULTI(int32_t value);
int32_t VTNOTICONISE(int32_t value);

// --- the picker -----------------------------------------------------------------

// The texts a picker shows: its title, filters, buttons and labels. The one
// home of these fields for every request made of the picker.
struct PickerTexts {
  std::string title;        // a leading "#" gives the light container style
  std::string filters;      // description|pattern|description|pattern...
  std::string buttons;      // captions top to bottom: 1 cancels, 2 accepts
  std::string listLabel;    // above the file list
  std::string treeLabel;    // above the folder tree; non-empty shows the tree
  std::string filterLabel;  // above the filter box
  std::string nameLabel;    // above the name box
};

// What VTPICKF is given besides selection and name (they are in and out).
struct PickRequest : PickerTexts {
  HWND owner = nullptr;   // 0: the desktop
  std::string startPath;  // folder and mask, e.g. C:\DATA\*.DB
  std::string reserved;   // not used
  int32_t editMode = 0;   // 0 no name edit; non-zero edit; 2 also hides extensions
  int32_t firstPatternOnly = 0;
};

// Shows the picker and returns the number of the button that ended it (1 =
// top), 0 when it was closed otherwise. selection receives the chosen full
// path (with multiple selection every chosen path, each followed by "|");
// name gives the start text of the name edit (optionally "path to
// preselect|text") and receives the typed name. One picker at a time: a
// call while one is open returns 0 and leaves selection and name alone.
//
// A folder listing chooses nothing for the user: only the entry named by
// "path to preselect|" is chosen at the start. Otherwise the first arrow key
// chooses the first entry, and accepting with nothing chosen is answered
// with "Nothing is chosen" and the picker stays.
//
// The keyboard: the focus starts in the file list (in the name edit when
// editMode is non-zero); Tab and Shift+Tab go round tree, list, filter box,
// name edit and buttons; Enter anywhere but on a button accepts (button 2)
// what the name box shows; Escape cancels; Alt and a letter marked with "&"
// presses that button, or moves to the control under that label.
//
// editMode 0: the name box only shows the chosen path. editMode non-zero:
// the name box is an edit, reached with Tab, that takes a typed name;
// choosing an entry in the list puts its name there. Accepting with a
// non-empty name (button 2, or Enter in any control) returns in selection
// the folder listed + the typed name -- or the name as typed when it has a
// folder, drive or scheme of its own -- whether or not such a file exists:
// the caller judges the name. In a list of several, items chosen there win
// over the typed name. name receives the typed name completed the same
// way. With an empty name the list's choice is returned as in editMode 0.
int32_t VTPICKF(const PickRequest& request, std::string& selection, std::string& name);

// The window procedure of the picker (class "KELDLG") and of its container,
// and the filter for every message of the picker's modal loop: 1 when the
// message was used up, 0 to translate and dispatch it as usual.
LRESULT CALLBACK DIRLISTPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int32_t DLDIALOGMESSAGE(HWND dialog, MSG* message);
