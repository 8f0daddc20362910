#include "import/unit_types.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ohmora::import {
namespace {

// Inertia: Kundur, Power System Stability and Control (1994), table 3.2: thermal units 2.5-6 s
// with 2-pole machines (3600 rpm), 4-10 s with 4-pole ones (1800 rpm, as nuclear units run),
// hydraulic units 2-4 s. Ramp rates of thermal units: Agora Energiewende, Flexibility in
// thermal power plants (2017): hard coal 1.5 % of rated power per minute as commonly built
// (4 state of the art), combined cycle 2 (4), open cycle gas turbines 8 (12); nuclear load
// following 2 %/min as French reactors do it (OECD NEA, Technical and economic aspects of load
// following with nuclear power plants, 2011). Hydro ramps are ours: units go from standstill
// to full output within a few minutes.
constexpr std::array<TUnitType, 11> Types = {{
    {TUnitKind::Unknown, "of no stated type", 5.0, 1.0, 0.10, false},
    {TUnitKind::Nuclear, "nuclear", 6.0, 1.0, 0.02, false},
    {TUnitKind::Steam, "steam (coal, oil, gas, biomass, geothermal)", 4.0, 1.0, 0.02, false},
    {TUnitKind::CombinedCycle, "combined cycle", 5.0, 1.0, 0.04, false},
    {TUnitKind::GasTurbine, "gas turbine or engine", 5.0, 1.0, 0.10, false},
    {TUnitKind::Hydro, "hydro", 3.0, 1.0, 0.50, false},
    {TUnitKind::Wind, "wind", 0.0, 0.0, 0.0, true},
    {TUnitKind::Solar, "solar", 0.0, 0.0, 0.0, true},
    {TUnitKind::Storage, "storage", 0.0, 0.0, 0.0, true},
    {TUnitKind::Condenser, "synchronous condenser", 1.5, 1.0, 0.0, true},
    {TUnitKind::Converter, "DC converter end", 0.0, 0.0, 0.0, true},
}};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool OneOf(const std::string& s, std::initializer_list<const char*> codes) {
  return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return s == c; });
}

}  // namespace

TUnitKind UnitKindOf(const std::string& fuelText, const std::string& moverText) {
  const std::string fuel = Upper(fuelText), mover = Upper(moverText);
  // The prime mover codes of EIA form 860 and the additions MATPOWER's gentypes() lists.
  if (OneOf(mover, {"NB", "NG", "NH", "NP"})) return TUnitKind::Nuclear;
  if (OneOf(mover, {"ST", "BT", "CP"}))
    return fuel == "NUCLEAR" ? TUnitKind::Nuclear : TUnitKind::Steam;
  if (OneOf(mover, {"CA", "CT", "CS", "CC"})) return TUnitKind::CombinedCycle;
  if (OneOf(mover, {"GT", "JE", "IC", "IT", "CE"})) return TUnitKind::GasTurbine;
  if (OneOf(mover, {"HY", "PS", "HA", "HB", "HK"})) return TUnitKind::Hydro;
  if (OneOf(mover, {"WT", "WS", "W1", "W2", "W3", "W4"})) return TUnitKind::Wind;
  if (mover == "PV") return TUnitKind::Solar;
  if (OneOf(mover, {"BA", "ES", "FW", "FC"})) return TUnitKind::Storage;
  if (mover == "SC") return TUnitKind::Condenser;
  if (OneOf(mover, {"DC", "SV"})) return TUnitKind::Converter;
  // Prime mover unknown (or "OT", "UN", "MP", "DL"): the fuel.
  if (fuel == "NUCLEAR") return TUnitKind::Nuclear;
  if (OneOf(fuel, {"COAL", "BIOMASS", "WOOD", "REFUSE", "WASTEHEAT", "GEOTHERMAL", "RFO", "OIL"}))
    return TUnitKind::Steam;
  if (fuel == "NG") return TUnitKind::CombinedCycle;  // most gas-fired capacity
  if (OneOf(fuel, {"DFO", "JETFUEL", "KEROSENE"})) return TUnitKind::GasTurbine;
  if (OneOf(fuel, {"HYDRO", "HYDROPS"})) return TUnitKind::Hydro;
  if (fuel == "WIND") return TUnitKind::Wind;
  if (fuel == "SOLAR") return TUnitKind::Solar;
  if (fuel == "ESS") return TUnitKind::Storage;
  if (fuel == "SYNCGEN") return TUnitKind::Condenser;
  return TUnitKind::Unknown;
}

const TUnitType& UnitTypeOf(TUnitKind kind) {
  for (const TUnitType& t : Types)
    if (t.Kind == kind) return t;
  return Types[0];
}

}  // namespace ohmora::import
