// Library members (being written).
#include "btree/member.h"

#include "engine/fs.h"

namespace {
std::string g_prefix;
}

// Mode 1 stores prefix; any other mode, not only 0, copies the stored prefix back into prefix, and
// kErrOk always comes back.
int32_t qBtMmName(std::string& prefix, int32_t mode) {
  if (mode == 1) {
    g_prefix = prefix;
  } else {
    prefix = g_prefix;
  }
  return kErrOk;
}

int32_t qBtMmLib(const char* library, const char* member, int32_t operation) {
  (void)library;
  (void)member;
  (void)operation;
  return kErrInvalidFunction;
}
