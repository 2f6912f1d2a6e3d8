// The folder tree's rules that need no window: identifier list sizes and
// joins, the sort key of file-system sub-folders, how the private messages
// read and fill path buffers, and when a drag scrolls or opens a folder.
// Kept free of the platform so that they are tested everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- item identifier lists ----------------------------------------------------
// A list is a run of items, each starting with its 16-bit little-endian byte
// count (the count included), closed by a zero count.

// The largest list the folder tree handles, terminator included.
constexpr uint32_t kPidlLimit = 32767;

// Bytes of the list with its 2-byte terminator; 0 for a null list and for a
// list whose items add up to more than 32765 bytes (or whose walk would leave
// the 16-bit range in any other way).
uint16_t PidlSize(const void* list);

// Bytes that the join of two lists takes, terminator included; a null or
// empty list adds nothing. 0 when either list is too large or the join would
// be larger than a list may be.
uint32_t PidlJoinedSize(const void* first, const void* second);

// Writes the items of first, then those of second, then the terminator into
// out, which holds PidlJoinedSize(first, second) bytes (not 0).
void PidlJoinInto(void* out, const void* first, const void* second);

// The item after the first one, or null at the terminator (or for null).
const void* PidlNextItem(const void* list);

// Bytes of the list's first item alone (0 at the terminator or for null).
uint16_t PidlFirstItemSize(const void* list);

// --- paths ------------------------------------------------------------------

// The longest path a folder record holds (without its NUL).
constexpr size_t kFolderPathMax = 260;
// The most characters a path buffer argument is read for.
constexpr int32_t kPathBufferMax = 260;

// Reads a path buffer argument of a private message: at most
// min(count, 260) bytes of chars, the text ending at its first NUL, blanks
// removed at both ends. False (and out empty) when count < 0, chars is null
// or the text goes on past the 260 bytes read (the byte after them, which a
// count above 260 vouches for, is neither NUL nor blank).
bool ReadPathBuffer(int32_t count, const char* chars, std::string& out);

// Leading and trailing blanks removed.
std::string TrimBlanks(const std::string& text);

// The folder with all trailing backslashes replaced by exactly one. False
// when the result would not fit a folder record (more than 260 characters).
bool WithOneBackslash(const std::string& folder, std::string& out);

// Path of a sub-folder name of folder (which ends in a backslash), with its
// own trailing backslash; false when it would not fit a folder record.
bool ChildFolderPath(const std::string& folder, const std::string& name, std::string& out);

// Whether a directory entry of this name is listed as a sub-folder: not
// empty and not starting with a dot.
bool IsListedFolderName(const std::string& name);

// Sort order of file-system sub-folders: byte by byte as unsigned values over
// the whole paths, the letters a to z taken as A to Z. Negative, 0, positive.
int ComparePathKeys(const std::string& a, const std::string& b);

// Sorts paths with ComparePathKeys.
void SortPathKeys(std::vector<std::string>& paths);

// What FTM_GETPATH copies: the first min(room, path length) characters into
// out, nothing else written. Returns the count; 0 when room < 1 or out null.
int32_t CopyPathOut(const std::string& path, int32_t room, char* out);

// The components of a display path split at backslashes (empty ones kept).
std::vector<std::string> SplitDisplayPath(const std::string& display_path);

// The display path of the chain so far with one more display name appended
// and exactly one backslash after it.
void AppendDisplayName(std::string& chain, const std::string& name);

// Root of a drive letter: letter, ":\".
std::string DriveRootOf(char letter);

// The label for a file-system folder the shell gives no display name for:
// the folder's last name, or the whole root ("C:\") for a drive root.
std::string FolderFallbackLabel(const std::string& folder);

// Drive types that the drive list shows: removable, fixed, remote, CD-ROM,
// RAM disk (2 to 6).
bool IsListedDriveType(uint32_t drive_type);

// --- colours ---------------------------------------------------------------

// The colour of the tree's text and lines for a skin text colour: never the
// pure white that the painting treats as transparent.
uint32_t TreeInkColour(uint32_t skin_text_colour);

// --- messages ----------------------------------------------------------------

constexpr uint32_t kFirstPrivateMessage = 0x7E8;
constexpr uint32_t kLastPrivateMessage = 0xBD0;

// Whether the control answers this message value itself.
bool IsPrivateMessageValue(uint32_t message);

// --- dragging ----------------------------------------------------------------

// What a drag's autoscroll check does.
enum class ScrollStep {
  kKeep,      // leave the scrolling as it is
  kStop,      // stop scrolling
  kUpSlow,    // inside, near the top edge
  kDownSlow,  // inside, near the bottom edge
  kUpFast,    // above the tree
  kDownFast,  // below the tree
};

struct Box {
  int32_t left;
  int32_t top;
  int32_t right;   // exclusive
  int32_t bottom;  // exclusive
};

// The autoscroll decision for a cursor at (x, y) over a tree whose client
// rectangle is client, with margin the height of the edge zone. has_range
// tells whether the tree can scroll vertically at all.
ScrollStep DecideAutoScroll(int32_t x, int32_t y, const Box& client, int32_t margin,
                            bool has_range);

// Whether a tree can scroll vertically at all: its bar is shown and the
// range (min to max, inclusive) is larger than one page (0: no page set).
bool CanScrollVertically(bool bar_shown, int32_t min, int32_t max, uint32_t page);

// Autoscroll timer intervals in milliseconds.
constexpr uint32_t kSlowScrollMs = 200;
constexpr uint32_t kFastScrollMs = 50;

// Whether a path may be opened by hovering at all: its first character,
// upper-cased, must come after "B" (no empty path, no drive A: or B:).
bool HoverPathQualifies(const std::string& path);
