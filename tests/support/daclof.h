// The DACL of a file as the tests read it back (Windows).
#pragma once

#ifdef _WIN32
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <string>
#include <vector>

// The DACL of name in text form, and whether it is protected.
inline bool DaclOf(const std::string& name, std::string* text, bool* is_protected) {
  DWORD need = 0;
  GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<char> sd(need);
  if (!GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, sd.data(), need, &need))
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd.data(), &control, &revision)) return false;
  *is_protected = (control & SE_DACL_PROTECTED) != 0;
  char* s = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(sd.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &s, nullptr))
    return false;
  *text = s;
  LocalFree(s);
  return true;
}
#endif
