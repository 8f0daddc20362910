#pragma once
// Output that scripts ask for, written at the end of every step (not while paused).
//
// Quantity requests ("WRAREA", "WRBUS", "WRCAP", "WRGEN", "WRLOAD", "WRBRANCH",
// "WRTRANSFORMER") append one line each to the case's output file (the case name with ".out"),
// in the recorder's line format under the plain object word and with the request's own time, so
// the output reads like a script:
//
//     "  0  08:00:00 BUS      5 VOLTPU 1.0123"
//
// Values are measured from the solved state of the step; per unit becomes MW, Mvar or MVA
// (x 100), a branch current becomes amperes: I = |S| / V pu x 100 MVA x 1000 / (sqrt 3 x kV).
// "WRCASE" writes the whole case to a file of its own ("IEEE", "PTI") or the power flow list
// header ("PFLIST"). "POUT" requests are never served: they keep the output file being opened
// and closed at every step.
//
// The output file is deleted when a case is loaded, then opened for appending and closed within
// each step that has a due request, so another program can read it between steps. A request that
// cannot be served now (the output file or the "WRCASE" file cannot be opened) stays and is tried
// at the next step; the failure is said once (NoticeOnce). The output file and "WRCASE" files
// are written only inside the case's folder and never over the case's own files
// (engine/case_files.h).

#include <string>

#include "engine/context.h"

namespace ohmora::engine {

std::string OutputFileName(const std::string& casePath);
// Deletes the case's output file when it exists (the case load), unless it is one of the case's
// own files (a case named "a.out" is its own output file) or is not a plain file in the case's
// folder: then nothing is deleted and the reason is returned (empty otherwise).
std::string DeleteOutputFile(const std::string& casePath, const std::string& mainOneline = {});

// What the writer remembers between steps.
struct TOutputState {
  bool OpenFailureReported = false;
};

// Serves every due request of the case's script list.
void WriteOutput(TSimContext& context, TOutputState& state);

class TCaseOutputWriter : public TOutputWriter {
 public:
  void WriteDue(TSimContext& context) override { WriteOutput(context, State); }

 private:
  TOutputState State;
};

}  // namespace ohmora::engine
