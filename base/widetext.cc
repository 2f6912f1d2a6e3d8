// Text conversions between UTF-8, UTF-16 and the ANSI code page (Windows).
#include "base/widetext.h"

#include <windows.h>

namespace {

// Names this long or longer need the long-path prefix: a folder's name must
// leave room for a file name of 8.3 characters within MAX_PATH.
constexpr size_t kLongName = MAX_PATH - 12;

int32_t ToWide(UINT code_page, DWORD flags, const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return 0;
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (n <= 0) return kErrNoUnicodeTranslation;
  wide->assign(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(code_page, flags, text.data(), size, &(*wide)[0], n) != n) {
    wide->clear();
    return kErrNoUnicodeTranslation;
  }
  return 0;
}

// UTF-8 (code page CP_UTF8) takes neither a default character nor the
// best-fit flag; other code pages report through *lossy whether a character
// had no exact form.
int32_t FromWide(UINT code_page, DWORD flags, const std::wstring& wide, std::string* text,
                 BOOL* lossy) {
  text->clear();
  if (wide.empty()) return 0;
  const int size = static_cast<int>(wide.size());
  const int n =
      WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, lossy);
  if (n <= 0) return kErrNoUnicodeTranslation;
  text->assign(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(code_page, flags, wide.data(), size, &(*text)[0], n, nullptr, lossy) !=
      n) {
    text->clear();
    return kErrNoUnicodeTranslation;
  }
  return 0;
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, wcslen(prefix), prefix) == 0;
}

bool IsAbsolute(const std::wstring& s) {
  if (s.size() >= 3 && s[1] == L':' && (s[2] == L'\\' || s[2] == L'/')) return true;
  return s.size() >= 2 && (s[0] == L'\\' || s[0] == L'/') && (s[1] == L'\\' || s[1] == L'/');
}

}  // namespace

int32_t Utf8ToWide(const std::string& utf8, std::wstring* wide) {
  return ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, wide);
}

int32_t WideToUtf8(const std::wstring& wide, std::string* utf8) {
  return FromWide(CP_UTF8, WC_ERR_INVALID_CHARS, wide, utf8, nullptr);
}

std::wstring Utf8ToWideShown(const std::string& utf8) {
  std::wstring wide;
  ToWide(CP_UTF8, 0, utf8, &wide);
  return wide;
}

std::string WideToUtf8Shown(const std::wstring& wide) {
  std::string utf8;
  FromWide(CP_UTF8, 0, wide, &utf8, nullptr);
  return utf8;
}

int32_t AnsiToUtf8(const std::string& ansi, std::string* utf8) {
  utf8->clear();
  std::wstring wide;
  if (int32_t rc = ToWide(CP_ACP, MB_ERR_INVALID_CHARS, ansi, &wide)) return rc;
  return WideToUtf8(wide, utf8);
}

int32_t Utf8ToAnsi(const std::string& utf8, std::string* ansi) {
  ansi->clear();
  std::wstring wide;
  if (int32_t rc = Utf8ToWide(utf8, &wide)) return rc;
  if (GetACP() == CP_UTF8) return WideToUtf8(wide, ansi);
  BOOL lossy = FALSE;
  if (int32_t rc = FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, ansi, &lossy)) return rc;
  if (lossy) {
    ansi->clear();
    return kErrNoUnicodeTranslation;
  }
  return 0;
}

int32_t SystemPath(const std::string& utf8, std::wstring* path) {
  if (int32_t rc = Utf8ToWide(utf8, path)) return rc;
  if (StartsWith(*path, L"\\\\?\\") || StartsWith(*path, L"\\\\.\\")) return 0;
  if (path->size() < kLongName && IsAbsolute(*path)) return 0;
  // A relative name may still be long once the current folder is before it.
  DWORD n = GetFullPathNameW(path->c_str(), 0, nullptr, nullptr);
  if (n == 0) return 0;  // the call that takes the name gives the error
  std::wstring full(n, L'\0');
  DWORD m = GetFullPathNameW(path->c_str(), n, &full[0], nullptr);
  if (m == 0 || m >= n) return 0;
  full.resize(m);
  if (full.size() < kLongName) return 0;
  if (StartsWith(full, L"\\\\.\\")) return 0;  // a device
  if (StartsWith(full, L"\\\\")) {
    *path = L"\\\\?\\UNC\\" + full.substr(2);
  } else if (full.size() >= 3 && full[1] == L':') {
    *path = L"\\\\?\\" + full;
  }
  return 0;
}

std::string PathFromSystem(const std::wstring& path) {
  if (StartsWith(path, L"\\\\?\\UNC\\")) return "\\\\" + WideToUtf8Shown(path.substr(8));
  if (StartsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':')
    return WideToUtf8Shown(path.substr(4));
  return WideToUtf8Shown(path);
}
