// QRN.EXE in a folder whose name the ANSI code page cannot hold: started
// there, its picker lists the folder and shows its name as it is, and a
// rebuild chosen in the picker rebuilds the database there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/drive.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

// "Отчёты 日本"
const char kReports[] = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B \xE6\x97\xA5\xE6\x9C\xAC";

// Saves what the screen shows of a window as a 24-bit BMP file.
bool SaveWindowImage(HWND w, const std::string& file) {
  RECT r = {};
  if (!GetWindowRect(w, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC copy = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(copy, bitmap);
  BitBlt(copy, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(copy, old);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const DWORD row = static_cast<DWORD>((width * 3 + 3) & ~3);
  std::string pixels(static_cast<size_t>(row) * static_cast<size_t>(height), '\0');
  GetDIBits(copy, bitmap, 0, static_cast<UINT>(height), &pixels[0],
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(copy);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER head = {};
  head.bfType = 0x4D42;
  head.bfOffBits = sizeof head + sizeof info;
  head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
  WriteFileBytes(file, std::string(reinterpret_cast<const char*>(&head), sizeof head) +
                           std::string(reinterpret_cast<const char*>(&info), sizeof info) + pixels);
  return true;
}

class UnicodeFolder : public MenuCommands {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    dir_ += std::string(kReports) + "\\";
    MakeDir(dir_);
    WriteFileBytes(dir_ + "QRN001.B01", DemoData());
    pos_file_ = VTGETTEMPPATH() + "QRN.cfg";
    std::remove(pos_file_.c_str());
    ASSERT_TRUE(q_.Start(exe_, "", dir_));
    main_ = WaitForWindow(q_.pi.dwProcessId, true, 30000);
    ASSERT_NE(nullptr, main_);
  }
};

TEST_F(UnicodeFolder, PickerListsTheFolderAndTheRebuildChosenThereWorks) {
  HWND picker = Command(101);
  ASSERT_NE(nullptr, picker);
  // The folder tree opens the folder after the picker shows.
  DWORD_PTR settled = 0;
  for (int i = 0; i < 3; ++i) {
    SendMessageTimeoutA(picker, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &settled);
    Sleep(200);
  }
  EXPECT_EQ(std::vector<std::string>{"QRN001.B01"}, PickerItems(picker));
  PickItems(picker, {"QRN001.B01"});  // nothing is chosen for the user
  const std::string shown = WideTextOf(GetDlgItem(picker, 4));
  EXPECT_NE(std::string::npos, shown.find(kReports)) << shown;
  // QRN_PICKER_SHOT names a file for a picture of the picker (a BMP).
  if (const char* shot = std::getenv("QRN_PICKER_SHOT")) {
    EXPECT_TRUE(SaveWindowImage(GetAncestor(picker, GA_ROOT), shot));
  }

  ChooseDatabase(picker, "QRN001.B01");
  HWND ask = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 15000);
  ASSERT_NE(nullptr, ask);
  PressBoxButton(ask, "&Rebuild");
  ASSERT_TRUE(WaitGone(q_.pi.dwProcessId, "VTMSGBOX", 15000));
  HWND box = WaitForClass(q_.pi.dwProcessId, "VTMSGBOX", 30000);
  ASSERT_NE(nullptr, box);
  const std::string data = dir_ + "QRN001.B01";
  const std::string text = BoxText(box);
  EXPECT_EQ(0u, text.find(data + " rebuilt.\r\n3 records kept;")) << text;
  CloseBox(box);
  WaitIdle();
  EXPECT_EQ(3u, ReadIndex(dir_ + "QRN001.I01").size());
  // Only the three live records are left, the damage cut out.
  const std::vector<WalkedRecord> records = WalkRecords(ReadFileBytes(data));
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(DemoData().size() - 44 - MakeRecord("gone", "xETA").size(), ReadFileBytes(data).size());
}

}  // namespace
