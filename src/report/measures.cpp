#include "report/measures.h"

#include "engine/area_time.h"

namespace ohmora::report {

namespace {

bool Is50Hz(double scheduledHz) {
  return std::fabs(scheduledHz - 50) < std::fabs(scheduledHz - 60);
}

}  // namespace

double DefaultEpsilon1(double scheduledHz) {
  return Is50Hz(scheduledHz) ? 0.020 : 0.018;
}

double DefaultEpsilon10(double scheduledHz) {
  // The Eastern Interconnection's pair, 0.0057 Hz beside 0.018 Hz, scaled for 50 Hz.
  return Is50Hz(scheduledHz) ? 0.020 * 0.0057 / 0.018 : 0.0057;
}

double ComplianceFactor1(double aceMW, double deviationHz, double biasMWPerHz) {
  if (!(biasMWPerHz > 0)) return NotAvailable;
  return aceMW * deviationHz / biasMWPerHz;
}

double CPS1Percent(double meanCF1, long minutes, double epsilon1) {
  if (minutes <= 0 || !(epsilon1 > 0) || std::isnan(meanCF1)) return NotAvailable;
  return (2 - meanCF1 / (epsilon1 * epsilon1)) * 100;
}

double L10MW(double epsilon10, double areaBiasMWPerHz, double systemBiasMWPerHz) {
  if (!(areaBiasMWPerHz > 0) || !(systemBiasMWPerHz > 0)) return NotAvailable;
  return 1.65 * epsilon10 * std::sqrt(areaBiasMWPerHz * systemBiasMWPerHz);
}

bool CPS2Complies(double averageACE, double l10) {
  return std::fabs(averageACE) <= l10;
}

double CPS2Percent(long compliant, long periods) {
  if (periods <= 0) return NotAvailable;
  return 100.0 * static_cast<double>(compliant) / static_cast<double>(periods);
}

double SharePercent(double part, double whole) {
  if (!(whole > 0)) return NotAvailable;
  return 100 * part / whole;
}

bool BeyondBand(double deviationHz, double bandHz) {
  return std::fabs(deviationHz) > bandHz;
}

double PercentAbove(double cost, double optimum) {
  if (!(optimum > 0)) return NotAvailable;
  return 100 * (cost - optimum) / optimum;
}

bool Overloaded(double loadingPercent) {
  return loadingPercent > 100;
}

bool OutsideVoltageBand(double voltagePU) {
  return voltagePU < VoltageLow || voltagePU > VoltageHigh;
}

double InadvertentPenalty(double inadvertentMWh) {
  return inadvertentMWh < 0
             ? static_cast<double>(engine::InadvertentPenaltyPerMWh) * -inadvertentMWh
             : 0.0;
}

}  // namespace ohmora::report
