/*
 * Support for rebuild-job tests: a display that records each call both by kind and in one ordered
 * event list, a reader that dumps an index through the qBt calls, the UI texts the job reads, the
 * data file a rebuild should produce, and a journal that leaves a low-space rebuild half done.
 */
#include "tests/support/jobfixture.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/vttext.h"
#include "btree/qbt.h"
#include "datafile/dbname.h"
#include "datafile/record.h"
#include "jobs/dbjob.h"
#include "tests/support/testutil.h"

void RecordingDisplay::Progress(int32_t p) {
  progress.push_back(p);
  events.push_back("P " + std::to_string(p));
}
void RecordingDisplay::Status(const std::string& t) {
  statuses.push_back(t);
  events.push_back("S " + t);
}
void RecordingDisplay::Title(const std::string& t) {
  titles.push_back(t);
  events.push_back("T " + t);
}
void RecordingDisplay::Pause(int32_t ms) {
  pauses.push_back(ms);
  events.push_back("W " + std::to_string(ms));
}

std::map<std::string, int32_t> ReadIndex(const std::string& index_file, int32_t* code) {
  std::map<std::string, int32_t> out;
  int32_t h = 0, status = 0;
  int32_t rc = qBtOpen(index_file, 12, h, status);
  if (rc == 0) {
    std::string key;
    int32_t value = 0;
    rc = qBtFirst(h, key, value, status);
    while (rc == 0 && status == 0) {
      out[key] = value;
      rc = qBtNext(h, key, value, status);
    }
    // A -1 with a clean status marks the end of the walk and is reported as success.
    if (rc == -1 && status == 0) rc = 0;
  }
  // Called even when the open failed.
  qBtClose(h);
  if (code) *code = rc;
  return out;
}

JobTexts::JobTexts() {
  // Slots 0 to 30 exist as empty strings, so the job's lookups stay in range; the destructor
  // shrinks the table back to one empty text.
  UiText().assign(31, std::string());
  UiText()[3] = "Rebuilding";
  UiText()[5] = "QRN";
}

JobTexts::~JobTexts() { UiText().assign(1, std::string()); }

std::string ExpectedRebuild(const std::string& data) {
  std::string out;
  for (const auto& r : RecordsFromEnd(data)) {
    // Records are taken from the end of the file, and those whose key marks them deleted are
    // skipped.
    if (!IsDeletedKey(r.key)) out += r.bytes;
  }
  return out;
}

void WriteLeftoverJournal(const std::string& data_file, const std::string& copy) {
  JobJournal j;
  j.state = JobState::kLowSpace;
  j.data = RealFileName(*CurrentFileSystem(), data_file);
  j.index = DatabaseFileName(j.data, DbFile::kIndex);
  j.new_index = NewIndexName(j.index);
  j.copy = RealFileName(*CurrentFileSystem(), copy);
  FileSystem* fs = CurrentFileSystem();
  fs->Identity(j.data, &j.data_id);
  // The identities of both files go into the journal, which ties it to these exact files.
  fs->Identity(j.copy, &j.copy_id);
  // On failure, ASSERT_EQ returns from this function only; the calling test carries on unless it
  // checks for a fatal failure.
  ASSERT_EQ(0, WriteJournal(*CurrentFileSystem(), j));
}
