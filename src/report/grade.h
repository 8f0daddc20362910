#pragma once
// Grading a class: every recording of a session replayed on the case, each with a report card,
// and one table of their headline figures with a rank.
//
// A replay is the headless run of the case with the recording as its script (as `ohmora-run
// CASE --script REC --step S` runs it), with the same seed for every recording, so that two
// students meet the same random events. It leaves the case's folder as it found it: the case's
// output file is neither deleted nor written, no injected input is read, no case copy written.
// Replays run side by side, one thread each, every one with its own simulation context.
//
// A recording is refused, with the reason, when it is empty, not a text file, holds no script
// command at all, or does not belong to the case: a line names a bus, generator, branch or area
// the case does not have, or its commands run past the case's end time. The others are graded;
// a session whose step fails ends there as a blackout, as it does on the desktop.
//
// The rank puts first the sessions without a blackout, then those that met both control
// standards (CPS1 at least 100 %, CPS2 at least 90 %) before those that met one, before those
// that met none, and within each the lowest total cost of the home area (generation, net
// purchases, penalties). Equal keys share a rank.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/card.h"
#include "report/card_writer.h"
#include "util/types.h"

namespace ohmora::report {

struct TGradeOptions {
  Extended StepSeconds = 10;
  std::optional<Extended> Until;  // the case's end time when absent
  std::uint64_t Seed = 1;
  unsigned Jobs = 0;  // replays at once; 0: one per core
  // After each replay (from the thread that ran it, one call at a time): done so far, in all.
  std::function<void(std::size_t done, std::size_t total)> Progress;
};

struct TGradeRow {
  std::string Recording;  // as given
  std::string Refused;    // why it was not graded; empty when it was
  TCard Card;
  bool Blackout = false;
  int Rank = 0;  // 1 the best; 0 for a refused recording
};

// The recordings of a folder: its files whose extension is ".scp" (any case), by name.
std::vector<std::string> RecordingsIn(const std::string& folder);

// Why the recording cannot be graded on the case loaded in the context; empty when it can.
std::string RecordingProblem(const engine::TSimContext& caseContext, const std::string& path);

// Replays every recording and ranks them; the rows in the order given. Throws what loading the
// case throws when the case itself cannot be read.
std::vector<TGradeRow> GradeRecordings(const std::string& casePath,
                                       const std::vector<std::string>& recordings,
                                       const TGradeOptions& options);

// Sets the ranks of the graded rows.
void RankRows(std::vector<TGradeRow>& rows);

// The table: one row per recording, best rank first, refused recordings last with their reason.
void WriteGradeTable(std::ostream& out, const std::vector<TGradeRow>& rows, TCardFormat format);

}  // namespace ohmora::report
