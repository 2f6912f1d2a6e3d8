// Helpers for tests that drive real windows: pumping messages, acting from a
// timer while a modal loop runs, finding the windows a call opened.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Dispatches every queued message of this thread.
void PumpMessages();
// Pumps messages for about ms milliseconds.
void PumpFor(int ms);

// Runs action once from a thread timer after delay_ms, while whatever modal
// loop is running at that moment keeps going (a box, a menu, the picker).
// The action usually finds the modal window and closes it.
void RunSoon(int delay_ms, std::function<void()> action);

// The visible top-level windows of this thread (or of the process when
// any_thread) of a class, most recent first.
std::vector<HWND> FindTopWindows(const std::string& class_name, bool any_thread = false);
std::string WindowTextOf(HWND window);
std::string ClassNameOf(HWND window);
// The child windows of a window, in Z order.
std::vector<HWND> ChildrenOf(HWND window);

// Sends a key press (down and up) to a window through the message queue.
void PostKey(HWND window, UINT vk);
// A left click at client point (x, y).
void PostClick(HWND window, int x, int y);
// The system's own mouse, as a hand moves it: to screen point (x, y), with
// MOUSEEVENTF_LEFTDOWN / MOUSEEVENTF_LEFTUP in flags to press or release.
void MoveMouse(int x, int y, DWORD flags = 0);

// --- a main window as QRN makes it, for the engine's tests -------------------

// A message that got past VTGETMESSAGE to the test frame's procedure.
struct SeenMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// A main window made the way QRN makes its own (a WS_POPUP sized by
// VTSETMAXSIZE for a holder VTXMINI() wide and 52 high, its menu bar and
// holder containers, status line and a progress bar in the holder). Its
// procedure, shared with the containers, calls VTGETMESSAGE first and notes
// every message that gets past it; it keeps the window on SC_CLOSE and on
// About (WM_SYSCOMMAND 0) and hands everything else to DefWindowProc. The
// menu bar shows the menu VTMENU built last.
struct TestFrame {
  HWND main = nullptr;
  HWND bar = nullptr;
  HWND holder = nullptr;
  HWND status = nullptr;
  HWND progress = nullptr;
};
TestFrame OpenTestFrame(const std::string& title, int left = 24, int top = 24);
void CloseTestFrame(TestFrame& frame);
// The messages noted since the last frame was opened.
std::vector<SeenMessage>& SeenMessages();
// Whether message reached the procedure for window (with wparam, when given).
bool WasSeen(HWND window, UINT message);
bool WasSeen(HWND window, UINT message, WPARAM wparam);
// Pumps like QRN's main loop (each message offered to VTDIALOGMESSAGE
// first) until done() holds or about max_ms have passed; returns done().
bool PumpMainLoopUntil(HWND main, const std::function<bool()>& done, int max_ms);
