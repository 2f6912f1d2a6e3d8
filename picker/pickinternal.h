// The picker's session record and the operations that work on it. Shared by
// picker/*.cc and their tests; callers outside the picker use picker.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/fs.h"
#include "picker/picker.h"

// Control ids of the picker window; button k has id kFirstButtonId + k - 1.
enum : int32_t {
  kFolderTreeId = 1,
  kFileListId = 2,
  kFilterBoxId = 3,
  kNameBoxId = 4,
  kLastFixedId = 4,
  kFirstButtonId = 5,
};

// The picker window's class.
constexpr char kPickerClass[] = "KELDLG";

// Posted to the picker once it shows: the folder tree opens the folder the
// list shows (see OpenTreeFolder).
constexpr UINT kOpenTreeFolderMessage = WM_APP + 0x51;

// Width of the list and tree columns, and the fixed extent of a list of keys.
constexpr int32_t kColumnWidth = 184;

// A file a folder listing leaves out, known by its identity; its size picks
// the entries worth asking for theirs.
struct OwnFile {
  FileId id;
  uint64_t size = 0;
};
// The existing own files of the library whose data file is given.
std::vector<OwnFile> OwnFilesOf(const std::string& data_file);

// Everything one VTPICKF call works with. The call owns it for its
// duration; the picker window and its container carry it (see SessionOf).
// Lists hold entries 1..n (entry 0 empty).
struct PickerSession {
  HWND owner = nullptr;
  HWND pickerWindow = nullptr;
  HWND container = nullptr;  // the engine's popup frame around pickerWindow
  std::string title;
  HWND folderTree = nullptr;
  HWND fileList = nullptr;
  HWND filterBox = nullptr;
  HWND nameBox = nullptr;
  int32_t lastFixedId = 0;
  std::string searchFolder;  // current folder + "*.*"
  std::string mask;          // "*.*" when none is given
  std::string searchSpec;    // folder + listing mask
  std::vector<std::string> listNames;
  // The extension cut from each listed name in list mode 2 (entry k for
  // listNames(k)); "" for names listed whole.
  std::vector<std::string> listExtensions;
  std::vector<std::string> filterPatterns;
  int32_t filterIndex = -1;
  int32_t lastFilterIndex = -1;
  int32_t currentIndex = -1;
  std::string selectionText;
  std::string shownPath;   // what the name display shows (see DLSHOWCURRENT)
  int32_t shownValid = 0;  // shownPath has been shown once
  std::string nameText;
  std::string preselectPath;
  int32_t hasPreselect = 0;
  int32_t editing = 0;
  int32_t listMode = 0;
  std::string hiddenExtension;  // the extension cut last in list mode 2
  int32_t multiSelect = 0;
  int32_t firstPatternOnly = 0;
  int32_t result = 0;
  std::vector<int32_t> buttonIds;
  std::vector<HWND> buttonHandles;
  // The buttons' captions (entry k for button k) and the labels above the
  // tree, the list, the filter box and the name box: a letter marked with
  // "&" in any of them is reached with Alt and that letter.
  std::vector<std::string> buttonCaptions;
  std::string treeLabel;
  std::string listLabel;
  std::string filterLabel;
  std::string nameLabel;
  std::vector<HWND> tabStops;
  int32_t tabCount = 0;
  HBITMAP backgroundBitmap = nullptr;
  HBRUSH controlBrush = nullptr;
  // The B-tree file whose keys this session's list holds (see DLFILLLIST).
  std::string keysLoadedFrom;
  int32_t keysLoaded = 0;
  // The files a folder listing leaves out (a library's own, see
  // PickerSettings::leaveOutLibrary): their identities and sizes.
  std::vector<OwnFile> leftOut;
  // The modal loop runs / DLENDPICK has ended it.
  int32_t running = 0;
  int32_t ended = 0;
};

// A fresh session: every list with its empty entry 0.
PickerSession NewSession();

// The session the picker window, its container or a control in them
// carries; null for any other window.
PickerSession* SessionOf(HWND window);
// Gives window the session (null takes it away again).
void AttachSession(HWND window, PickerSession* session);

// One picker at a time: true while a VTPICKF call runs in the process.
bool PickerOpen();
// Says a picker is open for its lifetime.
class OnePicker {
 public:
  OnePicker();
  ~OnePicker();
  OnePicker(const OnePicker&) = delete;
  OnePicker& operator=(const OnePicker&) = delete;
};

// Refills the file list from the current folder and mask, or with the keys
// of Settings().pickInFile.
void DLFILLLIST(PickerSession& s);
// Reads the list's current item into selectionText and the name display.
void DLSHOWCURRENT(PickerSession& s);
// Appends a window to the tab order.
void DLADDTABSTOP(PickerSession& s, HWND window);
// Gathers the chosen path(s) and the typed name.
void DLCOLLECT(PickerSession& s);
// Ends the modal loop.
void DLENDPICK(PickerSession& s);
// A name typed in the name edit as the path it stands for: one without a
// folder, drive or scheme of its own is taken to be in the folder listed.
std::string TypedPath(const PickerSession& s, const std::string& typed);
// The letter a single "&" marks in a caption, in upper case; 0 when none.
char MarkedLetter(const std::string& caption);
// Opens the list's folder in the folder tree. Opening a folder deep in the
// shell's namespace takes a while; the picker shows and fills its list first.
void OpenTreeFolder(PickerSession& s);

// The tooltip of the filter box: the filter's description with its
// patterns after it, ";" shown as ", " (Sources|*.BAS;*.INC reads
// "Sources (*.BAS, *.INC)"); either alone when the other is empty.
std::string FilterTip(const std::string& description, const std::string& pattern);
// The folder part of a path (VTSPLITN), ending in its separator.
std::string FolderOf(const std::string& path);
// ASCII letters folded to lower case.
std::string LowerCase(const std::string& text);
// Every occurrence of from replaced by to.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// The instance the picker registers its class for: the one start-up or
// DLLMAIN recorded (SetPickerInstance), else the module this code is in.
HINSTANCE PickerInstance();
