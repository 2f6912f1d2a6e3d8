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
//   [MENU]   the menu bar (read by the window's menu loader).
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
