// The resource file (QRN.SYS): the menu and the program's texts.
//
// A text file of lines ending in LF or CR LF, read as bytes in the ANSI code
// page. Lines starting with ";" are comments, blank lines are skipped.
// Sections start with a line "[NAME]":
//
//   [TEXT]   one text per line:  N=text
//            N is 1 to 999 in decimal; the text is every byte after "=" up
//            to the line end (a "|" in a text breaks the line where the text
//            is shown). A later line for the same N replaces an earlier one.
//            Texts longer than 4096 bytes are cut there.
//   [MENU]   the menu bar: a line starting in the first column is the
//            caption of a drop-down menu; the indented lines under it (one
//            or more blanks or tabs first) are its entries:
//
//              caption=id            a command
//              caption=id,ACTION     a command with an action keyword
//              -                     a separator line
//
//            "&" in a caption marks the letter that picks it from the
//            keyboard ("&&" is a plain "&"). The last "=" of a line ends
//            its caption; blanks around the parts are dropped. id is the
//            command number sent with the choice, 1 to 65534 in decimal;
//            each id appears once, a later line with an id already in use
//            is skipped. ACTION is a word of letters, digits and "_" (at
//            most 16, kept in upper case); the only one in use is END: the
//            command closes the program. Captions longer than 80 bytes are
//            cut there. Entries before the first caption, entries without a
//            caption or a valid id, separators at the top or end of a menu
//            or next to another, and captions left without any command are
//            skipped. Example:
//
//              &Database
//                &Rebuild...=101
//                -
//                E&xit=199,END
//
// Lines that do not fit their section are skipped: a damaged file yields
// whatever could be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loads the [TEXT] section of file into texts (element N at index N, missing
// ones empty, index 0 always present). status: 0, or the code of the read.
void VTREADSTR(const std::string& file, std::vector<std::string>& texts, int32_t& status);

// Parses the [TEXT] section of an already-read file content.
void ParseTextSection(const std::string& content, std::vector<std::string>& texts);

// A line of a drop-down menu: a command, or a separator (empty caption).
struct MenuEntry {
  std::string caption;
  int32_t id = 0;      // 1 to 65534
  std::string action;  // "" or the upper-case keyword
};

// A drop-down menu of the bar: its caption and at least one command.
struct MenuColumn {
  std::string caption;
  std::vector<MenuEntry> entries;
};

// True when a byte starts a double-byte character in the code page the
// file is read in; no function stands for a single-byte code page.
using LeadByteTest = bool (*)(unsigned char);

// The menu the [MENU] section of content gives, with the lines that do not
// fit it skipped (see above); a text without any section line is taken to
// be the section's content itself. Captions are cut without splitting a
// double-byte character, as lead_byte tells them.
std::vector<MenuColumn> ParseMenuSection(const std::string& content, LeadByteTest lead_byte);

// The menu written as section text again, one line for each caption and
// entry, in the form it was read in: parsing it gives the same menu, unless
// a drop-down's caption ends in a carriage return (it is then read as part
// of the line's end).
std::string MenuSectionText(const std::vector<MenuColumn>& columns);

// A command number as the section writes it: 1 to 65534 in decimal.
bool ParseMenuId(const std::string& text, int32_t& id);

// The largest resource file start-up takes: QRN's own is a few KB.
constexpr int64_t kMaxResourceFileSize = 1024 * 1024;

// What makes file unusable as the program's resource file, in words that
// follow its name ("" when it can be used): it cannot be read, is empty or
// larger than kMaxResourceFileSize, or lacks a [TEXT] or [MENU] section with
// at least one line in it.
std::string ResourceFileProblem(const std::string& file);
