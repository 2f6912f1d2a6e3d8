// The picker's window procedure, its keyboard filter, its tab order, and
// the collection of the result.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"
#include "base/widetext.h"
#include "foldertree/foldertree.h"
#include "picker/pickinternal.h"
#include "skin/gdiguard.h"
#include "skin/skincolours.h"
#include "skin/vtctl.h"
#include "skin/vtui.h"

namespace {

constexpr int32_t kTrue = -1;
constexpr UINT kItemHeight = 16;
constexpr size_t kPathBuffer = 260;

enum : int32_t { kCancelButton = 1, kAcceptButton = 2 };

HWND ButtonHandle(const PickerSession& s, int32_t k) {
  if (k < 1 || static_cast<size_t>(k) >= s.buttonHandles.size()) return nullptr;
  return s.buttonHandles[static_cast<size_t>(k)];
}

// The extension list mode 2 cut from listNames(entry); "" for any other.
std::string ExtensionOf(const PickerSession& s, size_t entry) {
  return entry < s.listExtensions.size() ? s.listExtensions[entry] : std::string();
}

// A typed name without the blanks around it.
std::string TrimmedName(const std::string& typed) {
  const size_t first = typed.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return typed.substr(first, typed.find_last_not_of(' ') - first + 1);
}

void FocusButton(const PickerSession& s, int32_t k) {
  if (HWND button = ButtonHandle(s, k)) SetFocus(button);
}

// --- colours and owner drawing ---------------------------------------------------

LRESULT OnCreate(PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  if (s.controlBrush) DeleteObject(s.controlBrush);
  s.controlBrush = CreateSolidBrush(VTGETSYSCOLOR(kControlBack));
  return DefWindowProcA(window, WM_CREATE, wparam, lparam);
}

LRESULT OnDestroy(PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  HGDIOBJ brush = s.controlBrush;
  VTDELETEOBJECT(brush);
  s.controlBrush = nullptr;
  // A picker whose window goes while its loop runs (with its owner, say)
  // ends like a closed one.
  if (window == s.pickerWindow && s.running && !s.ended) {
    s.result = 0;
    DLENDPICK(s);
  }
  return DefWindowProcA(window, WM_DESTROY, wparam, lparam);
}

LRESULT OnColourEdit(const PickerSession& s, WPARAM wparam) {
  auto dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, VTGETSYSCOLOR(kControlText));
  SetBkColor(dc, VTGETSYSCOLOR(kControlBack));
  return reinterpret_cast<LRESULT>(s.controlBrush);
}

LRESULT OnColourButton(WPARAM wparam) {
  SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

LRESULT OnMeasureItem(HWND window, WPARAM wparam, LPARAM lparam) {
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
  if (!item || item->CtlType != ODT_LISTBOX) {
    return DefWindowProcA(window, WM_MEASUREITEM, wparam, lparam);
  }
  item->itemHeight = kItemHeight;
  return 1;
}

void DrawItem(const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  if (static_cast<int>(item.itemID) < 0) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &area);
    return;
  }
  const int32_t number = static_cast<int32_t>(item.itemID);
  const std::string text = item.CtlType == ODT_COMBOBOX ? VTGETTEXTCOMBO(item.hwndItem, number)
                                                        : VTGETTEXTLISTBOX(item.hwndItem, number);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const COLORREF ink = VTGETSYSCOLOR(selected ? kSelectionText : kControlText);
  const COLORREF back = VTGETSYSCOLOR(selected ? kSelectionFace : kControlBack);
  {
    GdiObject<HBRUSH> brush(CreateSolidBrush(back));
    if (brush.get()) FillRect(item.hDC, &area, brush.get());
  }
  SetBkColor(item.hDC, back);
  SetTextColor(item.hDC, ink);
  const std::wstring shown = Utf8ToWideShown(text);
  TextOutW(item.hDC, area.left, area.top, shown.data(), static_cast<int>(shown.size()));
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &area);
}

LRESULT OnDrawItem(const PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
  const bool ours = item && (item->CtlType == ODT_COMBOBOX ||
                             (item->CtlType == ODT_LISTBOX &&
                              (item->hwndItem == s.fileList || item->hwndItem == s.filterBox)));
  if (!ours) return DefWindowProcA(window, WM_DRAWITEM, wparam, lparam);
  DrawItem(*item);
  return 1;
}

// --- commands ------------------------------------------------------------------------

// A text of the resource file's, or the built-in one when the program that
// loaded the picker has no resource file.
std::string PickerText(TextId id, const char* fallback) {
  const std::string& text = UiTextAt(id);
  return text.empty() ? std::string(fallback) : text;
}

void TellUser(const PickerSession& s, const std::string& text) {
  MsgBoxRecord record;
  FillMsgBoxRecord(record, LoadIconA(nullptr, IDI_EXCLAMATION));
  HWND focus = GetFocus();
  VTMSGBOX(s.container ? s.container : s.pickerWindow, VTCAPTIONFONT(), s.title, text, "", record,
           0);
  if (focus && IsWindow(focus)) SetFocus(focus);
}

// The paths of a choice: one, or every one of a list of several ("|" after
// each).
std::vector<std::string> ChosenPaths(const std::string& selection) {
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < selection.size()) {
    size_t bar = selection.find('|', at);
    if (bar == std::string::npos) bar = selection.size();
    if (bar > at) paths.push_back(selection.substr(at, bar - at));
    at = bar + 1;
  }
  return paths;
}

// Whether the accept button may end the picker with what is chosen. A
// choice of nothing, or of a file that is gone since it was listed, is
// answered with a box and the picker stays (the list filled afresh for a
// file that went). Typed names, names the caller gave and keys of an index
// are taken as they are.
bool AcceptableChoice(PickerSession& s, bool from_preselect) {
  if (from_preselect) return true;
  if (s.selectionText.empty()) {
    TellUser(s, PickerText(TextId::kNothingChosen,
                           "Nothing is chosen.|Choose an item in the list first."));
    return false;
  }
  if (s.editing || !Settings().pickInFile.empty()) return true;
  for (const std::string& path : ChosenPaths(s.selectionText)) {
    if (CurrentFileSystem()->Exists(path)) continue;
    TellUser(s, path + PickerText(TextId::kGoneSinceListed,
                                  " is not there any more.|The list shows the folder anew."));
    DLFILLLIST(s);
    DLSHOWCURRENT(s);
    return false;
  }
  return true;
}

LRESULT PressButton(PickerSession& s, int32_t k) {
  s.result = k;
  if (k == kCancelButton) {
    DLENDPICK(s);
    return 0;
  }
  DLCOLLECT(s);
  // A typed name is the choice, whether or not such a file exists yet (the
  // caller judges it); a list of several with items chosen keeps them.
  const bool several = s.multiSelect && s.selectionText.find('|') != std::string::npos;
  if (s.editing && !several && !TrimmedName(s.nameText).empty()) {
    s.selectionText = TypedPath(s, TrimmedName(s.nameText));
  }
  // With nothing chosen in the list, the path the caller preselected.
  const bool from_preselect = k == kAcceptButton && s.hasPreselect && s.selectionText.empty();
  if (from_preselect) s.selectionText = s.preselectPath;
  if (k == kAcceptButton && !AcceptableChoice(s, from_preselect)) {
    s.result = 0;
    return 0;
  }
  DLENDPICK(s);
  return 0;
}

LRESULT OnFolderChanged(PickerSession& s) {
  char buffer[kPathBuffer] = {};
  SendMessageA(s.folderTree, FTM_GETPATH, kPathBuffer, reinterpret_cast<LPARAM>(buffer));
  std::string path(buffer, strnlen(buffer, kPathBuffer));
  const size_t keep = path.find_last_not_of('\\');
  path.erase(keep == std::string::npos ? 0 : keep + 1);
  // A place without a folder of its own (the computer, say) lists nothing,
  // rather than the root of the current drive.
  s.searchFolder = path.empty() ? std::string() : path + "\\*.*";
  DLFILLLIST(s);
  DLSHOWCURRENT(s);
  return 0;
}

LRESULT OnListDoubleClick(PickerSession& s) {
  if (s.currentIndex >= 0 && s.fileList) {
    s.nameText = VTGETTEXTLISTBOX(s.fileList, s.currentIndex);
    if (s.nameBox) VTSETCTLTEXT(s.nameBox, s.nameText);
  }
  s.multiSelect = 0;
  return PressButton(s, kAcceptButton);
}

// An item the user chose in the list; with a name edit its name goes there,
// to be accepted or changed.
void OnListChoice(PickerSession& s) {
  DLSHOWCURRENT(s);
  const size_t entry = static_cast<size_t>(s.currentIndex) + 1;
  if (!s.editing || !s.nameBox || s.currentIndex < 0 || entry >= s.listNames.size()) return;
  if (s.multiSelect && SendMessageA(s.fileList, LB_GETSELCOUNT, 0, 0) > 1) return;
  VTSETCTLTEXT(s.nameBox, s.listNames[entry] + ExtensionOf(s, entry));
}

LRESULT OnFilterChanged(PickerSession& s) {
  s.filterIndex = static_cast<int32_t>(SendMessageA(s.filterBox, CB_GETCURSEL, 0, 0));
  if (s.filterIndex < 0 || s.filterIndex == s.lastFilterIndex) return 1;
  const size_t entry = static_cast<size_t>(s.filterIndex) + 1;
  s.mask = entry < s.filterPatterns.size() ? s.filterPatterns[entry] : std::string();
  // A description without a pattern lists like a start path without a mask.
  if (s.mask.empty()) s.mask = "*.*";
  if (s.firstPatternOnly && s.mask.find(';') != std::string::npos) {
    s.mask.erase(s.mask.find(';'));
  }
  DLFILLLIST(s);
  DLSHOWCURRENT(s);
  s.lastFilterIndex = s.filterIndex;
  VTBUTTONTIP(s.pickerWindow, s.filterBox,
              FilterTip(VTGETTEXTCOMBO(s.filterBox, s.filterIndex), s.mask));
  return 1;
}

LRESULT OnCommand(PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  if (s.lastFixedId == 0) return 0;
  // Once the picker is ended, what is still queued changes nothing.
  if (s.ended) return 0;
  const int32_t id = LOWORD(wparam);
  const int32_t code = HIWORD(wparam);
  if (id > kLastFixedId) return PressButton(s, id - kLastFixedId);
  if (id == kFolderTreeId && s.folderTree) {
    if (code == FTN_SELCHANGED) return OnFolderChanged(s);
    if (code == FTN_CREATED) return 0;
    return DefWindowProcA(window, WM_COMMAND, wparam, lparam);
  }
  if (id == kFileListId) {
    if (code == LBN_DBLCLK) return OnListDoubleClick(s);
    if (code == LBN_SELCHANGE) OnListChoice(s);
    return 1;
  }
  if (id == kFilterBoxId) return OnFilterChanged(s);
  return DefWindowProcA(window, WM_COMMAND, wparam, lparam);
}

// --- keys ------------------------------------------------------------------------------

// The control of the picker window holds window, or is it.
bool InControl(HWND control, HWND window) {
  return control && window && (control == window || IsChild(control, window));
}

// Enter in the folder tree, the filter box (closed) or the name edit
// accepts, when there is an accepting button; on a button the button takes
// it, in the file list the list's own rules.
bool AcceptsOnEnter(const PickerSession& s, HWND window) {
  if (!ButtonHandle(s, kAcceptButton)) return false;
  if (InControl(s.folderTree, window) || (s.editing && InControl(s.nameBox, window))) return true;
  if (InControl(s.filterBox, window)) {
    return SendMessageA(s.filterBox, CB_GETDROPPEDSTATE, 0, 0) == 0;
  }
  return false;
}

LRESULT OnKeyDown(PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  if (wparam == VK_RETURN && window && window == s.fileList && s.multiSelect) {
    // In a list of several, Enter takes the whole selection; with nothing
    // selected it does nothing.
    const LRESULT chosen = SendMessageA(s.fileList, LB_GETSELCOUNT, 0, 0);
    if (chosen == LB_ERR || chosen <= 0 || s.ended) return 0;
    return PressButton(s, kAcceptButton);
  }
  if (wparam == VK_RETURN && window && window == s.fileList) {
    return OnCommand(s, s.pickerWindow, MAKEWPARAM(kFileListId, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(s.fileList));
  }
  if (wparam == VK_RETURN && window && AcceptsOnEnter(s, window)) {
    // Enter anywhere but on a button accepts what the name box shows.
    if (!s.ended) PressButton(s, kAcceptButton);
    return 0;
  }
  if (wparam == VK_ESCAPE && ButtonHandle(s, kCancelButton)) {
    // Escape is the cancelling button.
    FocusButton(s, kCancelButton);
    if (!s.ended) PressButton(s, kCancelButton);
    return 0;
  }
  return DefWindowProcA(window, WM_KEYDOWN, wparam, lparam);
}

LRESULT OnClose(PickerSession& s, HWND window, WPARAM wparam, LPARAM lparam) {
  // Closing the picker (its container's close button, Alt+F4) ends it with
  // result 0, as a button would; the window stays until VTPICKF takes it down.
  if (s.running && (window == s.pickerWindow || window == s.container)) {
    if (!s.ended) {
      s.result = 0;
      DLENDPICK(s);
    }
    return 0;
  }
  return DefWindowProcA(window, WM_CLOSE, wparam, lparam);
}

// --- the tab order -----------------------------------------------------------------------

int32_t TabPosition(const PickerSession& s, HWND window) {
  if (!window) return 0;
  for (int32_t i = 1; i <= s.tabCount && static_cast<size_t>(i) < s.tabStops.size(); ++i) {
    if (s.tabStops[static_cast<size_t>(i)] == window) return i;
  }
  return 0;
}

int32_t MoveFocus(const PickerSession& s) {
  HWND focus = GetFocus();
  HWND parent = focus ? GetParent(focus) : nullptr;
  const bool backwards = GetKeyState(VK_SHIFT) < 0;
  const int32_t n = std::min<int32_t>(s.tabCount, static_cast<int32_t>(s.tabStops.size()) - 1);
  int32_t pos = TabPosition(s, focus);
  if (pos == 0) pos = TabPosition(s, parent);
  if (pos == 0 && parent) pos = TabPosition(s, GetParent(parent));
  if (pos == 0 && n > 0) pos = n;
  if (pos == 0) return 0;
  if (backwards) {
    pos = pos - 1 < 1 ? n : pos - 1;
  } else {
    pos = pos + 1 > n ? 1 : pos + 1;
  }
  SetFocus(s.tabStops[static_cast<size_t>(pos)]);
  return 1;
}

// Alt and a letter "&" marks in a button's caption presses that button; in
// a label's, moves the focus to the control under the label. 1 when some
// caption or label has the letter.
int32_t OnMarkedLetter(PickerSession& s, WPARAM key) {
  if (key > 0xFF) return 0;
  char letter = static_cast<char>(key);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter == 0) return 0;
  for (size_t k = 1; k < s.buttonCaptions.size() && k < s.buttonHandles.size(); ++k) {
    if (MarkedLetter(s.buttonCaptions[k]) != letter || !s.buttonHandles[k]) continue;
    if (!s.ended) PressButton(s, static_cast<int32_t>(k));
    return 1;
  }
  const std::pair<const std::string*, HWND> labelled[] = {
      {&s.treeLabel, s.folderTree},
      {&s.listLabel, s.fileList},
      {&s.filterLabel, IsWindowVisible(s.filterBox) ? s.filterBox : nullptr},
      {&s.nameLabel, s.editing ? s.nameBox : nullptr},
  };
  for (const auto& [label, control] : labelled) {
    if (!control || MarkedLetter(*label) != letter) continue;
    SetFocus(control);
    return 1;
  }
  return 0;
}

// An arrow key in a list where nothing is chosen chooses the item with the
// focus mark (the first, when the list was just filled) instead of moving
// past it. 1 when it did.
int32_t ChooseFirstItem(PickerSession& s) {
  if (!s.fileList || SendMessageA(s.fileList, LB_GETCOUNT, 0, 0) <= 0) return 0;
  const bool none = s.multiSelect ? SendMessageA(s.fileList, LB_GETSELCOUNT, 0, 0) == 0
                                  : SendMessageA(s.fileList, LB_GETCURSEL, 0, 0) == LB_ERR;
  if (!none) return 0;
  LRESULT caret = SendMessageA(s.fileList, LB_GETCARETINDEX, 0, 0);
  if (caret < 0) caret = 0;
  if (s.multiSelect) {
    SendMessageA(s.fileList, LB_SETSEL, TRUE, caret);
    SendMessageA(s.fileList, LB_SETCARETINDEX, static_cast<WPARAM>(caret), FALSE);
  } else {
    SendMessageA(s.fileList, LB_SETCURSEL, static_cast<WPARAM>(caret), 0);
  }
  OnListChoice(s);
  return 1;
}

// The session comes with the picker window's creation (its creation
// parameter) and goes with the window; VTPICKF gives it to the container.
void OnNcCreate(HWND window, LPARAM lparam) {
  const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
  if (create) AttachSession(window, static_cast<PickerSession*>(create->lpCreateParams));
}

LRESULT SessionMessage(PickerSession& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(s, window, wparam, lparam);
    case WM_DESTROY:
      return OnDestroy(s, window, wparam, lparam);
    case WM_CTLCOLOREDIT:
      return OnColourEdit(s, wparam);
    case WM_CTLCOLORLISTBOX:
      return reinterpret_cast<LRESULT>(s.controlBrush);
    case WM_CTLCOLORBTN:
      return OnColourButton(wparam);
    case WM_MEASUREITEM:
      return OnMeasureItem(window, wparam, lparam);
    case WM_DRAWITEM:
      return OnDrawItem(s, window, wparam, lparam);
    case WM_TIMER:
      return 1;
    case WM_KEYDOWN:
      return OnKeyDown(s, window, wparam, lparam);
    case WM_COMMAND:
      return OnCommand(s, window, wparam, lparam);
    case WM_CLOSE:
      return OnClose(s, window, wparam, lparam);
    case kOpenTreeFolderMessage:
      OpenTreeFolder(s);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK DIRLISTPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) OnNcCreate(window, lparam);
  if (message == WM_NCDESTROY) AttachSession(window, nullptr);
  PickerSession* s = SessionOf(window);
  if (LRESULT r = VTGETBOX(window, message, wparam, lparam)) return r;
  if (!s) return DefWindowProcA(window, message, wparam, lparam);
  return SessionMessage(*s, window, message, wparam, lparam);
}

int32_t DLDIALOGMESSAGE(HWND dialog, MSG* message) {
  if (!message) return 0;
  if (message->message != WM_KEYDOWN && message->message != WM_SYSCHAR) return 0;
  PickerSession* s = SessionOf(dialog);
  if (!s) s = SessionOf(message->hwnd);
  // Only a running picker's loop is filtered: another loop that offers its
  // messages here loses no key to a picker that has gone.
  if (!s || !s->running) return 0;
  if (message->message == WM_SYSCHAR) return OnMarkedLetter(*s, message->wParam);
  switch (message->wParam) {
    case VK_RETURN:
      DIRLISTPROC(message->hwnd, message->message, message->wParam, message->lParam);
      // Used up when it accepted (or was answered); a button still takes its own.
      return AcceptsOnEnter(*s, message->hwnd) ? 1 : 0;
    case VK_ESCAPE:
      DIRLISTPROC(message->hwnd, message->message, message->wParam, message->lParam);
      return ButtonHandle(*s, kCancelButton) ? 1 : 0;
    case VK_TAB:
      return MoveFocus(*s);
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      return message->hwnd == s->fileList ? ChooseFirstItem(*s) : 0;
    default:
      return 0;
  }
}

void DLADDTABSTOP(PickerSession& s, HWND window) {
  if (s.tabStops.empty()) s.tabStops.assign(1, nullptr);
  s.tabStops.resize(static_cast<size_t>(s.tabCount) + 1);
  s.tabStops.push_back(window);
  s.tabCount = s.tabCount + 1;
}

void DLCOLLECT(PickerSession& s) {
  DLSHOWCURRENT(s);
  const LRESULT k =
      s.multiSelect && s.fileList ? SendMessageA(s.fileList, LB_GETSELCOUNT, 0, 0) : 0;
  if (k != LB_ERR && k > 0) {
    std::vector<int> items(static_cast<size_t>(k), 0);
    const LRESULT got = SendMessageA(s.fileList, LB_GETSELITEMS, static_cast<WPARAM>(k),
                                     reinterpret_cast<LPARAM>(items.data()));
    items.resize(got > 0 && got <= k ? static_cast<size_t>(got) : 0);
    std::sort(items.begin(), items.end());
    const std::string folder = FolderOf(s.searchSpec);
    std::string chosen;
    for (int item : items) {
      const size_t entry = static_cast<size_t>(item) + 1;
      if (item < 0 || entry >= s.listNames.size()) continue;
      chosen += folder + s.listNames[entry] + ExtensionOf(s, entry) + "|";
    }
    s.selectionText = chosen;
  } else if (s.currentIndex >= 0) {
    // Each name brings back the extension list mode 2 cut from it.
    s.selectionText += ExtensionOf(s, static_cast<size_t>(s.currentIndex) + 1);
  }
  if (s.editing && s.nameBox) s.nameText = VTGETCTLTEXT(s.nameBox);
}

void OpenTreeFolder(PickerSession& s) {
  if (!s.folderTree || s.ended) return;
  const std::string folder = FolderOf(s.searchFolder);
  if (folder.empty() || folder.size() >= kPathBuffer) return;
  char buffer[kPathBuffer] = {};
  folder.copy(buffer, kPathBuffer - 1);
  // The tree shows the wait cursor while it opens the folders on the way.
  SendMessageA(s.folderTree, FTM_SELECTPATH, kPathBuffer, reinterpret_cast<LPARAM>(buffer));
}

std::string TypedPath(const PickerSession& s, const std::string& typed) {
  const std::string lower = LowerCase(typed);
  const bool url = lower.find("ftp://") != std::string::npos ||
                   lower.find("http://") != std::string::npos ||
                   lower.find("https://") != std::string::npos;
  if (url || typed.find_first_of("\\/:") != std::string::npos) return typed;
  if (s.searchSpec.find('\\') == std::string::npos) return typed;
  return FolderOf(s.searchSpec) + typed;
}

char MarkedLetter(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') {
      const char c = caption[i + 1];
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    ++i;
  }
  return 0;
}

void DLENDPICK(PickerSession& s) {
  // Only the picker's own loop is ended; with none running, a quit message
  // would end the caller's.
  if (!s.running || s.ended) return;
  s.ended = kTrue;
  PostQuitMessage(0);
}
