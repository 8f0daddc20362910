#pragma once
// The measures of the session report card, one function each, with its formula, its units and
// where it comes from. The card (report/card.h) gathers their inputs over the steps of a run;
// these functions only compute, so each can be checked by hand on a table.
//
// Conventions. ACE is the area control error of the engine (positive: the area sends out more
// than it has sold), in MW. The frequency bias beta of an area is its governors' response,
// sum 1 / regulation gain over its units on line, in MW/Hz (positive). The interconnection
// standards write the bias B in MW/0.1 Hz with a negative sign, so -10 B = beta and their
// ACE = (NIa - NIs) - 10 B (Fa - Fs) is ours. Frequency deviations are f - f0, in Hz.
//
// A figure that cannot be formed (no minute counted yet, a bias of 0) is NaN; the card writes it
// as "n/a".

#include <cmath>
#include <limits>

#include "util/types.h"

namespace ohmora::report {

inline constexpr double NotAvailable = std::numeric_limits<double>::quiet_NaN();

// --- Control performance -------------------------------------------------------------------------

// epsilon1 and epsilon10: the targets of frequency error (root mean square of the one-minute and
// of the ten-minute average deviations) that the interconnection standards set, in Hz. Defaults:
// the Eastern Interconnection's 0.018 Hz and 0.0057 Hz for a 60 Hz system; 0.020 Hz for a 50 Hz
// system and epsilon10 in the same proportion to it (0.0063 Hz). A scheduled frequency nearer 50
// than 60 Hz counts as 50 Hz. The case's OPTIONS may set either ("CPSEPSILON1",
// "CPSEPSILON10"); a value not above 0 keeps the default.
double DefaultEpsilon1(double scheduledHz);
double DefaultEpsilon10(double scheduledHz);

// One clock-minute's compliance factor of CPS1 (NERC BAL-001, Real Power Balancing Control
// Performance, Requirement 1):
//     CF1 = ACE_minute / (-10 B) x df_minute = ACE_minute x df_minute / beta        (Hz^2)
// with ACE_minute (MW) and df_minute (Hz) the area's average ACE and the average frequency
// deviation over the clock-minute. Positive when the area's error pushes the frequency further
// the way it already strays. NaN when beta is not above 0.
double ComplianceFactor1(double aceMW, double deviationHz, double biasMWPerHz);

// CPS1 (BAL-001 R1) from the mean of the one-minute factors over the period:
//     CF = mean(CF1) / epsilon1^2,    CPS1 = (2 - CF) x 100 %
// 200 % when ACE or the frequency error is 0 throughout (so always with constant frequency),
// above 200 % when the area's error has helped the frequency back; the standard asks for at
// least 100 %. NaN without minutes or with epsilon1 not above 0.
double CPS1Percent(double meanCF1, long minutes, double epsilon1);

// L10 of the former CPS2 (NERC Operating Policy 1, Control Performance Standard 2, in force
// until BAL-001 replaced it): the bound on an area's ten-minute average ACE,
//     L10 = 1.65 epsilon10 sqrt((-10 B_i)(-10 B_s)) = 1.65 epsilon10 sqrt(beta_i beta_s)   (MW)
// with beta_s the sum of every area's bias. NaN when either bias is not above 0.
double L10MW(double epsilon10, double areaBiasMWPerHz, double systemBiasMWPerHz);

// A ten-minute clock period (:00-:10, :10-:20, ...) complies when |average ACE| <= L10.
bool CPS2Complies(double averageACE, double l10);

// CPS2 = compliant periods / periods counted x 100 % (the former policy asked for 90 %). NaN
// without a period.
double CPS2Percent(long compliant, long periods);

// The share of the session, in %, that a duration is: 100 x part / whole (NaN for no session).
// Used for the minutes with |ACE| beyond the area's tolerance (the engine's own interchange
// tolerance, at least 0.5 MW; within it the area's control does not act).
double SharePercent(double part, double whole);

// --- Frequency -----------------------------------------------------------------------------------

// The frequency strays beyond a band when |f - f0| > band (Hz): the card counts the minutes
// beyond 0.05 Hz and beyond 0.1 Hz.
bool BeyondBand(double deviationHz, double bandHz);

// The nadir after a generator trip: the lowest frequency from the step that first misses the
// unit until the next trip or NadirWindow seconds later, whichever comes first (Hz), in the
// manner of the point C of NERC BAL-003 (Frequency Response), which the card's steps of seconds
// cannot resolve within the first seconds; the deviation f0 - nadir is what the trip cost the
// system's frequency.
inline constexpr double NadirWindowSeconds = 600;

// --- Economics -----------------------------------------------------------------------------------

// How much dearer the session's generation was than the economic optimum of the same steps, %:
//     100 x (cost - optimum) / optimum
// (dispatch/economic_optimum.h). NaN when the optimum is not above 0.
double PercentAbove(double cost, double optimum);

// --- Security ------------------------------------------------------------------------------------

// A branch is overloaded when its MVA at the from end exceeds its rating (above 100 %), the
// loading the line heating of the engine accumulates; a branch without a rating never is.
bool Overloaded(double loadingPercent);

// A live bus strays from its band outside [0.95, 1.05] pu, the normal operating band of ANSI
// C84.1 (Range A) that transmission operators carry over to their buses.
inline constexpr double VoltageLow = 0.95, VoltageHigh = 1.05;
bool OutsideVoltageBand(double voltagePU);

// --- Conduct -------------------------------------------------------------------------------------

// The inadvertent penalty: an area that ends the session having received energy it did not buy
// (negative inadvertent energy, MWh) pays 200 $/MWh of it; one that gave energy away pays
// nothing. The engine charges it at the end time; before that the card shows it as due.
double InadvertentPenalty(double inadvertentMWh);

}  // namespace ohmora::report
