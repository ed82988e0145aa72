// SPDX-License-Identifier: MIT
// svg.h - the table's layout drawn as an SVG picture, 800 pixels wide: the
// slot array as a strip with slot numbers, its longest runs numbered and
// the homes of its largest shared-hash groups marked, crowded low slots
// magnified; the probe-length histograms beside an ideal hash's; the
// shared-hash groups as their share of the keys, their sizes beside a
// random hash's and the largest with their keys.  The strip has
// TableReport::kStripCells cells at most, whatever the table's size, so the
// picture stays small; every label lies inside the 800 pixels.
#ifndef ZEL_TOOLS_SVG_H
#define ZEL_TOOLS_SVG_H

#include <string>

#include "table/table_analysis.h"

// Text made safe for XML character data and attribute values: the five
// markup characters as entities, and U+FFFE and U+FFFF, which XML does not
// allow, as \xNN escapes.  `text` comes from printable() (text/escape.h), which
// leaves no control character.  Throws std::bad_alloc.
std::string xmlText(const std::string &text);

// The picture, a complete SVG document.  Throws std::bad_alloc.
std::string svgPicture(const TableReport &report);

#endif
