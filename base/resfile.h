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

// The largest resource file start-up takes: QRN's own is a few KB.
constexpr int64_t kMaxResourceFileSize = 1024 * 1024;

// What makes file unusable as the program's resource file, in words that
// follow its name ("" when it can be used): it cannot be read, is empty or
// larger than kMaxResourceFileSize, or lacks a [TEXT] or [MENU] section with
// at least one line in it.
std::string ResourceFileProblem(const std::string& file);
