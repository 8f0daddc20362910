#pragma once
// Copies of the running case in two power flow data formats, written on a script's request.
//
// The network data format is the one the case reader reads: a bus, a branch, an interchange and a
// tie-line section, each closed by a terminator record, then "END OF DATA". The PTI format is the
// raw data of the PSS/E program in the edition whose bus records carry the load: every record on
// one line, fields right-aligned in fixed widths.
//
// Both write the present state: the present loads (not the scheduled ones), each generator's
// present MW output, the present voltages, angles in degrees, every MW, Mvar and MVA times 100.
// A value too wide for its field is never run together with the field before it: a blank is put
// between them, so the file still reads back.

#include <string>

#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::engine {

// The network in the case reader's format; it reads back as the same buses, branches (with their
// in-service state), areas and tie lines.
std::string IEEECaseText(const model::PowerSystem& system, const model::TSimSettings& settings);
std::string PTICaseText(const model::PowerSystem& system, const model::TSimSettings& settings);

}  // namespace ohmora::engine
