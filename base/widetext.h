// The one home of text conversions on Windows. Inside QRN every name and
// text is UTF-8; the system's wide calls take UTF-16, and the exported
// functions speak the ANSI code page. Every conversion between them is here.
#pragma once

#include <cstdint>
#include <string>

// The code for a name that cannot be converted: bytes that are not UTF-8, or
// characters the ANSI code page cannot hold (ERROR_NO_UNICODE_TRANSLATION).
enum : int32_t { kErrNoUnicodeTranslation = 1113 };

// UTF-8 to UTF-16 and back. Malformed input gives kErrNoUnicodeTranslation
// and an empty result; nothing is replaced by a stand-in character.
int32_t Utf8ToWide(const std::string& utf8, std::wstring* wide);
int32_t WideToUtf8(const std::wstring& wide, std::string* utf8);

// Lenient forms for text that is only shown: a malformed sequence becomes
// U+FFFD (and an unpaired surrogate the same in UTF-8).
std::wstring Utf8ToWideShown(const std::string& utf8);
std::string WideToUtf8Shown(const std::wstring& wide);

// The ANSI code page's bytes to UTF-8 and back, at the exported functions'
// boundary. A character the code page cannot hold exactly (no best-fit
// look-alike, no '?') gives kErrNoUnicodeTranslation.
int32_t AnsiToUtf8(const std::string& ansi, std::string* utf8);
int32_t Utf8ToAnsi(const std::string& utf8, std::string* ansi);

// The UTF-16 name to give the system's file calls for a UTF-8 name. A name
// of MAX_PATH characters or more is made absolute and normalised, and then
// given the long-path prefix: "\\?\C:\..." or, for a network path,
// "\\?\UNC\server\share\...". Shorter names pass as they are (still
// relative, with their dots), as do names that already carry a prefix or
// name a device. kErrNoUnicodeTranslation for a name that is not UTF-8.
int32_t SystemPath(const std::string& utf8, std::wstring* path);

// The UTF-8 form of a name the system gave back: the long-path prefix a
// SystemPath added is taken off again.
std::string PathFromSystem(const std::wstring& path);
