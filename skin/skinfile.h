// The skin file (LUMATEX.VTL beside the program) read into plain values:
// colours as numbers, fonts by name and size, frame metrics and the
// background lines. skin.cc makes the system's colours, fonts and bitmaps
// from them.
//
// The file is plain ANSI text, one setting a line:
//
//   Line                    Meaning
//   ----------------------  ---------------------------------------------------
//   ; text                  a comment; ";" also ends a setting's value
//   [section]               starts a section: colours, fonts, frame, background
//   key = value             a setting of the current section
//
//   Section       Key                Value                 Accepted
//   ------------  -----------------  --------------------  --------------------
//   [colours]     100 ... 199        #RRGGBB or R, G, B    each part 0 to 255
//   [fonts]       caption, default,  face, points[, bold]  points 6 to 36; face
//                 menu                [, italic]           up to 31 characters
//   [frame]       caption_height                           16 to 80
//                 menu_height                              16 to 60
//                 status_height                            16 to 60
//                 border                                   0 to 8
//                 min_width                                200 to 1600
//                 button_width                             16 to 80
//   [background]  tile               a .BMP file           beside the skin, or
//                                                          a full name; at most
//                                                          2048 x 2048 pixels
//                 gradient           #top, #bottom         vertical, 1024 high
//                 style              flat                  the face colour (112)
//
// Section names and keys are case-insensitive; "[colors]" is accepted too.
// A line that cannot be used (unknown section or key, a value out of range,
// control characters, more than 512 characters) is skipped and counted, and
// the built-in value stays. A file larger than 256 KiB is not read at all.
// Colour 101 (control text) is never pure white: a tree control treats white
// as transparent, so #FFFFFF there becomes #FEFEFE. A font face the system
// does not have falls back to Segoe UI, Tahoma, Microsoft Sans Serif or Arial,
// and when none of those is there, to the face the system uses for dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kFirstSkinColour = 100;
constexpr int32_t kLastSkinColour = 199;
constexpr int32_t kSkinColourSlots = kLastSkinColour - kFirstSkinColour + 1;
// The largest skin file read at all.
constexpr int64_t kMaxSkinFile = 256 * 1024;
// The longest font face a skin may name.
constexpr size_t kMaxFaceLength = 31;

// A colour as the system keeps one: red in the low byte, then green, then
// blue.
constexpr uint32_t SkinRgb(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

struct SkinMetrics {
  int32_t caption_height = 30;  // own caption bar of the main window
  int32_t menu_height = 24;     // the "VTMENU" container
  int32_t status_height = 24;   // the status line
  int32_t border = 1;           // frame line around the main window
  int32_t min_width = 420;      // VTXMINI
  int32_t button_width = 34;    // caption buttons (About, minimise, close)
};

inline bool operator==(const SkinMetrics& a, const SkinMetrics& b) {
  return a.caption_height == b.caption_height && a.menu_height == b.menu_height &&
         a.status_height == b.status_height && a.border == b.border && a.min_width == b.min_width &&
         a.button_width == b.button_width;
}

struct SkinFont {
  std::string face;  // 1 to kMaxFaceLength characters
  int32_t points = 9;
  bool bold = false;
  bool italic = false;
};

// A line of [background] that reads well. Each replaces the background the
// lines before it left, once what it names has been made: a tile that
// cannot be loaded leaves the one before and counts as a skipped line.
struct SkinBackgroundLine {
  enum class Kind { kFlat, kTile, kGradient };
  Kind kind = Kind::kFlat;
  std::string tile;  // kTile: the file's name as the line gives it
  uint32_t top = 0;  // kGradient: the colours of the top and bottom rows
  uint32_t bottom = 0;
};

struct SkinSettings {
  uint32_t colours[kSkinColourSlots] = {};  // by number - kFirstSkinColour
  bool has_colour[kSkinColourSlots] = {};
  SkinMetrics metrics;
  SkinFont caption_font{"Segoe UI", 9, true, false};
  SkinFont default_font{"Segoe UI", 9, false, false};
  SkinFont menu_font{"Segoe UI", 9, false, false};
  std::vector<SkinBackgroundLine> backgrounds;  // in the order of the file
  int32_t rejected = 0;                         // lines skipped as unusable
};

// The built-in skin: calm dark-slate caption, light neutral panels, one blue
// accent; no background lines.
SkinSettings BuiltinSkin();

// The skin a file's content gives over the built-in one. Never fails: what
// cannot be used is skipped and counted in rejected.
SkinSettings ParseSkinText(const std::string& content);
