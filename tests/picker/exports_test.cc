// QRN.EXE's exported interface, seen the way another program sees it: the
// program loaded as a library (its start-up never runs), its functions found
// by their undecorated names and called with OLE counted strings.
#include "exports/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picker/picker.h"
#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

using StringAccessor = void(__stdcall*)(BSTR*, int32_t);
using Request = int32_t(__stdcall*)(int32_t);
using DllMain = BOOL(__stdcall*)(HINSTANCE, DWORD, LPVOID);
using PickF = int32_t(__stdcall*)(HWND, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                  int32_t, BSTR*, BSTR*, int32_t);
using DialogMessage = int32_t(__stdcall*)(HWND, MSG*);

// These names are kept in sorted order because the test compares them with the sorted export
// table.
const char* const kExportNames[] = {
    "DIRLISTPROC",    "DLDIALOGMESSAGE", "DLLMAIN",      "VTFILTERCHOICE",
    "VTNOTICONISE",   "VTPICKF",         "VTPICKFILTER", "VTPICKINFILE",
    "VTPICKLASTFILE", "VTPICKMULTI",     "VTUSEFILTER",  "WNDPROC",
};

// The folder keeps its trailing separator. With no separator found, npos + 1 wraps to 0 and the
// folder is empty.
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// QRN.EXE, loaded once for the whole program.
HMODULE Qrn() {
  // The local static loads the program on first use and never frees it. If loading fails, the
  // value stays null, which the fixture's SetUp reports.
  static HMODULE module = LoadLibraryA((ProgramFolder() + "QRN.EXE").c_str());
  return module;
}

template <typename F>
F Export(const char* name) {
  // Casting through a plain function pointer type turns the address into F. A name that is not
  // exported gives a null function.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(Qrn(), name)));
}

// The names of a loaded module's export table.
std::vector<std::string> ExportTable(HMODULE module) {
  std::vector<std::string> names;
  auto* base = reinterpret_cast<const unsigned char*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // A module without an export directory yields no names.
  if (dir.VirtualAddress == 0) return names;
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.push_back(reinterpret_cast<const char*>(base + rvas[i]));
  }
  return names;
}

class LoadedQrn : public ::testing::Test {
 protected:
  // Every test in this fixture stops here if the program could not be loaded, and the message
  // includes the load error.
  void SetUp() override { ASSERT_NE(Qrn(), nullptr) << "LoadLibrary: " << GetLastError(); }
};

// Exact equality means the table holds no extra entry, such as a decorated duplicate of a name.
TEST_F(LoadedQrn, ExportTableHoldsExactlyTheUndecoratedNames) {
  std::vector<std::string> names = ExportTable(Qrn());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected(std::begin(kExportNames), std::end(kExportNames));
  EXPECT_EQ(names, expected);
  for (const char* name : kExportNames) {
    EXPECT_NE(GetProcAddress(Qrn(), name), nullptr) << name;
  }
}

// A flag of 1 stores the string in the slot, and 0 writes the stored value back into it. After an
// empty string is stored, reading back gives a null string.
TEST_F(LoadedQrn, StringAccessorsRoundTrip) {
  auto in_file = Export<StringAccessor>("VTPICKINFILE");
  auto exclude = Export<StringAccessor>("VTPICKFILTER");
  auto include = Export<StringAccessor>("VTUSEFILTER");
  ASSERT_TRUE(in_file && exclude && include);
  OleString value("C:\\DATA\\ABC.I01");
  in_file(value.slot(), 1);
  OleString back("something else");
  in_file(back.slot(), 0);
  EXPECT_EQ(back.text(), "C:\\DATA\\ABC.I01");
  OleString empty;
  in_file(empty.slot(), 1);
  in_file(back.slot(), 0);
  EXPECT_EQ(back.get(), nullptr);

  OleString list(".BAS|.BAK|.BAT");
  exclude(list.slot(), 1);
  exclude(back.slot(), 0);
  // A stored list gains a trailing '|'. A list split by dots, like ".BAS.BAK", comes back as
  // ".BAS|.BAK|".
  EXPECT_EQ(back.text(), ".BAS|.BAK|.BAT|");
  OleString dotted(".BAS.BAK");
  include(dotted.slot(), 1);
  include(back.slot(), 0);
  EXPECT_EQ(back.text(), ".BAS|.BAK|");
  // The filters are cleared so later tests start without them.
  exclude(empty.slot(), 1);
  include(empty.slot(), 1);
}

// For both requests, the first request(1) returns 0, a repeat while armed returns -1, and
// request(0) returns 0.
TEST_F(LoadedQrn, RequestsArmAndTake) {
  auto multi = Export<Request>("VTPICKMULTI");
  auto noiconise = Export<Request>("VTNOTICONISE");
  ASSERT_TRUE(multi && noiconise);
  for (Request request : {multi, noiconise}) {
    EXPECT_EQ(request(1), 0);
    EXPECT_EQ(request(1), -1);
    EXPECT_EQ(request(0), 0);
  }
}

// Setting the value through the export leaves this test program's own settings empty. The value is
// cleared again afterwards.
TEST_F(LoadedQrn, SettingsAreTheLibrarysOwn) {
  // The program linked in here has its own copy: the two do not mix.
  ClearSettings();
  auto in_file = Export<StringAccessor>("VTPICKINFILE");
  OleString value("X.I01");
  in_file(value.slot(), 1);
  EXPECT_EQ(Settings().pickInFile, "");
  OleString empty;
  in_file(empty.slot(), 1);
}

// --- the picker of the loaded program ------------------------------------------------

// The loaded program's windows, found as another program would find them.
HWND LoadedFrame() {
  std::vector<HWND> frames = FindTopWindows("VTPOPUP");
  return frames.empty() ? nullptr : frames.front();
}

HWND ChildOfClass(HWND parent, const std::string& cls, const std::string& text = "") {
  for (HWND w : ChildrenOf(parent)) {
    if (ClassNameOf(w) == cls && (text.empty() || WindowTextOf(w) == text)) return w;
  }
  return nullptr;
}

// The timer kills itself so it fires once, then asks the loaded frame, if any, to close.
void CALLBACK CloseLoadedFrame(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (HWND frame = LoadedFrame()) PostMessageA(frame, WM_CLOSE, 0, 0);
}

struct LoadedRun {
  int32_t result = -9;
  std::string selection;
  std::string name;
};

// Runs the loaded VTPICKF on folder with a multiple-selection list (items 0
// and 2 chosen, then "Open") unless multi is false (then Cancel).
LoadedRun RunLoadedPicker(HWND owner, const std::string& folder, bool multi) {
  auto pick = Export<PickF>("VTPICKF");
  auto request = Export<Request>("VTPICKMULTI");
  if (multi) request(1);
  // These are statics so the lambda can use them without capturing. current_run lets a step left
  // over from an earlier call see that its run is over.
  static bool acted = false;
  static int current_run = 0;
  acted = false;
  const int this_run = ++current_run;
  RunSoon(150, [multi, this_run] {
    if (this_run != current_run) return;  // that picker is over
    HWND frame = LoadedFrame();
    // The path is frame, then KELDLG dialog, then ListBox. If any of these is missing, the step
    // returns without acting, and acted stays false.
    HWND dialog = frame ? ChildOfClass(frame, "KELDLG") : nullptr;
    HWND list = dialog ? ChildOfClass(dialog, "ListBox") : nullptr;
    if (!list) return;
    acted = true;
    if (multi) {
      // With LB_SETSEL, wParam TRUE selects and lParam is the item index, so items 0 and 2 are
      // selected.
      SendMessageA(list, LB_SETSEL, TRUE, 0);
      SendMessageA(list, LB_SETSEL, TRUE, 2);
    }
    HWND button = ChildOfClass(dialog, "VTBUT3D", multi ? "Open" : "Cancel");
    PostClick(button, 5, 5);
  });
  // Should the step miss, the frame is closed so that the test ends; the
  // guard goes with this call, so that it cannot close a later picker.
  const UINT_PTR guard = SetTimer(nullptr, 0, 8000, CloseLoadedFrame);
  OleString start(folder + "*.*"), title("From the library"), filters("All|*.*"),
      buttons("Cancel|Open"), list_label("Files"), filter_label("Type");
  OleString selection("old selection"), name("given name");
  LoadedRun run;
  run.result =
      pick(owner, start.get(), title.get(), filters.get(), buttons.get(), list_label.get(), nullptr,
           filter_label.get(), nullptr, nullptr, 0, selection.slot(), name.slot(), 0);
  KillTimer(nullptr, guard);
  // This is bumped after pick returns, so a step still pending treats its picker as over.
  ++current_run;
  EXPECT_TRUE(acted) << "the loaded picker's windows were found";
  run.selection = selection.text();
  run.name = name.text();
  return run;
}

TEST_F(LoadedQrn, PickerRunsInTheCallersThread) {
  const std::string folder = MakeFiles(TestTempDir(), {"a.txt", "b.txt", "c.txt"});
  OwnerWindow owner;
  LoadedRun run = RunLoadedPicker(owner.window, folder, true);
  // With buttons "Cancel|Open", Open gives 2 and Cancel gives 1, as the next test checks. The
  // chosen paths are joined with trailing '|' characters, and the name slot is left as given.
  EXPECT_EQ(run.result, 2);
  EXPECT_EQ(run.selection, folder + "a.txt|" + folder + "c.txt|");
  EXPECT_EQ(run.name, "given name");
  EXPECT_TRUE(IsWindowEnabled(owner.window));
  EXPECT_EQ(LoadedFrame(), nullptr);
}

// The instance passed to DllMain decides which module the picker's KELDLG class is registered
// under. Detach and thread reasons return 1 and change nothing.
TEST_F(LoadedQrn, DllMainStoresTheInstanceOnProcessAttachOnly) {
  auto dll_main = Export<DllMain>("DLLMAIN");
  ASSERT_TRUE(dll_main);
  const std::string folder = MakeFiles(TestTempDir(), {"a.txt"});
  OwnerWindow owner;
  // A module that is neither program stands in for "some instance".
  HINSTANCE other = GetModuleHandleA("oleaut32.dll");
  ASSERT_TRUE(other);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // KELDLG must not already be registered under the other module, or the later checks would prove
  // nothing.
  ASSERT_FALSE(GetClassInfoExA(other, "KELDLG", &wc));
  for (DWORD reason : {DLL_PROCESS_DETACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
    EXPECT_EQ(dll_main(other, reason, nullptr), 1);
  }
  RunLoadedPicker(owner.window, folder, false);
  EXPECT_FALSE(GetClassInfoExA(other, "KELDLG", &wc)) << "other reasons store nothing";
  EXPECT_EQ(dll_main(other, DLL_PROCESS_ATTACH, nullptr), 1);
  LoadedRun run = RunLoadedPicker(owner.window, folder, false);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(GetClassInfoExA(other, "KELDLG", &wc)) << "the picker's class is the instance's";
  // The program's own instance is put back for the tests that follow.
  EXPECT_EQ(dll_main(Qrn(), DLL_PROCESS_ATTACH, nullptr), 1);
}

TEST_F(LoadedQrn, WindowProcedureServesAWindow) {
  // The exported procedure serves a window of a new class in the test program. It must survive
  // painting, a title change and an unknown command.
  auto proc = Export<WNDPROC>("WNDPROC");
  ASSERT_TRUE(proc);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QRNLOADEDFRAME";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "QRNLOADEDFRAME", "first", WS_POPUP | WS_VISIBLE, 50, 50, 300,
                                120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(window);
  UpdateWindow(window);
  SetWindowTextA(window, "second");
  EXPECT_EQ(WindowTextOf(window), "second");
  SendMessageA(window, WM_COMMAND, 9999, 0);  // a command no menu has
  PumpMessages();
  EXPECT_TRUE(IsWindow(window));
  DestroyWindow(window);
}

// With no picker open, a Tab key-down is not taken: the filter returns 0.
TEST_F(LoadedQrn, DialogFilterWithoutAPicker) {
  auto filter = Export<DialogMessage>("DLDIALOGMESSAGE");
  ASSERT_TRUE(filter);
  MSG msg = {};
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_TAB;
  EXPECT_EQ(filter(nullptr, &msg), 0);
}

}  // namespace

namespace {

// The exported calls speak the ANSI code page, the program UTF-8: what passes
// the boundary is converted, and a name the code page cannot hold is
// refused with 1113, never handed out as look-alikes or '?'.
TEST(ExportBoundary, ConvertsAndRefusesWhatTheCodePageCannotHold) {
  // When the ANSI code page is UTF-8, there is no name it cannot hold, so the test is skipped.
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
  // The destructor clears the stored last file even when the test leaves early.
  struct Restore {
    ~Restore() {
      std::string none;
      ::VTPICKLASTFILE(none, 1);
    }
  } restore;
  const std::string outside[] = {
      "C:\\\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B \xE6\x97\xA5\xE6\x9C\xAC\\QRN001.B01",
      "C:\\\xC4\x81\\QRN001.B01",  // U+0101, which a best fit would make 'a'
  };
  for (const auto& name : outside) {
    std::string inside = name;
    ::VTPICKLASTFILE(inside, 1);
    OleString back("left over");
    SetLastError(0);
    qrnexport::VTPICKLASTFILE(back.slot(), 0);
    EXPECT_EQ(1113u, GetLastError()) << name;
    EXPECT_EQ(nullptr, back.get()) << name;
  }
  if (GetACP() != 1252) return;
  OleString cafe("C:\\caf\xE9\\QRN001.B01");
  qrnexport::VTPICKLASTFILE(cafe.slot(), 1);
  // The loop left 1113 as the last error, so this check needs the export to set 0 on success.
  EXPECT_EQ(0u, GetLastError());
  std::string inside;
  ::VTPICKLASTFILE(inside, 0);
  // The code-page byte E9 is held inside as UTF-8 C3 A9, and it comes back out as E9.
  EXPECT_EQ("C:\\caf\xC3\xA9\\QRN001.B01", inside);
  OleString back;
  qrnexport::VTPICKLASTFILE(back.slot(), 0);
  EXPECT_EQ("C:\\caf\xE9\\QRN001.B01", back.text());
}

}  // namespace
