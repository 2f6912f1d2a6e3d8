// The engine's text services. Texts are byte strings in the ANSI code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Splits a full name into its folder, ending with its separator ("\", "/" or
// the ":" of a drive), and its file name.
void VTSPLITN(const std::string& full, std::string& folder, std::string& file);

// Splits text at every occurrence of sep into words[1..n] (words[0] is
// empty) and returns n. Empty text gives n = 0.
int32_t SplitWords(const std::string& text, const std::string& sep,
                   std::vector<std::string>& words);

// The text with its letters a to z in upper case.
std::string VTUCASE(const std::string& text);

// The process-wide text table, loaded from the resource file. Element N is
// UiText()[N]; UiTextAt gives "" for an element that is not there.
std::vector<std::string>& UiText();
const std::string& UiTextAt(size_t n);
