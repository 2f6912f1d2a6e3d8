// Start-up's reading of its own name and command line. Portable: no window
// is involved.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t {
  kJobNone = 0,
  kJobRebuild = 1,
  kJobReindex = 2,
};

struct CommandLineJob {
  int32_t kind = kJobNone;
  std::string target;  // a database name, or a folder and mask for a set
};

// The program path: the full program name cut before the first "." of its
// file name (a "." in a folder name does not count). C:\MY.TOOLS\QRN.EXE
// gives C:\MY.TOOLS\QRN.
std::string ProgramPathOf(const std::string& exe_name);

// The network root: the program folder, or the path in the file program
// folder + UiText 5 + "NET.CFG" with "@path@" (any letter case) standing for
// the program folder. The file's text is cut at its first zero byte and after
// 255 bytes, its trailing blanks and line ends removed, and put in upper case.
std::string NetworkRoot(const std::string& program_folder);

// The job a command tail asks for: the first word is the target, a second
// word "I" or "/I" (any case) asks for a re-index; the rest is ignored. The
// tail is taken in upper case. A target on a network root that holds blanks
// is kept whole when the root begins with two backslashes.
CommandLineJob ParseCommandLine(const std::string& tail, const std::string& network_root);
