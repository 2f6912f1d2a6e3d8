// The map control (Windows only): a data file's map drawn as a strip of
// cells coloured by what each holds, a scale in bytes under it, a legend,
// and a line that says what the cell under the mouse holds.
//
// The control's window text is that line, so that other programs can read
// what the user is pointing at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What a cell is drawn as.
enum class StripKind : uint8_t { kEmpty, kLive, kDeleted, kOlder, kDamage };

// One cell as the control shows it: its kind and what it holds in words.
struct MapStripCell {
  StripKind kind = StripKind::kEmpty;
  std::string text;
};

struct MapStripTexts {
  // The legend's words for live records, deleted records, older versions
  // and damage.
  std::string live, deleted, older, damage;
  // The line while the mouse is on no cell.
  std::string hint;
};

struct MapStrip {
  // The scale's words under the strip's start, middle and end (the byte
  // offsets, as the caller writes numbers).
  std::string scale_start, scale_middle, scale_end;
  std::vector<MapStripCell> cells;
  MapStripTexts texts;
};

// The colour a kind of cell is drawn in (empty: the skin's face colour).
COLORREF StripKindColour(StripKind kind);
// The cell under x in a strip of count cells drawn over [left, right); -1
// when none.
int32_t MapCellAt(int32_t left, int32_t right, size_t count, int32_t x);
// The height the control needs in the skin's default font.
int32_t MapStripHeight();
// Makes the control as a child of parent at place, showing strip.
HWND CreateMapStrip(HWND parent, int32_t id, const RECT& place, const MapStrip& strip);
// The strip's area inside a control of that client size (the cells are
// drawn over it, left to right).
RECT MapStripArea(const RECT& client);
