// QRN's B-tree library: the index file of a database.
//
// Keys are fixed-length byte strings (12 bytes for every QRN database),
// ordered as unsigned bytes; values are signed 32-bit record positions.
// Handles, results and statuses are 32-bit integers. Results: 0 = success,
// -1 = "not there / already there / no more keys" (no failure), any other
// value is a Win32 error number and the status carries the same number.
//
// The file layout is described in btfile.h. An index keeps the file it was
// opened with (through the file system handed to qbt::Open, or the installed
// one for qBtOpen). A damaged or foreign index file gives 1392 from the first
// call that meets the damage, and from every later call on that handle but
// qBtKeyNbr and qBtClose. Calls on an unknown handle give 6. The library
// keeps process-wide state without locks: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "btree/bulk.h"

struct FileSystem;

// Opens the index file through fs, for this process only, creating a new
// empty index when the file does not exist or is empty. key_length must be
// 1..255 (else 87). An index of another key length, or one left half-changed
// by a program that stopped before closing it, gives 1392. An index open
// already gives the file system's sharing violation (32). handle is 0 unless
// the open succeeds.
namespace qbt {
int32_t Open(FileSystem& fs, const std::string& file, int32_t key_length, int32_t& handle,
             int32_t& status);
}  // namespace qbt
// qbt::Open through CurrentFileSystem().
int32_t qBtOpen(const std::string& file, int32_t key_length, int32_t& handle, int32_t& status);

// Adds key -> value. A key shorter than the key length is padded with
// spaces; a longer one fails with 87. A key already present gives -1 and
// keeps the existing entry.
int32_t qBtInsert(int32_t handle, const std::string& key, const int32_t& value, int32_t& status);

// Fills an index that is new and empty (87 otherwise) from entries in key
// order, each key once: source hands over each entry (the key at full key
// length, then the value, 4 bytes little-endian), and a code it returns ends
// the load. The tree is written bottom up with full pages, the same tree
// qBtInsert's keys gathered in memory give.
int32_t qBtLoadSorted(int32_t handle, const qbt::EntrySource& source);

// Looks a key up (padded as for qBtInsert); -1 when it is not there.
int32_t qBtFind(int32_t handle, const std::string& key, int32_t& value, int32_t& status);

// Removes a key; -1 when it is not there.
int32_t qBtDelete(int32_t handle, const std::string& key, int32_t& status);

// The number of keys in the index (0 for a handle that is not open).
int32_t qBtKeyNbr(int32_t handle);

// Walk in ascending key order: qBtFirst delivers the smallest key, each
// qBtNext the next one after the key last delivered on this handle, whatever
// was inserted or deleted in between (the first key when none was delivered
// yet). -1 with status 0 ends the walk; qBtNext then keeps giving -1 until a
// key above the last one delivered is inserted. Only the walk moves the
// position. Keys come back at full key length.
int32_t qBtFirst(int32_t handle, std::string& key, int32_t& value, int32_t& status);
int32_t qBtNext(int32_t handle, std::string& key, int32_t& value, int32_t& status);

// Writes everything out and closes the index; sets handle to 0. Harmless on
// handle 0 or on a handle that is not open (returns 0). Returns the first
// write failure; the file is then as it was before the changes, or complete,
// or marked as half-changed (reopening it gives 1392). Changes to an index
// found damaged are not written, and the result is that damage.
int32_t qBtClose(int32_t& handle);
