#pragma once
// PSS/E power flow raw data.
//
// Revisions 29 to 33 are read (buses, loads, fixed shunts, generators, non-transformer
// branches, two- and three-winding transformers, areas, zones, switched shunts at their present
// susceptance), and the older edition whose bus records carry the load, in which our own
// "WRCASE" "PTI" copies are written. The revision is the header's REV field, else the
// "PSS/E-nn" of its comment; a header with neither is the older edition. A caller may force one.
//
// A three-winding transformer becomes three two-winding transformers meeting at a new star bus
// (noted). Devices our cases cannot hold (DC lines, FACTS devices, ...) are counted in the
// notes. A file that is not raw data, a revision not read, a record with too few fields, a
// value that is not a number or a reference to a bus that does not exist is refused with a
// TFileError naming the file, the line and the field.

#include <string>

#include "import/source_network.h"

namespace ohmora::import {

// Revision given to the older edition (bus records with the load).
constexpr int RawLegacyRevision = 23;

bool RawRevisionRead(int revision);

// revision: 0 = from the header.
TSourceNetwork ReadRawCase(const std::string& text, const std::string& fileName, int revision = 0);

}  // namespace ohmora::import
