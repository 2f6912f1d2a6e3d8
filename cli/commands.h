// The qrn command line over the core: rebuild, reindex, keys, verify,
// restore, and the library verbs add, extract, delete, update, list.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct JobDisplay;

struct CliIo {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  bool terminal = false;          // draw a progress bar on err
  bool colour = false;            // out is a terminal that shows ANSI colours
  JobDisplay* display = nullptr;  // instead of the terminal display (tests)
};

// args excludes the program name. Returns the exit code: 0 success, 1
// failure, 2 bad usage.
int RunQrn(const std::vector<std::string>& args, CliIo& io);

// Whether a terminal's output is drawn in colour: out is a terminal, TERM
// (nullptr when unset) is not "dumb", and NO_COLOR is unset.
bool WantsColour(bool out_is_terminal, const char* term, const char* no_color);

// A key as `qrn keys` prints it: trailing blanks removed, every byte outside
// 0x21..0x7E and every backslash as \xHH.
std::string EscapeKey(const std::string& key);

// The text for a code: QRN's own or the system's, else "error N".
std::string CodeText(int32_t code);
