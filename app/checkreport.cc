// The check of a database and the report window that shows it: what the
// data file holds, where it is damaged, whether the index agrees, what a
// rebuild would do, and the map of the file.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "appcore/failtext.h"
#include "base/fs.h"
#include "base/textid.h"
#include "base/vttext.h"
#include "datafile/datamap.h"
#include "jobs/verify.h"
#include "skin/vtmap.h"
#include "skin/vtui.h"

namespace {

// The mismatches and damaged stretches the report lists before it says
// how many more there are.
constexpr size_t kListed = 5;
// The control id the map strip gets inside the report box, and the width MapReport asks the box to
// give it.
constexpr int32_t kMapId = 2000;
constexpr int32_t kMapWidth = 520;

// Each part of the report text begins with the "|" that separates its lines, so parts can be
// joined in any order.
std::string Line(TextId label, int64_t value) { return "|" + UiTextAt(label) + Thousands(value); }

// Lists at most kListed stretches after the count line, then how many were left out: with 7
// stretches, 5 are listed and a last line says 2 more.
std::string DamageText(const std::vector<DamagedStretch>& damage) {
  if (damage.empty()) return "|" + UiTextAt(TextId::kCheckNoDamage);
  std::string text = Line(TextId::kCheckDamaged, static_cast<int64_t>(damage.size()));
  for (size_t i = 0; i < damage.size() && i < kListed; ++i) {
    const DamagedStretch& d = damage[i];
    text += "|    " + UiTextAt(TextId::kCheckAt) + Thousands(d.offset) +
            UiTextAt(TextId::kCheckLong) + Thousands(d.length) + UiTextAt(TextId::kCheckBytes) +
            DamageKindText(d.kind);
  }
  if (damage.size() > kListed)
    text += "|    " + Thousands(static_cast<int64_t>(damage.size() - kListed)) +
            UiTextAt(TextId::kCheckMore);
  return text;
}

// A zero on either side is shown as missing rather than as the number 0.
std::string Held(int32_t value) {
  return value == 0 ? UiTextAt(TextId::kCheckMissing) : Thousands(value);
}

// The cases are tried in order: no index file, an index that could not be read (its system error
// text and code), an index that agrees, and last the list of disagreeing keys.
std::string IndexText(const VerifyReport& r) {
  if (r.index_code == kErrFileNotFound) return "|" + UiTextAt(TextId::kCheckNoIndex);
  if (r.index_code != 0)
    return "|" + UiTextAt(TextId::kCheckIndexUnreadable) + VTWINERR(r.index_code) + " (" +
           std::to_string(r.index_code) + ")";
  if (r.mismatch_count == 0)
    return "|" + UiTextAt(TextId::kCheckIndexAgrees) + Thousands(r.index_keys) +
           UiTextAt(TextId::kCheckIndexKeys);
  std::string text = "|" + UiTextAt(TextId::kCheckIndexDisagrees) + Thousands(r.mismatch_count) +
                     UiTextAt(TextId::kCheckDisagreeingKeys);
  for (size_t i = 0; i < r.mismatches.size() && i < kListed; ++i) {
    const IndexMismatch& m = r.mismatches[i];
    // Trailing blanks are cut so the key reads as a name before the ":".
    std::string key = m.key;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    text += "|    " + key + ":" + UiTextAt(TextId::kCheckIndexHolds) + Held(m.index_value) + "," +
            UiTextAt(TextId::kCheckDataHolds) + Held(m.data_value);
  }
  // The total count, not the size of the held list, decides the "more" line: a count of 12 gives
  // "7 more".
  if (r.mismatch_count > static_cast<int64_t>(kListed))
    text += "|    " + Thousands(r.mismatch_count - static_cast<int64_t>(kListed)) +
            UiTextAt(TextId::kCheckMore);
  return text;
}

std::string SpaceText(const VerifyReport& r) {
  std::string text =
      "|" + UiTextAt(TextId::kCheckFreeSpace) + Thousands(static_cast<int64_t>(r.space_free)) +
      UiTextAt(TextId::kCheckSpaceNeeded) + Thousands(static_cast<int64_t>(r.space_needed)) + ".|";
  // A refused space mode is reported in place of the low-space or copy mode.
  if (r.space_refused) return text + UiTextAt(TextId::kCheckModeRefused);
  return text + UiTextAt(r.low_space ? TextId::kCheckModeLow : TextId::kCheckModeCopy);
}

// Any map kind without its own strip kind is drawn as empty.
StripKind StripKindOf(MapKind kind) {
  switch (kind) {
    case MapKind::kLive:
      return StripKind::kLive;
    case MapKind::kDeleted:
      return StripKind::kDeleted;
    case MapKind::kOlder:
      return StripKind::kOlder;
    case MapKind::kDamage:
      return StripKind::kDamage;
    default:
      return StripKind::kEmpty;
  }
}

// The legend text is split at each "|", then padded with empty words or cut to exactly four, so
// MapStripOf can always read words 0 to 3: "a|b" gives "a", "b", "", "".
std::vector<std::string> LegendWords() {
  std::vector<std::string> words;
  const std::string& legend = UiTextAt(TextId::kMapLegend);
  size_t from = 0;
  for (;;) {
    const size_t at = legend.find('|', from);
    words.push_back(legend.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  words.resize(4);
  return words;
}

}  // namespace

std::string CheckReportText(const std::string& database, const VerifyReport& r, int32_t code) {
  std::string text = UiTextAt(TextId::kCheckDatabase) + database;
  // A non-zero code adds a line saying the file was not read whole, with the system's text for the
  // code.
  if (code != 0)
    text +=
        "|" + UiTextAt(TextId::kCheckUnread) + VTWINERR(code) + " (" + std::to_string(code) + ")";
  // The live records less the older versions: what a rebuild's report
  // will count as kept.
  text += Line(TextId::kCheckLive, r.kept - r.duplicate_keys) +
          Line(TextId::kCheckDeleted, r.deleted) + Line(TextId::kCheckOlder, r.duplicate_keys);
  return text + DamageText(r.damage) + IndexText(r) + SpaceText(r);
}

MapStrip MapStripOf(const DataMap& map) {
  MapStrip strip;
  strip.scale_start = "0";
  // Integer halving: a length of 1001 marks 500 in the middle.
  strip.scale_middle = Thousands(map.length / 2);
  strip.scale_end = Thousands(map.length);
  for (const MapCell& cell : map.cells)
    strip.cells.push_back({StripKindOf(cell.Shown()), DescribeCell(cell)});
  const std::vector<std::string> words = LegendWords();
  strip.texts = {words[0], words[1], words[2], words[3], UiTextAt(TextId::kMapHint)};
  return strip;
}

int32_t MapReport(HWND window, const std::string& caption, const std::string& text,
                  const std::string& buttons, const DataMap& map, HICON icon) {
  MsgBoxRecord record;
  FillMsgBoxRecord(record, icon);
  const MapStrip strip = MapStripOf(map);
  BoxExtra extra;
  extra.width = kMapWidth;
  extra.height = MapStripHeight();
  // The strip is captured by reference, so the make callback may only run while MsgBoxWith is
  // still running.
  extra.make = [&strip](HWND box, const RECT& place) {
    return CreateMapStrip(box, kMapId, place, strip);
  };
  return MsgBoxWith(window, VTCAPTIONFONT(), caption, text, buttons, record, &extra);
}
