// The data map drawn: as a row of letters or coloured cells on a terminal,
// and as an SVG picture whose cells say what they hold when pointed at.
#pragma once

#include <string>

#include "datafile/datamap.h"

// The map as terminal lines: a byte scale, the row of cells (MapLetter each,
// or with colour on ANSI background colours) and a legend. Each line ends
// with '\n'.
std::string MapForTerminal(const DataMap& map, bool colour);

// The map as a standalone SVG document: one rect per cell coloured by its
// kind with a <title> of DescribeCell, a legend and a scale in bytes.
std::string MapAsSvg(const DataMap& map, const std::string& caption);

// The colour a kind is drawn in, as "#rrggbb".
const char* MapColour(MapKind kind);
