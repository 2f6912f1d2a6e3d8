// The texts of the resource file's [TEXT] section, by name. The numbers are
// the file's: a translated QRN.SYS keeps them.
#pragma once

#include <cstddef>
#include <string>

#include "base/vttext.h"

enum class TextId : size_t {
  kNone = 0,  // no text: UiTextAt gives ""
  kAbout = 1,
  kFreeSpaceAdvice = 2,
  kRebuildingStatus = 3,
  kReindexingStatus = 4,
  kSetPrefix = 5,  // the numbered set's member names start with it
  kRebuildButtons = 6,
  kRebuildQuestion = 7,
  kRebuildQuestionButtons = 8,
  kReindexButtons = 9,
  kOpenButtons = 10,
  kAddTitle = 11,
  kCancelButton = 12,
  kFilesLabel = 13,
  kFoldersLabel = 14,
  kShowLabel = 15,
  kNameLabel = 16,
  kExtractTitle = 17,
  kMembersLabel = 18,
  kMemberFoldersLabel = 19,
  kMemberShowLabel = 20,
  kMemberNameLabel = 21,
  kDeleteTitle = 22,
  kAllFilesFilter = 23,
  kUpdateTitle = 24,
  kDatabasesFilter = 25,
  kChooseDatabaseTitle = 26,
  kDatabasesLabel = 27,
  kFailedMember = 28,
  kFailed = 29,
  kProgramTitle = 30,
  kPutBackQuestion = 31,
  kPutBackButtons = 32,
  kPutBackDone = 33,
  kRebuildWithMoreSpace = 34,
  kDetailsStep = 35,
  kDetailsCode = 36,
  kDeleteQuestion = 37,
  kDeleteQuestionOf = 38,
  kDeleteQuestionEnd = 39,
  kDeleteButtons = 40,
  kPhaseCopying = 41,
  kPhaseReading = 42,
  kPhaseBuildingIndex = 43,
  kPhaseFinishing = 44,
  kStopJobQuestion = 45,
  kStopButtons = 46,
  kCannotStop = 47,
  kGoOnQuestion = 48,
  kGoOnButtons = 49,
  kMembersFailed = 50,
  kNotWorkedOn = 51,
  kStoppedNothingChanged = 52,
  kDamageCutOut = 53,
  kMemberOne = 54,
  kMemberMany = 55,
  kJobReportTitle = 56,
  kStopMembersQuestion = 57,
  kCommandLineNotUnderstood = 59,
  kCommandLineUsage = 60,
  kPhaseFindingNewest = 61,
  kNothingChosen = 70,
  kGoneSinceListed = 71,
  // The damage report's way back to the bytes: kSalvageCommand + the
  // command + kSalvageCommandEnd + the data file's name + kSalvageFileNames.
  kSalvageCommand = 80,
  kSalvageCommandEnd = 81,
  kSalvageFileNames = 82,
};

// The text of that name; "" for kNone, whatever the file gives element 0.
inline const std::string& UiTextAt(TextId id) {
  static const std::string none;
  return id == TextId::kNone ? none : UiTextAt(static_cast<size_t>(id));
}
