// An in-memory file system that knows what a power loss could take back, and
// a harness that runs a command on every state a power loss during an
// operation could leave.
//
// Names are plain keys in one folder, as in memfs. Each file keeps the bytes
// it has now and the bytes a power loss would leave (what its last Sync made
// durable); the folder keeps its names now and its durable names. Creating a
// file and removing a name change only the names now, until a SyncFolder,
// Rename or Link makes every name of the folder durable. Writes and cuts
// change only the bytes now, until the file's own Sync.
//
// A power loss leaves the durable names with any of the name changes made
// since the folder was last forced (in their order), and each file it
// reaches with its durable bytes or its bytes now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"

struct MemoryFileSystem;

// What a power loss could leave: each name with the number of the file it
// reaches (names of one file share it), and each file's bytes.
struct CrashState {
  struct File {
    std::string bytes;
    int64_t time = 0;  // ModifiedTime's count
  };
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, File> files;
  // Where the state was taken and how it differs from the files of that
  // moment: the name changes lost, the files back at their durable bytes.
  std::string what;

  bool Has(const std::string& name) const { return names.count(name) != 0; }
  // The bytes name reaches; "" when it reaches nothing.
  std::string Get(const std::string& name) const;
  // Same names reaching the same bytes (what is ignored).
  bool SameFiles(const CrashState& other) const;
};

struct CrashFileSystem final : FileSystem {
  CrashFileSystem();
  ~CrashFileSystem() override;
  CrashFileSystem(const CrashFileSystem&) = delete;
  CrashFileSystem& operator=(const CrashFileSystem&) = delete;

  // A new file of these bytes, name and bytes durable at once; an existing
  // name is replaced.
  void Put(const std::string& name, const std::string& bytes);
  std::string Get(const std::string& name) const;
  // Every name and byte as it is now made durable, as a clean shutdown would.
  void MakeDurable();
  // Everything replaced by the files of state, all durable; the files keep
  // their numbers (and so their identities).
  void Load(const CrashState& state);
  // The files as they are now, as if the process ended here.
  CrashState Now(const std::string& what) const;

  // Every different state a power loss now could leave, each described by
  // what and its differences. With up to max_all_subsets name changes since
  // the folder was last forced, every subset of them is taken; with more,
  // the prefixes and each change left out alone. With up to
  // max_all_combinations files whose durable bytes differ from their bytes
  // now, every combination of old and new bytes is taken; with more, all
  // old, all new, and each file alone the other way. When that makes more
  // than max_states, each set of names takes its files all old or all new.
  std::vector<CrashState> PowerLossStates(const std::string& what) const;
  size_t max_all_subsets = 8;
  size_t max_all_combinations = 4;
  size_t max_states = 4096;
  // The name changes a power loss now could lose.
  size_t PendingNameChanges() const { return pending_.size(); }

  // Called just before every call that makes something durable: "Sync" (a
  // file's name), "SyncFolder", "Rename" and "Link" ("old -> new").
  std::function<void(const std::string& call, const std::string& name)> before_sync;

  uint64_t free_space = uint64_t(1) << 40;

  int32_t Open(const std::string& name, OpenAccess access, OpenShare share,
               RawFile** file) override;
  bool Exists(const std::string& name) override { return names_.count(name) != 0; }
  bool IsFolder(const std::string&) override { return false; }
  int32_t FileSize(const std::string& name, int64_t* size) override;
  int32_t DiskFree(const std::string&, uint64_t* bytes) override {
    *bytes = free_space;
    return kErrOk;
  }
  int32_t Remove(const std::string& name) override;
  int32_t SyncFolder(const std::string& name) override;
  int32_t Rename(const std::string& old_name, const std::string& new_name) override;
  int32_t Link(const std::string& existing, const std::string& new_name) override;
  int32_t CountFiles(const std::string& mask, int32_t* count) override;
  int32_t Identity(const std::string& name, FileId* id) override;
  bool IsPlainFile(const std::string& name) override { return Exists(name); }
  int32_t RealName(const std::string& name, std::string* real) override {
    *real = name;
    return Exists(name) ? kErrOk : kErrFileNotFound;
  }
  int32_t CreateLike(const std::string& model, const std::string& name, RawFile** file,
                     bool* owner_kept) override;
  std::string TempPath() override { return std::string(); }
  std::string ExeName() override { return "qrn"; }
  std::string CurrentDir() override { return std::string(); }

  struct Inode;
  // Used by the open files.
  void SyncPoint(const std::string& call, const std::string& name);

 private:
  using Names = std::map<std::string, std::shared_ptr<Inode>>;
  // A name change since the folder was last forced: name now reaches inode,
  // or (inode null) no longer reaches anything.
  struct Change {
    std::string name;
    std::shared_ptr<Inode> inode;
  };
  std::shared_ptr<Inode> Create(const std::string& name);
  void ForceFolder();
  Names names_;
  Names durable_;
  std::vector<Change> pending_;
  uint64_t last_number_ = 0;
};

// The files of state in a memfs, as they are (file numbers kept as its
// identities; names of one file share its bytes).
void LoadCrashState(const CrashState& state, MemoryFileSystem& fs);

// Gathers the power-loss states of every sync point of fs from its
// construction on, each different state once (the first place it was seen
// describes it); stops at its destruction.
struct CrashRecorder {
  explicit CrashRecorder(CrashFileSystem& fs);
  ~CrashRecorder();
  CrashRecorder(const CrashRecorder&) = delete;
  CrashRecorder& operator=(const CrashRecorder&) = delete;
  // The states of this moment, as a sync point named where.
  void Collect(const std::string& where);

  std::vector<CrashState> states;
  int points = 0;  // sync points seen (and Collect calls)

 private:
  CrashFileSystem& fs_;
  std::multimap<size_t, size_t> seen_;  // hash of a state -> its index
};

// How many places and states ForEachCrashState went through.
struct CrashRun {
  int points = 0;
  size_t states = 0;
};

// setup builds the starting point on a fresh file system, which is then
// made durable; operation runs on it with the states of every sync point
// gathered, and those of its end. Each state is then loaded into a fresh
// file system, on which next_and_check runs the next command and checks what
// it finds, under a trace that names the state. After max_failing states
// that fail, the rest are left.
CrashRun ForEachCrashState(
    const std::function<void(CrashFileSystem&)>& setup,
    const std::function<void(CrashFileSystem&)>& operation,
    const std::function<void(CrashFileSystem&, const CrashState&)>& next_and_check,
    int max_failing = 3);
