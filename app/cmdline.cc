/*
 * Works out the program path from the executable's name, the network root from an optional NET.CFG
 * file in the program folder, and the job a command tail asks for. ParseCommandLine takes the root
 * that NetworkRoot returns, so the root is needed before the tail is parsed. None of it touches a
 * window.
 */
#include "app/cmdline.h"

#include <vector>

#include "engine/vtfile.h"
#include "engine/vttext.h"

namespace {

constexpr size_t kMaxRootLength = 255;
const char kPathMarker[] = "@path@";
const char kPathMarkerUpper[] = "@PATH@";

// The search resumes after the inserted text, so a replacement that contains what cannot be
// matched again; an empty what returns the text unchanged.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
  return text;
}

// Only spaces are trimmed, not tabs or line ends.
std::string TrimBlanks(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string ProgramPathOf(const std::string& exe_name) {
  std::string folder, file;
  VTSPLITN(exe_name, folder, file);
  size_t dot = file.find('.');
  return folder + (dot == std::string::npos ? file : file.substr(0, dot));
}

std::string NetworkRoot(const std::string& program_folder) {
  std::string root_file = program_folder + UiTextAt(5) + "NET.CFG";
  if (!VTEXIST(root_file)) return program_folder;
  int32_t status = 0;
  std::string content = VTBUFIN(root_file, status);
  size_t zero = content.find('\0');
  if (zero != std::string::npos) content.resize(zero);
  if (content.size() > kMaxRootLength) content.resize(kMaxRootLength);
  // Text files end in a line end as often as not: it is never part of a path.
  size_t keep = content.find_last_not_of(" \r\n");
  content.resize(keep == std::string::npos ? 0 : keep + 1);
  content = VTUCASE(content);
  std::string root = ReplaceAll(content, kPathMarkerUpper, program_folder);
  VTBUFIN(std::string(), status);
  return root;
}

CommandLineJob ParseCommandLine(const std::string& tail, const std::string& network_root) {
  CommandLineJob job;
  std::string line = TrimBlanks(VTUCASE(tail));
  if (line.empty()) return job;
  // A root made of two backslashes and a name with blanks would be split into words at its blanks.
  // It is swapped for the marker first and put back after the split.
  if (line.compare(0, 2, "\\\\") == 0 && network_root.compare(0, 2, "\\\\") == 0) {
    line = ReplaceAll(line, network_root, kPathMarker);
  }
  VTCRUNCH(line, ' ');
  std::vector<std::string> words;
  int32_t n = 0, last = 0;
  VTSPLITS(line, words, " ", 0, 0, n, last);
  if (n == 0) return job;
  job.kind = kJobRebuild;
  // The words are numbered from 1: words[1] is the target and words[2] the optional switch.
  job.target = ReplaceAll(words[1], kPathMarker, network_root);
  if (n >= 2 && (words[2] == "I" || words[2] == "/I")) job.kind = kJobReindex;
  return job;
}
