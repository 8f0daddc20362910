#pragma once
// MATPOWER case files, version 2: the MATLAB subset such files are written in.
//
// Read: comments (% to the end of the line, %{ ... %} blocks), "..." continuations, the
// "function mpc = name" line, assignments of numbers, strings, matrices (rows separated by ";"
// or new lines, elements by blanks or commas, numbers in every MATLAB form including Inf) and
// cell arrays of strings. The fields used are mpc.baseMVA, mpc.bus, mpc.gen, mpc.branch and the
// optional mpc.gencost (polynomial and piecewise-linear costs), mpc.bus_name and mpc.areas;
// fields for devices our cases cannot hold (mpc.dcline, ...) are named in the notes.
//
// A file that is not such a case, a truncated matrix, a row with too few columns, a value that
// is not a number (NaN among them) or a generator or branch naming a bus that does not exist
// is refused with a TFileError naming the file, the line and the field.

#include <string>

#include "import/source_network.h"

namespace ohmora::import {

// text: the whole file; fileName: how messages name it.
TSourceNetwork ReadMatpowerCase(const std::string& text, const std::string& fileName);

}  // namespace ohmora::import
