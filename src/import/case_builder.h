#pragma once
// A simulation case built from a source network: the network sections, the generators' cost and
// limit data, control areas with their tie lines and balanced schedules, the options and the
// area display layout.
//
// The builder solves the initial power flow of what it wrote (reading it back as the case
// reader does) to set every area's scheduled export to the interchange of that solution, so
// that each area starts with no control error. Whatever the network holds that the case cannot
// (names longer than our field, bus numbers beyond our range, devices we have no model for, a
// cost curve we had to fit) is listed in the summary, never dropped silently.

#include <string>
#include <vector>

#include "import/load_profile.h"
#include "import/source_network.h"

namespace ohmora::import {

enum class TAreaGrouping { Areas, Zones, One };

struct TImportOptions {
  bool NoVarLimits = false;  // every Mvar limit widened to the field's widest
  TAreaGrouping Grouping = TAreaGrouping::Areas;
  std::string OnelineName;  // the "MAINONELINE" file name; empty: none named
  // The day's load of every area, written as area load multiplier changes (CHANGES).
  TLoadProfile Profile = NamedLoadProfile(DefaultLoadProfile);
  bool ConstantFrequency = false;  // SYSFREQMODEL 0 instead of the uniform frequency model
};

// A unit whose cost is linear gets an incremental cost rising by this share over its range.
constexpr double RisingCostShare = 0.05;
// The targets of frequency error a case is graded against (CPSEPSILON1 and CPSEPSILON10), fitted
// to its size as the interconnection standards' values are to theirs. The standards set the RMS
// of one-minute frequency error epsilon1 from what each interconnection achieved, and a smaller
// one's frequency moves more: the Eastern Interconnection (some 600 GW of peak load) 0.018 Hz,
// the Western (some 160 GW) 0.0228 Hz, ERCOT (some 75 GW) 0.030 Hz. A quarter power of the load
// fits them within 10 %:
//     epsilon1 = 0.018 Hz x (600,000 MW / load)^(1/4)      (0.020 Hz at 50 Hz)
// and epsilon10 = epsilon1 / sqrt(10), the standards' own pair (0.0057 beside 0.018 Hz: ten
// independent one-minute errors average to one sqrt(10) times smaller). A system at least as
// large as the Eastern Interconnection gets the Eastern's values.
struct TFrequencyTargets {
  double Epsilon1 = 0, Epsilon10 = 0;  // Hz
};
TFrequencyTargets SizedFrequencyTargets(double loadMW, double scheduledHz);
constexpr double EasternLoadMW = 600000;
// Every area's tolerance, the ACE inside which its control rests, is this share of its L10 bound
// on ten-minute mean ACE, L10 = 1.65 epsilon10 sqrt((-10 B)(-10 Bs)) (B its frequency bias, Bs the
// interconnection's, in MW per 0.1 Hz, negative). A deadband lets the ACE rest anywhere inside
// it, and on a load ramp it sits at the band's edge on the side the load pulls it to: its
// ten-minute mean is then about half the band, and a band as wide as L10 fails CPS2 as often as
// it passes. Half keeps the mean a quarter of L10 from zero, leaves room for the load's own
// variation, and lets the frequency move between control actions as an interconnection's does
// (narrower bands held it stiller than any real system, below 0.005 Hz of deviation over a
// morning); the control still does not act at every step.
constexpr double AreaToleranceShareOfL10 = 0.5;
// How far an area's load lies off its day's curve every five minutes: one standard deviation,
// in proportion to the load, for an area of LoadVariationBase MW (more for smaller areas).
constexpr double LoadVariation = 0.005, LoadVariationBase = 25000;
// Buses whose fixed injections (DC line terminals, generators taken as negative loads) are kept
// out of their area's load curve by load factors of their own, at most: each takes a few hundred
// scheduled changes, of which a case holds 100,000.
constexpr int MaxFixedLoadBuses = 50;
// The exercise the options set: 08:00 to 10:00.
constexpr double ExerciseStart = 8 * 3600, ExerciseEnd = 10 * 3600;

struct TImportedCase {
  std::string Text;  // the whole ".omc" file
  // The script beside it (".scp"): the firm transactions that keep every area's scheduled
  // export at its initial interchange for the whole day (the schedule the case file gives
  // holds only until the first step). Empty when nothing is to be traded.
  std::string Script;
  std::vector<std::string> Summary;  // what was kept, changed or left out, one line each
  int BusCount = 0, GenCount = 0, BranchCount = 0, AreaCount = 0, TieCount = 0;
  int HomeArea = 0;              // its number
  double LargestCostMisfit = 0;  // $/h, of the fitted cost curves
  int RisingCostUnits = 0;       // linear costs given a rising term
  double LargestRisingCostMisfit = 0;  // $/h, the most a rising term moves a unit's cost
  bool Solved = false;           // the initial power flow converged
};

// caseName: the title written on the first line (control characters become blanks). Nothing
// is written to disk: the builder reads back and solves what it wrote in memory. Throws
// TOhmoraError when the network cannot become a case (too many buses or generators, no slack
// bus) and when the case as written does not read back (naming the source line it was made
// from); TFileError naming the source record when a value the builder derives from it is beyond
// what a case holds (a rating raised for the initial loading, a fitted cost curve).
TImportedCase BuildCase(const TSourceNetwork& net, const TImportOptions& options,
                        const std::string& caseName);

// The convex cubic a + bP + cP^2 + dP^3 ($/h, P in MW) fitted to a cost curve over
// [pMin, pMax]; misfit: the largest distance at the curve's own points or samples ($/h).
struct TCubicCost {
  double A = 0, B = 0, C = 0, D = 0;
  double Misfit = 0;
  double operator()(double p) const { return A + p * (B + p * (C + p * D)); }
  double Incremental(double p) const { return B + p * (2 * C + 3 * D * p); }
};
TCubicCost FitCost(const TSourceCost& cost, double pMin, double pMax);

}  // namespace ohmora::import
