// Fuzz target: a damaged skin file (LUMATEX.VTL) read into the skin's
// values. Whatever the bytes, every value is one the format accepts or the
// built-in one, every colour fits in 24 bits and control text is never pure
// white; the lines that could not be used are counted. A good line added
// after the damage is still taken, and nothing else changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "skin/skinfile.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckFont(const SkinFont& f) {
  Check(!f.face.empty() && f.face.size() <= kMaxFaceLength);
  Check(f.points >= 6 && f.points <= 36);
}

void CheckSkin(const SkinSettings& s, const SkinSettings& builtin) {
  for (int32_t i = 0; i < kSkinColourSlots; ++i) {
    Check(s.colours[i] <= 0xFFFFFF);
    Check(s.has_colour[i] || (!builtin.has_colour[i] && s.colours[i] == 0));
  }
  Check(s.colours[101 - kFirstSkinColour] != SkinRgb(255, 255, 255));
  const SkinMetrics& m = s.metrics;
  Check(m.caption_height >= 16 && m.caption_height <= 80);
  Check(m.menu_height >= 16 && m.menu_height <= 60);
  Check(m.status_height >= 16 && m.status_height <= 60);
  Check(m.border >= 0 && m.border <= 8);
  Check(m.min_width >= 200 && m.min_width <= 1600);
  Check(m.button_width >= 16 && m.button_width <= 80);
  CheckFont(s.caption_font);
  CheckFont(s.default_font);
  CheckFont(s.menu_font);
  for (const SkinBackgroundLine& b : s.backgrounds) {
    Check(b.top <= 0xFFFFFF && b.bottom <= 0xFFFFFF);
    Check(b.kind == SkinBackgroundLine::Kind::kTile || b.tile.empty());
  }
  Check(s.rejected >= 0);
}

bool SameSkinBut(const SkinSettings& a, const SkinSettings& b, int32_t colour) {
  for (int32_t i = 0; i < kSkinColourSlots; ++i) {
    if (i == colour - kFirstSkinColour) continue;
    if (a.colours[i] != b.colours[i] || a.has_colour[i] != b.has_colour[i]) return false;
  }
  return a.metrics == b.metrics && a.caption_font.face == b.caption_font.face &&
         a.default_font.face == b.default_font.face && a.menu_font.face == b.menu_font.face &&
         a.backgrounds.size() == b.backgrounds.size() && a.rejected == b.rejected;
}

}  // namespace

int FuzzSkinOne(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const SkinSettings builtin = BuiltinSkin();
  const SkinSettings skin = ParseSkinText(input);
  CheckSkin(skin, builtin);

  const SkinSettings mended = ParseSkinText(input + "\n[colours]\n120 = #0A0B0C\n");
  CheckSkin(mended, builtin);
  Check(mended.colours[120 - kFirstSkinColour] == SkinRgb(10, 11, 12));
  Check(SameSkinBut(mended, skin, 120));
  return 0;
}

#ifndef QRN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSkinOne(data, size);
}
#endif
