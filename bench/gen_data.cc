// bench_gen: writes a large QRN data file for the benchmarks.
//
//   bench_gen OUT_FILE SIZE_MIB [SEED]
//
// Records of 150 to 250 bytes of printable payload plus the 22-byte trailer,
// keys "K" and 11 random letters and digits (random, so in no order), about
// 2% of them deleted. The keys of the live records go to OUT_FILE.keys, one a
// line, so that another index can be built over exactly the same keys. The
// same size and seed always give the same files.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kMarker[6] = {0x9F, 0x69, 0x6E, 0x0D, 0x0A, 0x1A};
constexpr size_t kTrailer = 22;
constexpr size_t kKeySize = 12;
constexpr int kMinPayload = 150;
constexpr int kMaxPayload = 250;
constexpr uint64_t kDeletedPerMille = 20;
constexpr int64_t kMaxFile = 2147483647;
constexpr size_t kFlushAt = 4 * 1024 * 1024;

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,;:-+*/=()";

// splitmix64: small, fast and the same everywhere.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
};

bool ParseNumber(const char* s, uint64_t& out) {
  if (*s == '\0' || *s == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {}
  ~Output() {
    if (f_) std::fclose(f_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ok() const { return f_ != nullptr && good_; }
  void Append(const char* p, size_t n) {
    buf_.insert(buf_.end(), p, p + n);
    if (buf_.size() >= kFlushAt) Flush();
  }
  bool Close() {
    Flush();
    if (f_ && std::fclose(f_) != 0) good_ = false;
    f_ = nullptr;
    if (!good_) std::fprintf(stderr, "bench_gen: cannot write %s\n", path_.c_str());
    return good_;
  }

 private:
  void Flush() {
    if (f_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
      good_ = false;
    }
    buf_.clear();
  }

  std::string path_;
  std::FILE* f_;
  bool good_ = true;
  std::vector<char> buf_;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 0;
  uint64_t seed = 1;
  if (argc < 3 || argc > 4 || !ParseNumber(argv[2], mib) || mib == 0 ||
      (argc == 4 && !ParseNumber(argv[3], seed))) {
    std::fprintf(stderr, "usage: bench_gen OUT_FILE SIZE_MIB [SEED]\n");
    return 2;
  }
  const int64_t target = static_cast<int64_t>(mib) * 1024 * 1024;
  if (mib > 2047 || target > kMaxFile) {
    std::fprintf(stderr, "bench_gen: a data file holds at most 2047 MiB\n");
    return 2;
  }

  const std::string data_name = argv[1];
  const std::string keys_name = data_name + ".keys";
  Output data(data_name);
  Output keys(keys_name);
  if (!data.ok() || !keys.ok()) {
    std::fprintf(stderr, "bench_gen: cannot create %s\n", data.ok() ? keys_name.c_str() : argv[1]);
    return 1;
  }

  Rng rng{seed * 0x2545F4914F6CDD1DULL + 7};
  char record[kMaxPayload + kTrailer];
  int64_t written = 0;
  uint64_t records = 0;
  uint64_t deleted = 0;
  for (;;) {
    const size_t payload = static_cast<size_t>(
        kMinPayload + static_cast<int>(rng.Below(kMaxPayload - kMinPayload + 1)));
    const size_t length = payload + kTrailer;
    if (written + static_cast<int64_t>(length) > target) break;

    for (size_t i = 0; i < payload; ++i) record[i] = kText[rng.Below(sizeof kText - 1)];
    // A line break now and then, as in text.
    for (size_t i = 60; i < payload; i += 61) record[i] = '\n';

    const uint32_t field = static_cast<uint32_t>(length);
    for (size_t i = 0; i < 4; ++i) record[payload + i] = static_cast<char>(field >> (8 * i));
    char* key = record + payload + 4;
    key[0] = 'K';
    for (size_t i = 1; i < kKeySize; ++i) key[i] = kAlnum[rng.Below(sizeof kAlnum - 1)];
    std::memcpy(record + payload + 4 + kKeySize, kMarker, sizeof kMarker);

    if (rng.Below(1000) < kDeletedPerMille) {
      key[0] = 0x0F;
      ++deleted;
    } else {
      keys.Append(key, kKeySize);
      keys.Append("\n", 1);
    }
    data.Append(record, length);
    written += static_cast<int64_t>(length);
    ++records;
  }

  const bool data_ok = data.Close();
  const bool keys_ok = keys.Close();
  if (!data_ok || !keys_ok) return 1;
  std::printf("%s: %lld bytes, %llu records, %llu deleted; %llu keys in %s\n", data_name.c_str(),
              static_cast<long long>(written), static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(deleted),
              static_cast<unsigned long long>(records - deleted), keys_name.c_str());
  return 0;
}
