/*
 * Turns the program's own name, its optional network-root file and its command tail into a job.
 * NetworkRoot reads the root from a file next to the program, and ParseCommandLine takes that root
 * as input so that a root holding blanks survives word splitting. ParseCommandLine upper-cases and
 * trims the tail, splits it with CommandWords, then checks word count and the re-index switch.
 */
#include "appcore/cmdline.h"

#include <vector>

#include "base/fs.h"
#include "base/textid.h"
#include "base/vtfile.h"
#include "base/vttext.h"

namespace {

constexpr size_t kMaxRootLength = 255;
const char kPathMarker[] = "@path@";
const char kPathMarkerUpper[] = "@PATH@";

// The search resumes after the inserted text, so a replacement that contains what is not matched
// again. For example, "@PATH@" replaced by "C:\@PATH@\" finishes after one pass. An empty what is
// returned as is, since it would match everywhere and never end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
  return text;
}

// Only spaces are trimmed; tabs stay and are left for CommandWords to treat as separators.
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
  std::string root_file = program_folder + UiTextAt(TextId::kSetPrefix) + "NET.CFG";
  // With no root file the root is the program folder itself.
  if (!CurrentFileSystem()->Exists(root_file)) return program_folder;
  int32_t status = 0;
  std::string content = VTBUFIN(root_file, status);
  size_t zero = content.find('\0');
  if (zero != std::string::npos) content.resize(zero);
  if (content.size() > kMaxRootLength) content.resize(kMaxRootLength);
  // Text files end in a line end as often as not: it is never part of a path.
  size_t keep = content.find_last_not_of(" \r\n");
  content.resize(keep == std::string::npos ? 0 : keep + 1);
  // Upper-casing first lets a marker written in any case match kPathMarkerUpper; program_folder
  // goes in as given.
  content = VTUCASE(content);
  std::string root = ReplaceAll(content, kPathMarkerUpper, program_folder);
  VTBUFIN(std::string(), status);
  return root;
}

// For the tail a\\\"b, three backslashes meet a quote, so one backslash and a literal quote are
// kept, giving the one word a\"b.
std::vector<std::string> CommandWords(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\\') {
      size_t n = 0;
      while (i + n < tail.size() && tail[i + n] == '\\') ++n;
      in_word = true;
      if (i + n < tail.size() && tail[i + n] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1)
          word += '"';
        else
          quoted = !quoted;
        // This leaves i on the quote, and the loop's ++i steps past it.
        i += n;
      } else {
        word.append(n, '\\');
        // This leaves i on the last backslash, so ++i moves to the character after the run.
        i += n - 1;
      }
    } else if (c == '"') {
      // Setting in_word here lets "" produce an empty word.
      in_word = true;
      quoted = !quoted;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

CommandLineJob ParseCommandLine(const std::string& tail, const std::string& network_root) {
  CommandLineJob job;
  std::string line = TrimBlanks(VTUCASE(tail));
  if (line.empty()) return job;
  // A root with blanks, given without quotes, stays one word.
  const bool on_root = network_root.compare(0, 2, "\\\\") == 0 &&
                       (line.compare(0, 2, "\\\\") == 0 || line.compare(0, 3, "\"\\\\") == 0);
  if (on_root) line = ReplaceAll(line, VTUCASE(network_root), kPathMarker);
  std::vector<std::string> words = CommandWords(line);
  for (std::string& w : words) w = ReplaceAll(w, kPathMarker, network_root);
  if (words.empty()) return job;
  const auto is_switch = [](const std::string& w) {
    return !w.empty() && (w[0] == '/' || w[0] == '-');
  };
  const auto not_understood = [&job](const std::string& w) {
    job.kind = kJobNotUnderstood;
    job.word = w;
    return job;
  };
  if (is_switch(words[0])) return not_understood(words[0]);
  job.target = words[0];
  job.kind = kJobRebuild;
  if (words.size() >= 2) {
    // The line was upper-cased, so "i" and "/i" match here too, while "-I" does not.
    if (words[1] != "I" && words[1] != "/I") return not_understood(words[1]);
    job.kind = kJobReindex;
  }
  if (words.size() >= 3) return not_understood(words[2]);
  return job;
}
