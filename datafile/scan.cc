#include "datafile/scan.h"

#include <cstring>
#include <vector>

#include "base/bufferedfile.h"
#include "base/coding.h"
#include "base/fs.h"
#include "datafile/record.h"

static_assert(sizeof(ScannedRecord::padded_key) == kKeySize, "a key fills its field");

namespace {

constexpr int64_t kSearchChunk = 16384;
// Consecutive chunks of the backward search share this many bytes, so that a
// marker lying across a chunk boundary is still seen whole.
constexpr int64_t kSearchOverlap = sizeof kRecordEndMarker - 1;

int32_t ReadLength(const unsigned char* b) { return static_cast<int32_t>(Get32Le(b)); }

}  // namespace

std::string TrimKey(const std::string& raw) {
  size_t n = raw.size();
  while (n > 0 && (raw[n - 1] == '\0' || raw[n - 1] == ' ')) --n;
  return raw.substr(0, n);
}

std::string PadKey(const std::string& trimmed) {
  std::string k = trimmed.substr(0, kKeySize);
  k.resize(kKeySize, ' ');
  return k;
}

bool IsDeletedKey(const std::string& trimmed) {
  return trimmed.find(static_cast<char>(kDeletedKeyByte)) != std::string::npos;
}

std::string MakeTrailer(int32_t length_field, const std::string& key) {
  std::string t(kTrailerSize, '\0');
  uint32_t v = static_cast<uint32_t>(length_field);
  for (int i = 0; i < 4; ++i) t[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  std::string k = key.substr(0, kKeySize);
  k.resize(kKeySize, ' ');
  t.replace(4, kKeySize, k);
  std::memcpy(&t[16], kRecordEndMarker, sizeof kRecordEndMarker);
  return t;
}

const char* DamageKindText(DamageKind kind) {
  switch (kind) {
    case DamageKind::kNoMarker:
      return "no end marker";
    case DamageKind::kBadLength:
      return "unusable length";
  }
  return "damaged";
}

namespace {

// round(100 * position / length), halves to even, worked out exactly.
int64_t HundredthsRounded(int64_t position, int64_t length) {
  const int64_t scaled = 100 * position;
  int64_t q = scaled / length;
  const int64_t twice_rest = 2 * (scaled % length);
  if (twice_rest > length || (twice_rest == length && (q & 1) != 0)) ++q;
  return q;
}

}  // namespace

int32_t ScanProgress(int64_t position, int64_t length) {
  if (length <= 0) return 100;
  return 100 - static_cast<int32_t>(HundredthsRounded(position, length));
}

bool WalkProgress::At(int64_t position, int32_t* percent) {
  // The rounded hundredths stay k while 100 * position / length lies above
  // k - 1/2: a multiplication tells, where the division would cost more.
  if (percent_ >= 0 && position <= last_ && length_ > 0 &&
      200 * position > (2 * rounded_ - 1) * length_) {
    last_ = position;
    *percent = percent_;
    return false;
  }
  last_ = position;
  rounded_ = length_ > 0 ? HundredthsRounded(position, length_) : 0;
  const int32_t p = length_ > 0 ? 100 - static_cast<int32_t>(rounded_) : 100;
  const bool changed = p != percent_;
  percent_ = p;
  *percent = p;
  return changed;
}

namespace {

// The backward search; *read_failed tells a failed read from a file that
// holds no marker before from (both give 18).
int32_t SearchMarker(BufferedFile& file, int64_t from, int64_t& found, bool* read_failed) {
  *read_failed = false;
  std::vector<unsigned char> buf(static_cast<size_t>(from < kSearchChunk ? from : kSearchChunk));
  int64_t p = from;
  while (p >= static_cast<int64_t>(sizeof kRecordEndMarker)) {
    int64_t chunk = p < kSearchChunk ? p : kSearchChunk;
    if (file.Read(p - chunk, buf.data(), static_cast<size_t>(chunk)) != kErrOk) {
      *read_failed = true;
      return kErrNoMoreFiles;
    }
    for (int64_t k = chunk - static_cast<int64_t>(sizeof kRecordEndMarker); k >= 0; --k) {
      if (buf[static_cast<size_t>(k)] == kRecordEndMarker[0] &&
          std::memcmp(&buf[static_cast<size_t>(k)], kRecordEndMarker, sizeof kRecordEndMarker) ==
              0) {
        found = p - chunk + k + static_cast<int64_t>(sizeof kRecordEndMarker);
        return kErrOk;
      }
    }
    if (p - chunk == 0) break;
    p = p - chunk + kSearchOverlap;
  }
  return kErrNoMoreFiles;
}

}  // namespace

int32_t SearchMarkerBackward(BufferedFile& file, int64_t from, int64_t& found) {
  bool read_failed = false;
  return SearchMarker(file, from, found, &read_failed);
}

int32_t ScanBackward(BufferedFile& file, int64_t length, ScanHooks& hooks) {
  int64_t position = length;
  bool found_record = false;
  for (;;) {
    if (position < kTrailerSize) {
      // Too few bytes for a record: they belong to none.
      if (position > 0) hooks.Damage(0, position, DamageKind::kNoMarker);
      return kErrOk;
    }
    hooks.Position(position);
    unsigned char trailer[kTrailerSize];
    int32_t rc = file.Read(position - kTrailerSize, trailer, sizeof trailer);
    if (rc != kErrOk) return rc;
    const unsigned char* marker = trailer + kTrailerSize - sizeof kRecordEndMarker;
    int64_t damaged_to = position;
    int64_t search_from = position;
    DamageKind kind = DamageKind::kNoMarker;
    if (std::memcmp(marker, kRecordEndMarker, sizeof kRecordEndMarker) == 0) {
      int64_t field = ReadLength(trailer);
      int64_t record_length = field < 0 ? -field : field;
      if (record_length >= kTrailerSize && record_length <= position) {
        ScannedRecord r;
        r.end = position;
        r.length = record_length;
        r.start = position - record_length;
        std::memcpy(r.padded_key, trailer + 4, kKeySize);
        size_t kept = kKeySize;
        for (; kept > 0 && (r.padded_key[kept - 1] == '\0' || r.padded_key[kept - 1] == ' ');
             --kept) {
          r.padded_key[kept - 1] = ' ';
        }
        r.key.assign(reinterpret_cast<const char*>(r.padded_key), kept);
        r.deleted = IsDeletedKey(r.key);
        found_record = true;
        rc = hooks.Record(r);
        if (rc != kErrOk) return rc;
        position = r.start;
        continue;
      }
      // Pass over this marker and look for the one before it.
      search_from = position - 6;
      kind = DamageKind::kBadLength;
    }
    int64_t found = 0;
    bool read_failed = false;
    rc = SearchMarker(file, search_from, found, &read_failed);
    if (rc != kErrOk && read_failed) return rc;
    if (rc != kErrOk) {
      // No marker before: the bytes from the start of the file are a damaged
      // stretch like any other; a file without a single record ends with 18.
      hooks.Damage(0, damaged_to, kind);
      return found_record ? kErrOk : kScanNoRecord;
    }
    hooks.Damage(found, damaged_to - found, kind);
    position = found;
  }
}
