/*
 * Counts how many bytes of each kind fall in each slice of the file, and picks the kind each cell
 * is drawn as; DescribeCell and GroupedNumber turn a cell into words. The constructor fixes every
 * cell's range once, then Add spreads each range over the cells it crosses, so Add calls may come
 * in any order.
 */
#include "datafile/datamap.h"

#include <algorithm>

MapKind MapCell::Shown() const {
  if (damage > 0) return MapKind::kDamage;
  // Ties go to the more telling kind: older versions, then deleted records.
  if (older > 0 && older >= deleted && older >= live) return MapKind::kOlder;
  if (deleted > 0 && deleted >= live) return MapKind::kDeleted;
  if (live > 0) return MapKind::kLive;
  return MapKind::kEmpty;
}

DataMapBuilder::DataMapBuilder(int64_t length, int32_t cells) {
  if (cells < 1) cells = 1;
  if (length < 0) length = 0;
  map_.length = length;
  // Equal slices rounded up, so that the row covers the file; the last
  // slice may be shorter, and a file shorter than the row leaves the cells
  // past its end empty ([length, length)).
  cell_bytes_ = std::max<int64_t>(1, (length + cells - 1) / cells);
  map_.cells.resize(static_cast<size_t>(cells));
  for (int32_t i = 0; i < cells; ++i) {
    MapCell& c = map_.cells[static_cast<size_t>(i)];
    c.start = std::min(length, static_cast<int64_t>(i) * cell_bytes_);
    c.end = std::min(length, c.start + cell_bytes_);
  }
}

void DataMapBuilder::Add(int64_t offset, int64_t length, MapKind kind) {
  int64_t from = std::max<int64_t>(0, offset);
  const int64_t to = std::min(map_.length, offset + length);
  if (from >= to || kind == MapKind::kEmpty) return;
  // The first cell is found by division, then each pass takes the part of the range inside the
  // current cell: offset 10, length 30 with 16-byte cells adds 6, 16 and 8.
  for (size_t i = static_cast<size_t>(from / cell_bytes_); from < to; ++i) {
    MapCell& c = map_.cells[i];
    const int64_t part = std::min(to, c.end) - from;
    switch (kind) {
      case MapKind::kLive:
        c.live += part;
        break;
      case MapKind::kDeleted:
        c.deleted += part;
        break;
      case MapKind::kOlder:
        c.older += part;
        break;
      case MapKind::kDamage:
        c.damage += part;
        break;
      case MapKind::kEmpty:
        break;
    }
    from += part;
  }
}

char MapLetter(MapKind kind) {
  static const char kLetters[] = " #-oX";  // by the kind's value
  const size_t i = static_cast<size_t>(kind);
  return i < sizeof kLetters - 1 ? kLetters[i] : ' ';
}

std::string GroupedNumber(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that begins a group of three counted from the right: 1234567
    // gives 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string DescribeCell(const MapCell& cell) {
  if (cell.end <= cell.start) return "past the end of the file";
  std::string text =
      "bytes " + GroupedNumber(cell.start) + " to " + GroupedNumber(cell.end - 1) + ":";
  const struct {
    int64_t bytes;
    const char* word;
  } parts[] = {{cell.live, "live"},
               {cell.deleted, "deleted"},
               {cell.older, "older versions"},
               {cell.damage, "damaged"}};
  bool any = false;
  for (const auto& p : parts) {
    if (p.bytes == 0) continue;
    text += std::string(any ? ", " : " ") + GroupedNumber(p.bytes) + " " + p.word;
    any = true;
  }
  if (!any) text += " nothing read";
  return text;
}
