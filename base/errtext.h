// Plain-language texts for the codes a user may see.
#pragma once

#include <cstdint>
#include <string>

// QRN's own sentence for the codes its jobs give (18, 80, 223, 9999) and the
// usual system text for the common Win32 error numbers; "" for a code this
// table does not know (the caller then asks the system or shows the number).
std::string QrnCodeText(int32_t code);
