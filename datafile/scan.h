// The backward scan of a data file, shared by the rebuild job, the dry run
// (qrn verify), the library's member operations and the putting back of a
// rebuild's leftover records.
#pragma once

#include <cstdint>
#include <string>

#include "base/bufferedfile.h"

struct ScannedRecord {
  int64_t start = 0;   // offset of the record's first byte
  int64_t end = 0;     // offset just past its end marker
  int64_t length = 0;  // L, the magnitude of the length field
  std::string key;     // trailing padding removed
  // The key as an index holds it: its trailing 0x00 and 0x20 padding made
  // blanks.
  unsigned char padded_key[12] = {};
  bool deleted = false;
};

enum class DamageKind {
  kNoMarker,   // bytes not closed by an end marker
  kBadLength,  // a marker whose length field cannot be a record's
};

const char* DamageKindText(DamageKind kind);

struct DamagedStretch {
  int64_t offset = 0;
  int64_t length = 0;
  DamageKind kind = DamageKind::kNoMarker;
};

struct ScanHooks {
  virtual ~ScanHooks() = default;
  // The scan position, before each record is looked at.
  virtual void Position(int64_t /*position*/) {}
  // A record with a sound trailer. A non-zero result ends the scan with it.
  virtual int32_t Record(const ScannedRecord& record) = 0;
  // A stretch [offset, offset + length) that no record covers, bytes before
  // the first record included.
  virtual void Damage(int64_t /*offset*/, int64_t /*length*/, DamageKind /*kind*/) {}
};

// ScanBackward's end when no record was found and no end marker is left
// before the damage: every byte walked is damage, and the hooks have been
// told so.
inline constexpr int32_t kScanNoRecord = 18;

// Walks the data file open as file, of length bytes, from its end to its
// start. Returns 0 when the walk reached the start (fewer than 22 bytes before
// the last record or marker are a damaged stretch), kScanNoRecord, the code
// of a failed trailer read (a failed read while searching for a marker gives
// 18 as well), or a hook's code.
int32_t ScanBackward(BufferedFile& file, int64_t length, ScanHooks& hooks);

// Searches backwards from position from for the last complete end marker
// that ends at or before from; found receives the offset just past it.
// Returns 0, 18 when there is none, or 18 for a failed read.
int32_t SearchMarkerBackward(BufferedFile& file, int64_t from, int64_t& found);

// The whole percentage of the walk done at position, as the progress bar
// shows it: 100 - round(100 * position / length), halves to even; 100 when
// length is 0 or less.
int32_t ScanProgress(int64_t position, int64_t length);

// ScanProgress followed through one backward walk, record by record, without
// a division for each.
class WalkProgress {
 public:
  explicit WalkProgress(int64_t length) : length_(length) {}
  // Whether the percentage at position differs from the one before (the
  // first call always does); *percent receives it.
  bool At(int64_t position, int32_t* percent);

 private:
  int64_t length_;
  int64_t last_ = 0;
  int64_t rounded_ = 0;  // round(100 * last_ / length_)
  int32_t percent_ = -1;
};
