// Start-up's reading of its own name and command line. Portable: no window
// is involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
  kJobNone = 0,
  kJobRebuild = 1,
  kJobReindex = 2,
  kJobNotUnderstood = 3,  // runs nothing: word names what was not understood
};

struct CommandLineJob {
  int32_t kind = kJobNone;
  std::string target;  // a database's data file, or a folder and mask for a set
  std::string word;    // kJobNotUnderstood: the word that was not understood
};

// The program path: the full program name cut before the first "." of its
// file name (a "." in a folder name does not count). C:\MY.TOOLS\QRN.EXE
// gives C:\MY.TOOLS\QRN.
std::string ProgramPathOf(const std::string& exe_name);

// The network root: the program folder, or the path in the file program
// folder + the set prefix text (TextId::kSetPrefix, "QRN") + "NET.CFG" with "@path@" (any letter
// case) standing for the program folder. The file's text is cut at its first zero byte and after
// 255 bytes, its trailing blanks and line ends removed, and put in upper case.
std::string NetworkRoot(const std::string& program_folder);

// The words of a command tail, split as Windows programs split theirs:
// blanks and tabs separate words except between double quotes, which are
// removed; a quote after backslashes is taken as the rules of those programs
// take it (2n backslashes: n and the quote groups; 2n+1: n and a quote).
std::vector<std::string> CommandWords(const std::string& tail);

// The job a command tail asks for: one database (a data file, or a folder
// and "*." mask for a numbered set) and optionally the switch "I" or "/I"
// (any case) for a re-index. Anything else (a switch not known, a second
// database, a third word) is not understood: no job runs. The target is
// taken in upper case. A target on a network root that holds blanks is kept
// whole when the root begins with two backslashes, quoted or not.
CommandLineJob ParseCommandLine(const std::string& tail, const std::string& network_root);
