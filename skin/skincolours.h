// The skin's colour numbers, as SkinColour and VTGETSYSCOLOR take them (what
// each one colours is listed in skin.h).
#pragma once

#include <cstdint>

enum : int32_t {
  kControlText = 101,
  kControlBack = 104,
  kPanelFace = 112,
  kPanelInk = 113,
  kSelectionFace = 114,
  kSelectionText = 115,
  kCaptionFace = 120,
  kCaptionText = 121,
  kFrameLine = 122,
  kMenuFace = 123,
  kMenuText = 124,
  kMenuHotFace = 125,
  kMenuHotText = 126,
  kStatusFace = 127,
  kStatusText = 128,
  kProgressFill = 129,
  kProgressTrack = 130,
  kButtonHover = 131,
};
