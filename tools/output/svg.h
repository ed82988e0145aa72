// SPDX-License-Identifier: MIT
// svg.h - the table's layout drawn as an SVG picture: the slot array as a
// strip with its longest runs and the homes of its largest shared-hash
// groups marked, the probe-length histograms beside an ideal hash's, and
// the largest shared-hash groups.  The strip has TableReport::kStripCells
// cells at most, whatever the table's size, so the picture stays small.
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
