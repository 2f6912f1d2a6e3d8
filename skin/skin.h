// The skin: colours by number, fonts, frame metrics and the background tile,
// read from the skin file (LUMATEX.VTL) over built-in defaults. Shared by
// the engine's window services; callers outside engine/ use vtui.h. The
// file's format is described in skinfile.h and at the top of LUMATEX.VTL.
//
// Colour numbers (SkinColour, VTGETSYSCOLOR):
//   101 control text (never pure white)   120 caption face
//   104 control background                121 caption text
//   112 panel face (box background)       122 frame line
//   113 panel ink (box text, frame lines) 123 menu bar face
//   114 selection face (the accent)       124 menu text
//   115 selection text                    125 menu hot face
//                                         126 menu hot text
//                                         127 status face
//                                         128 status text
//                                         129 progress fill
//                                         130 progress track
//                                         131 button hover (caption buttons)
// A skin may set any number from 100 to 199; the others give the face (112).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "skin/skinfile.h"

// The skin in force: loaded once (VTINITENGINE), or the built-in one on
// first use. Never fails.
const SkinMetrics& CurrentSkinMetrics();
// Colour number -> colour; unknown numbers give the face colour.
COLORREF SkinColour(int32_t number);
HFONT SkinCaptionFont();
HFONT SkinDefaultFont();
HFONT SkinMenuFont();
// A solid brush of colour, shared and kept for the life of the process (never
// to be deleted); null when none can be made.
HBRUSH SkinBrush(COLORREF colour);
// The background tile, or null when the skin has none (then the face colour
// is used). Owned by the skin and replaced when another skin is loaded;
// fonts, once given out, stay valid for the life of the process.
HBITMAP SkinBackground();
// How many lines of the last skin read were skipped as unusable.
int32_t SkinRejectedLines();

// The module the engine's code is in: its window classes are registered for
// it, so that they belong to it even when another program loaded it.
HINSTANCE EngineModule();
// Registers a window class of the engine's module (arrow cursor) unless it
// is there already; true when it is there. Each window of the class gets
// window_bytes extra bytes of its own (GetWindowLongPtr from offset 0).
bool RegisterEngineClass(const char* name, WNDPROC proc, UINT style = 0, int window_bytes = 0);
// True when window is of the engine's class name (registered for
// EngineModule()): only then may its extra bytes be read as the engine's.
bool IsEngineWindow(HWND window, const char* name);
// The first window of class name (any module's) among this thread's
// top-level windows and their descendants, or null.
HWND ThreadWindowOfClass(const char* name);

// Loads a skin file over the built-in defaults; false when the file was
// missing or damaged (what could be read is kept). For tests.
bool LoadSkinFile(const std::string& path);
// Parses a skin file's content over the built-in defaults.
void ParseSkin(const std::string& content);
