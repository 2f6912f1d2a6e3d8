/*
 * Renders a DataMap two ways: as three lines of text for a terminal (a byte scale, the row of cell
 * letters in brackets, a legend) and as an SVG picture with the same row as coloured rectangles, a
 * quartered scale and a legend. Both take each cell's look from Shown() and from kLooks, which is
 * indexed by the kind's value, so its entries must stay in MapKind's order. Text placed in the SVG
 * goes through XmlText first.
 */
#include "datafile/mapdraw.h"

#include <cstdio>

namespace {

const MapKind kLegend[] = {MapKind::kLive, MapKind::kDeleted, MapKind::kOlder, MapKind::kDamage};

// How each kind is drawn, by its value: its word in the legend, its ANSI
// background (with black letters or, for damage, bold white) and its colour
// in the picture.
struct KindLook {
  const char* word;
  const char* ansi;
  const char* colour;
};
const KindLook kLooks[] = {
    {"empty", "\x1b[0m", "#f2f2f2"},        {"live", "\x1b[30;42m", "#3c9a46"},
    {"deleted", "\x1b[30;43m", "#e0b12f"},  {"older version", "\x1b[30;46m", "#3aa6c4"},
    {"damage", "\x1b[1;37;41m", "#d2302a"},
};

// A value beyond the table falls back to the empty look rather than reading past it.
const KindLook& LookOf(MapKind kind) {
  const size_t i = static_cast<size_t>(kind);
  return kLooks[i < sizeof kLooks / sizeof kLooks[0] ? i : 0];
}
const char* KindWord(MapKind kind) { return LookOf(kind).word; }
const char* AnsiOf(MapKind kind) { return LookOf(kind).ansi; }

const char kReset[] = "\x1b[0m";

// Escapes the characters that would break SVG text or a double-quoted attribute; the apostrophe
// passes through, which double-quoted attributes allow.
std::string XmlText(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '&') {
      o += "&amp;";
    } else if (c == '<') {
      o += "&lt;";
    } else if (c == '>') {
      o += "&gt;";
    } else if (c == '"') {
      o += "&quot;";
    } else {
      o += c;
    }
  }
  return o;
}

std::string Int(int64_t n) { return std::to_string(n); }

}  // namespace

const char* MapColour(MapKind kind) { return LookOf(kind).colour; }

std::string MapForTerminal(const DataMap& map, bool colour) {
  const size_t n = map.cells.size();
  const std::string indent = "  ";
  // The scale: the file's first byte under the row's left end, its length
  // at the right end.
  const std::string left = "0";
  const std::string right = GroupedNumber(map.length) + " bytes";
  std::string scale = indent + "|" + left;
  const size_t room = n + 2;  // the row with its brackets
  // The right bar lands under the row's closing bracket; room is the n cells plus two brackets.
  // With 64 cells and 1,000 bytes, "1,000 bytes" is 11 long and "|0" is 2, so 66 - 2 - 11 - 1 = 52
  // spaces. When it doesn't fit, the length follows after two spaces.
  if (scale.size() - indent.size() + right.size() + 1 < room) {
    scale += std::string(room - (scale.size() - indent.size()) - right.size() - 1, ' ');
    scale += right + "|";
  } else {
    scale += "  " + right;
  }
  std::string row = indent + "[";
  MapKind drawn = MapKind::kEmpty;
  for (const MapCell& cell : map.cells) {
    const MapKind kind = cell.Shown();
    // A sequence is written only when the kind differs from the previous cell's, so a run of like
    // cells shares one; an empty cell resets instead.
    if (colour && kind != drawn) row += kind == MapKind::kEmpty ? kReset : AnsiOf(kind);
    drawn = kind;
    row += MapLetter(kind);
  }
  // Resets after the row unless the last cell already left the plain colours in effect.
  if (colour && drawn != MapKind::kEmpty) row += kReset;
  row += "]";
  std::string legend = indent;
  for (MapKind kind : kLegend) {
    if (colour) {
      legend += std::string(AnsiOf(kind)) + MapLetter(kind) + kReset;
    } else {
      legend += MapLetter(kind);
    }
    legend += std::string(" ") + KindWord(kind) + "  ";
  }
  // The first cell's width is the slice size; only the last may be shorter.
  const int64_t each = n && !map.cells.empty() ? map.cells[0].end - map.cells[0].start : 0;
  legend += "(a cell: " + GroupedNumber(each) + (each == 1 ? " byte)" : " bytes)");
  return scale + "\n" + row + "\n" + legend + "\n";
}

std::string MapAsSvg(const DataMap& map, const std::string& caption) {
  const int64_t cell_w = 12, cell_h = 40, margin = 20;
  const int64_t n = static_cast<int64_t>(map.cells.size());
  const int64_t row_w = cell_w * n;
  const int64_t width = row_w + 2 * margin;
  const int64_t row_y = 44, scale_y = row_y + cell_h, legend_y = scale_y + 44;
  const int64_t height = legend_y + 30;
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Int(width) + "\" height=\"" +
       Int(height) + "\" viewBox=\"0 0 " + Int(width) + " " + Int(height) +
       "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<title>" + XmlText(caption) + "</title>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + Int(width) + "\" height=\"" + Int(height) +
       "\" fill=\"#ffffff\"/>\n";
  s +=
      "<text x=\"" + Int(margin) + "\" y=\"24\" font-size=\"14\">" + XmlText(caption) + "</text>\n";
  s += "<g id=\"cells\" stroke=\"#ffffff\" stroke-width=\"1\">\n";
  for (int64_t i = 0; i < n; ++i) {
    const MapCell& cell = map.cells[static_cast<size_t>(i)];
    s += "<rect x=\"" + Int(margin + i * cell_w) + "\" y=\"" + Int(row_y) + "\" width=\"" +
         Int(cell_w) + "\" height=\"" + Int(cell_h) + "\" fill=\"" + MapColour(cell.Shown()) +
         "\"><title>" + XmlText(DescribeCell(cell)) + "</title></rect>\n";
  }
  s += "</g>\n";
  // The scale: ticks at each quarter of the file, labelled in bytes.
  s += "<g id=\"scale\" stroke=\"#000000\">\n";
  s += "<line x1=\"" + Int(margin) + "\" y1=\"" + Int(scale_y + 4) + "\" x2=\"" +
       Int(margin + row_w) + "\" y2=\"" + Int(scale_y + 4) + "\"/>\n";
  for (int q = 0; q <= 4; ++q) {
    const int64_t x = margin + row_w * q / 4;
    // Quarter and remainder avoid multiplying the length by q yet make the last label exactly the
    // length: 1,003 gives 0, 250, 501, 752, 1,003.
    const int64_t at = map.length / 4 * q + (map.length % 4) * q / 4;
    const char* anchor = q == 0 ? "start" : q == 4 ? "end" : "middle";
    s += "<line x1=\"" + Int(x) + "\" y1=\"" + Int(scale_y + 2) + "\" x2=\"" + Int(x) + "\" y2=\"" +
         Int(scale_y + 10) + "\"/>\n";
    s += "<text x=\"" + Int(x) + "\" y=\"" + Int(scale_y + 24) + "\" text-anchor=\"" + anchor +
         "\" stroke=\"none\">" + GroupedNumber(at) + (q == 4 ? " bytes" : "") + "</text>\n";
  }
  s += "</g>\n";
  s += "<g id=\"legend\">\n";
  int64_t x = margin;
  for (MapKind kind : kLegend) {
    s += "<rect x=\"" + Int(x) + "\" y=\"" + Int(legend_y) +
         "\" width=\"12\" height=\"12\" fill=\"" + MapColour(kind) + "\"/>\n";
    s += "<text x=\"" + Int(x + 18) + "\" y=\"" + Int(legend_y + 11) + "\">" + KindWord(kind) +
         "</text>\n";
    // Entries sit a fixed 120 units apart, whatever the word's length.
    x += 120;
  }
  s += "</g>\n</svg>\n";
  return s;
}
