// QRN.EXE started by another program: the database the command line names
// is the one worked on, what is not understood runs nothing, and the exit
// code tells how it went.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "datafile/record.h"
#include "tests/e2e/drive.h"
#include "tests/support/jobfixture.h"
#include "tests/support/testutil.h"

namespace {

using namespace drive;

std::string Rebuilt() {
  return MakeRecord("third member", "GAMMA") + MakeRecord("second member", "BETA") +
         MakeRecord("first member", "ALPHA");
}

// The data file named is the one rebuilt, whatever its number or name; the
// set's first member beside it is left alone.
TEST_F(EndToEnd, TheNamedDatabaseIsTheOneRebuilt) {
  for (const char* name : {"QRN002.B01", "SALES.B01"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir_ + "QRN001.B01", DemoData());
    WriteFileBytes(dir_ + name, DemoData());
    Qrn q;
    ASSERT_TRUE(q.Start(exe_, dir_ + name, dir_));
    EXPECT_EQ(0u, q.WaitExit(30000));
    EXPECT_EQ(Rebuilt(), ReadFileBytes(dir_ + name));
    EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "QRN001.B01"));
    EXPECT_FALSE(FileExists(dir_ + "QRN001.I01"));
  }
}

// A quoted path with blanks is one word, its quotes removed; a folder name
// outside the ANSI code page ("Отчёты 日本") reaches the database as it is.
TEST_F(EndToEnd, AQuotedPathWithBlanksIsRebuilt) {
  for (const std::string& name :
       {std::string("My Data"),
        std::string("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B \xE6\x97\xA5\xE6\x9C\xAC")}) {
    SCOPED_TRACE(name);
    const std::string folder = dir_ + name + "\\";
    MakeDir(folder);
    WriteFileBytes(folder + "QRN001.B01", DemoData());
    Qrn q;
    ASSERT_TRUE(q.Start(exe_, "\"" + folder + "QRN001.B01\" /i", dir_));
    EXPECT_EQ(0u, q.WaitExit(30000));
    EXPECT_EQ(DemoData(), ReadFileBytes(folder + "QRN001.B01"));
    EXPECT_EQ(3u, ReadIndex(folder + "QRN001.I01").size());
    Qrn again;
    ASSERT_TRUE(again.Start(exe_, "\"" + folder + "QRN001.B01\"", dir_));
    EXPECT_EQ(0u, again.WaitExit(30000));
    EXPECT_EQ(Rebuilt(), ReadFileBytes(folder + "QRN001.B01"));
  }
}

// A switch not known or a word too many runs nothing: a box names the word,
// and QRN ends with code 2.
TEST_F(EndToEnd, WhatIsNotUnderstoodRunsNothing) {
  const std::vector<std::string> t = Texts();
  WriteFileBytes(dir_ + "A.B01", DemoData());
  WriteFileBytes(dir_ + "B.B01", DemoData());
  struct {
    std::string tail, word;
  } cases[] = {
      {dir_ + "A.B01 -I", "-I"},
      {dir_ + "A.B01 /X", "/X"},
      {dir_ + "A.B01 " + dir_ + "B.B01 /I", Upper(dir_ + "B.B01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Qrn q;
    ASSERT_TRUE(q.Start(exe_, c.tail, dir_));
    HWND box = WaitForWindow(q.pi.dwProcessId, false, 30000);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, BoxText(box).find(t[59] + c.word + "\r\n")) << BoxText(box);
    EXPECT_EQ(nullptr, WaitForWindow(q.pi.dwProcessId, true, 100)) << "no main window";
    CloseBox(box);
    EXPECT_EQ(2u, q.WaitExit(15000));
    EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "A.B01"));
    EXPECT_EQ(DemoData(), ReadFileBytes(dir_ + "B.B01"));
    EXPECT_FALSE(FileExists(dir_ + "A.I01"));
  }
}

// A name that is no data file fails with code 2, naming it.
TEST_F(EndToEnd, ANameThatIsNoDataFileFailsWith2) {
  Qrn q;
  ASSERT_TRUE(q.Start(exe_, dir_ + "NONE.B01", dir_));
  HWND box = WaitForWindow(q.pi.dwProcessId, false, 30000);
  ASSERT_NE(nullptr, box);
  EXPECT_NE(std::string::npos, Upper(BoxText(box)).find(Upper(dir_ + "NONE.B01")));
  CloseBox(box);
  EXPECT_EQ(2u, q.WaitExit(15000));
}

// A resource file QRN cannot use gets the missing file's treatment: a box
// naming it and what is wrong, exit code 2, never a window without title or
// menu.
TEST_F(EndToEnd, AnUnusableResourceFileShowsABoxAndExitsWith2) {
  const std::string sys = ReadFileBytes(Here() + "QRN.SYS");
  struct {
    const char* name;
    std::string content;
    const char* problem;
  } cases[] = {
      {"empty", "", "is empty."},
      {"no texts", sys.substr(0, sys.find("[TEXT]")), "has no [TEXT] section."},
      {"no menu", sys.substr(sys.find("[TEXT]")), "has no [MENU] section."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + c.name + "\\";
    fs::create_directories(folder);
    fs::copy_file(exe_, folder + "QRN.EXE", fs::copy_options::overwrite_existing);
    WriteFileBytes(folder + "QRN.SYS", c.content);
    Qrn q;
    ASSERT_TRUE(q.Start(folder + "QRN.EXE", "", folder));
    HWND box = WaitForWindow(q.pi.dwProcessId, false, 30000);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(0u, BoxText(box).find(folder + "QRN.SYS " + c.problem)) << BoxText(box);
    EXPECT_EQ(nullptr, WaitForWindow(q.pi.dwProcessId, true, 100)) << "no main window";
    CloseBox(box);
    EXPECT_EQ(2u, q.WaitExit(15000));
  }
}

}  // namespace
