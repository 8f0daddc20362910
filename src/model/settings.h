#pragma once
// The simulation settings: one set for the running simulation, set to their defaults when a case
// is read with options, overridden by the OPTIONS section and changed by the options dialog.
// Kept in the simulation context, never in a global.

#include <string>

#include "util/types.h"

namespace ohmora::model {

// The clock's range, s: beyond it an extended real keeps too few bits below the second for a
// step to move the clock (64 bits of mantissa resolve about 1E-4 s at 1E15 s).
constexpr Extended MaxClockSeconds = 1e15L;

// The longest simulated step by default, s: the dispatch, the governors and the frequency model
// give the same answers at every step up to about this length (see the manual's page on how a
// run moves).
constexpr Extended DefaultMaxTimeStep = 10;

struct TSimSettings {
  Extended StartTime = 0;          // "STARTTIME", s
  Extended EndTime = 86399;        // "ENDTIME", s
  Single SimTimeSpeedup = 60;      // "SIMTIMESPEEDUP", simulated s per wall-clock s
  int HomeAreaNumber = 1;          // "HOMEAREA"
  int HomeArea = 1;                // its index; changes only if the number names an area
  bool EnforceGenMWRampLimits = false;  // "ENFORCEGENMWRAMPLIMITS"
  Single PowerBlock = 0.5F;        // "POWERBLOCK", pu (MW / 100)
  bool CheckHeating = true;        // "CHECKHEATING"
  bool ShowClock = true;           // "SHOWCLOCK"
  bool AutoStart = false;          // "AUTOSTART"
  Single TransRampTime = 600;      // "TRANSRAMPTIME", s
  Single MandatoryRefreshDelay = 900;  // "MANDATORYREFRESHDELAY", simulated s
  // "MAXTIMESTEP", s: the longest step the simulation takes; a longer step that the wall clock,
  // a fixed step or the runner asks for is taken as several equal steps of at most this length.
  Extended MaxTimeStep = DefaultMaxTimeStep;
  Single LoadGenMaxMW = 10;        // "LOADGENMAXMW", pu; stored, nothing reads it
  int DisplayDetail = 0;           // "DISPLAYDETAIL": 0 complete, 1 moderate, 2 minimal
  bool VoltageInPU = true;         // "VOLTAGEINPU"
  int ShowAnimatedFlows = 0;       // "SHOWANIMATEDFLOWS": 1 = animated
  int SysFreqModel = 0;            // "SYSFREQMODEL": 0 constant, 1 uniform
  Extended SchedSysFreq = 60;      // "SCHEDSYSFREQ", Hz
  std::string MainOneline;         // "MAINONELINE"; default: the case name with ".omd"
  // The session report's targets of frequency error, Hz; not above 0 = the standard's default
  // for the scheduled frequency (report/measures.h).
  Single CpsEpsilon1 = 0;   // "CPSEPSILON1"
  Single CpsEpsilon10 = 0;  // "CPSEPSILON10"

  Extended TimeStep = 0;
  int DisplayMode = 10;            // 10 + 2 detail + (1 when in per unit); 10 until OPTIONS
  int PieChartStyle = 0;
  Extended Frequency = 60;         // present system frequency, Hz

  // Recomputed at the end of an OPTIONS section.
  int ComputeDisplayMode() const { return 10 + 2 * DisplayDetail + (VoltageInPU ? 1 : 0); }
};

}  // namespace ohmora::model
