// A map of a data file: the file cut into a row of equal slices (cells),
// each telling how many of its bytes hold live records, deleted records,
// older versions of a key and damage. Drawn in the window, on the terminal
// and as a picture, it shows where the damage lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a cell is drawn as: the most telling of what it holds. Damage is
// always shown, however few of the cell's bytes it covers; then older
// versions, deleted records and live records by their share.
enum class MapKind : uint8_t {
  kEmpty = 0,  // nothing: past the file's end (a file shorter than the row)
  kLive = 1,
  kDeleted = 2,
  kOlder = 3,
  kDamage = 4,
};

struct MapCell {
  int64_t start = 0;  // the cell's bytes: [start, end)
  int64_t end = 0;
  int64_t live = 0;  // bytes of each kind in the cell
  int64_t deleted = 0;
  int64_t older = 0;
  int64_t damage = 0;
  // Damage when any byte is damaged; otherwise the kind with the most bytes,
  // a tie going to older versions, then deleted records; kEmpty for none.
  MapKind Shown() const;
};

// The default number of cells.
inline constexpr int32_t kMapCells = 64;

struct DataMap {
  int64_t length = 0;  // the data file's length
  std::vector<MapCell> cells;
};

// Builds a map as a walk over the file finds its parts, in any order.
class DataMapBuilder {
 public:
  // A map of cells cells (at least 1) over a file of length bytes: slices of
  // ceil(length / cells) bytes, the last one shorter; when the file is
  // shorter than the row, the cells past its end are empty ([length, length)).
  DataMapBuilder(int64_t length, int32_t cells = kMapCells);
  // The bytes [offset, offset + length) hold one kind; bytes outside the
  // file are ignored. Costs one step per cell the range touches.
  void Add(int64_t offset, int64_t length, MapKind kind);
  const DataMap& map() const { return map_; }

 private:
  DataMap map_;
  int64_t cell_bytes_ = 1;
};

// The letter a cell is drawn as on a plain terminal: '#' live, '-' deleted,
// 'o' older, 'X' damage, ' ' empty.
char MapLetter(MapKind kind);
// What a cell holds, in words: its byte range and the bytes of each kind,
// e.g. "bytes 1,024 to 2,047: 900 live, 100 deleted, 24 damaged".
std::string DescribeCell(const MapCell& cell);
// n with a comma between each group of three digits: "1,048,576".
std::string GroupedNumber(int64_t n);
