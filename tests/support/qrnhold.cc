// qrnhold: the command line run over a file system that stops it at a chosen
// call (tests/support/holdfs.h), for the tests that act on a database from a second
// process while a job of it is held, or kill the job there.
//
//   qrnhold [OPTIONS] KIND N SIGNALDIR qrn-args...
//     waits before the Nth call of KIND (open, create, write, truncate, sync,
//     rename, link, remove; "none" never waits) until SIGNALDIR/go exists,
//     after creating SIGNALDIR/held
//   qrnhold [OPTIONS] list FILE qrn-args...
//     writes every call to FILE, one line each: kind, number, name(s)
//
// OPTIONS: --free BYTES reports BYTES of free space on every volume (a
// rebuild then runs in low-space mode when the database needs more); --batch
// BYTES sets how much a low-space rebuild moves between two cuts of the data
// file; --no-links makes every volume one without links.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"
#include "cli/commands.h"
#include "jobs/jobdisplay.h"
#include "jobs/rebuildjob.h"
#include "tests/support/faultfs.h"
#include "tests/support/holdfs.h"

namespace {

// Shows nothing and does not linger at the end; a wait for the data file is
// a real one.
struct PlainDisplay final : JobDisplay {
  void Progress(int32_t) override {}
  void Status(const std::string&) override {}
  void Title(const std::string&) override {}
  void Pause(int32_t ms) override { SleepMs(ms); }
  void Linger(int32_t) override {}
};

int Usage() {
  std::cerr << "usage: qrnhold [--free BYTES] [--batch BYTES] [--no-links] KIND N SIGNALDIR "
               "qrn-args...\n"
               "       qrnhold [--free BYTES] [--batch BYTES] [--no-links] list FILE qrn-args...\n";
  return 2;
}

bool Number(const std::string& text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t at = 0;
  long long free_space = -1;
  bool links = true;
  for (;;) {
    if (at < args.size() && args[at] == "--no-links") {
      links = false;
      ++at;
      continue;
    }
    if (at + 1 >= args.size() || (args[at] != "--free" && args[at] != "--batch")) break;
    long long v = 0;
    if (!Number(args[at + 1], &v)) return Usage();
    if (args[at] == "--free") {
      free_space = v;
    } else {
      InstalledJobSettings().low_space_batch = v;
    }
    at += 2;
  }
  if (args.size() < at + 2) return Usage();

  std::unique_ptr<FaultFileSystem> fault;
  FileSystem* base = PlatformFileSystem();
  if (free_space >= 0) {
    fault = std::make_unique<FaultFileSystem>();
    fault->free_space = static_cast<uint64_t>(free_space);
    base = fault.get();
  }
  HoldFileSystem hold(base);
  hold.links = links;
  if (args[at] == "list") {
    if (!hold.ListTo(args[at + 1])) {
      std::cerr << "qrnhold: cannot write " << args[at + 1] << "\n";
      return 2;
    }
    at += 2;
  } else {
    if (args.size() < at + 3) return Usage();
    HoldOp op = HoldOp::kOpen;
    long long n = 0;
    const bool none = args[at] == "none";
    if ((!none && !HoldOpFromName(args[at], &op)) || !Number(args[at + 1], &n)) return Usage();
    if (!none) hold.HoldBefore(op, static_cast<int>(n), args[at + 2]);
    at += 3;
  }

  FileSystemGuard guard(&hold);
  PlainDisplay display;
  CliIo io;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.display = &display;
  const int rc =
      RunQrn(std::vector<std::string>(args.begin() + static_cast<long>(at), args.end()), io);
  std::cout.flush();
  return rc;
}
