/*
 * Builds the texts a rebuild job reports: a failure line from a prefix, a step number and an error
 * text, a prefix naming a failed member, and a summary of the state the job left the data file in.
 * The summary checks the report in order: leftover records first, then a pending index, then an
 * unchanged file, and gives empty text when there is no data file.
 */
#include "rebuild/failreport.h"

#include "engine/fs.h"
#include "engine/vtfile.h"
#include "engine/vttext.h"
#include "rebuild/rebuildjob.h"

std::string FailureReportText(const std::string& prefix, int32_t step, int32_t code,
                              const std::string& code_text) {
  // Step and code text are joined by "|"; kErrNotEnoughSpace adds UiTextAt(2).
  std::string text = prefix + UiTextAt(29) + std::to_string(step) + "|" + code_text;
  if (code == kErrNotEnoughSpace) text += UiTextAt(2);
  return text;
}

std::string MemberFailurePrefix(const std::string& member) {
  // Member names are cut to 255 characters.
  return UiTextAt(28) + member.substr(0, 255);
}

std::string JobStateText(const RebuildReport& r, const std::string& program) {
  if (!r.leftover.empty()) {
    std::string text = std::to_string(VTFILESIZE(r.leftover)) + " bytes of records of " +
                       r.data_file + " wait in " + r.leftover +
                       " and are nowhere else. Put them back with: " + program + " restore " +
                       r.data_file;
    if (!r.salvage_file.empty()) {
      text += ". The damaged stretches cut from the data file are in " + r.salvage_file;
    }
    return text + ".";
  }
  if (!r.pending_index.empty()) {
    return "The new data file and index could not all take their places; the next command "
           "on " +
           r.data_file + " finishes the change (its new index waits in " + r.pending_index + ").";
  }
  if (r.data_file.empty()) return std::string();
  return "Nothing was changed: " + r.data_file + " and its index are as they were.";
}
