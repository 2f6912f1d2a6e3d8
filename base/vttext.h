// The engine's text services. Texts are byte strings in the ANSI code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Splits a full name into its folder, ending with its separator ("\", "/" or
// the ":" of a drive), and its file name.
void VTSPLITN(const std::string& full, std::string& folder, std::string& file);

// Splits text at every occurrence of sep into words[1..n] (words[0] is
// empty); count receives n. Empty text gives n = 0. The two zero arguments
// are kept for callers that pass them; last receives the length of the last
// word.
void VTSPLITS(const std::string& text, std::vector<std::string>& words, const std::string& sep,
              int32_t, int32_t, int32_t& count, int32_t& last);

// Collapses every run of the character ch in text to one, in place.
void VTCRUNCH(std::string& text, int32_t ch);

// The text with its letters a to z in upper case.
std::string VTUCASE(const std::string& text);

// The process-wide text table, loaded from the resource file. Element N is
// UiText()[N]; UiTextAt gives "" for an element that is not there.
std::vector<std::string>& UiText();
const std::string& UiTextAt(size_t n);
