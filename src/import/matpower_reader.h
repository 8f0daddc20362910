#pragma once
// MATPOWER case files, version 2: the MATLAB subset such files are written in.
//
// Read: comments (% to the end of the line, %{ ... %} blocks), "..." continuations, the
// "function mpc = name" line, assignments of numbers, strings, matrices (rows separated by ";"
// or new lines, elements by blanks or commas, numbers in every MATLAB form including Inf) and
// cell arrays of strings. The fields used are mpc.baseMVA, mpc.bus, mpc.gen, mpc.branch and the
// optional mpc.gencost (polynomial and piecewise-linear costs), mpc.bus_name, mpc.areas and
// the units' fuels and prime movers mpc.genfuel and mpc.gentype, and mpc.dcline (DC lines kept
// as the fixed MW of their ends); other fields are named in the notes.
//
// A file that is not such a case, a truncated matrix, a row with too few columns, a value that
// is not a number (NaN among them) or a generator or branch naming a bus that does not exist
// is refused with a TFileError naming the file, the line and the field.

#include <cstdint>
#include <string>
#include <vector>

#include "import/source_network.h"

namespace ohmora::import {

// text: the whole file; fileName: how messages name it.
TSourceNetwork ReadMatpowerCase(const std::string& text, const std::string& fileName);

// One row of a MATPOWER change table (chgtab, as apply_changes takes it): label, probability,
// table, row, column, change type, new value; the named constants of idx_ct (CT_TAREALOAD,
// CT_LOAD_ALL_P, CT_REP, ...) stand for their numbers.
struct TChangeRow {
  double Label = 0, Probability = 0;
  std::int64_t Table = 0, Row = 0, Column = 0, Type = 0;
  double Value = 0;
  long Line = 0;
  std::string Where;  // "chgtab row N, " for messages
};

// A function file that assigns a change table to its output ("function chgtab = name", then
// "chgtab = [ ... ];"). Only the rows of area-wide load changes (CT_TAREALOAD) are read in
// full; of the others only their table, since they may name the columns of other tables.
// Refused with a TFileError naming the file, line and field when the file holds no such table,
// a row has fewer than 7 columns or a value of a load row is neither a number nor a constant.
std::vector<TChangeRow> ReadMatpowerChangeTable(const std::string& text,
                                                const std::string& fileName);

}  // namespace ohmora::import
