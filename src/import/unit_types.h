#pragma once
// Typical dynamics of generating units by type, for imported cases whose source names the fuel
// or the prime mover of its units (MATPOWER's mpc.genfuel and mpc.gentype).
//
// The inertia constant H is the rotor's kinetic energy at rated speed over the unit's rating
// (s); a case holds each unit's share of the system's stored energy on its 100 MVA base, so a
// unit of rating S MVA is written with H x S / 100, S taken as its P max. The damping stands
// for the frequency sensitivity of the load the unit serves, 1 pu of power per pu of speed on
// its rating, written as D x S / 100 / f0 per Hz. Ramp rates, where the source gives none, are a
// share of P max per minute. Units connected through power electronics (wind, solar, storage,
// DC converter ends) give no inertia and are held at their output: they follow neither AGC nor
// economic dispatch. The figures and their sources are tabled in docs/programs.md.

#include <string>

namespace ohmora::import {

enum class TUnitKind {
  Unknown,       // the source says nothing we know: the documented defaults
  Nuclear,       // steam turbine of a nuclear plant (4-pole machine)
  Steam,         // coal, oil, gas, biomass, geothermal steam turbines (2-pole)
  CombinedCycle, // combined cycle gas and steam turbines
  GasTurbine,    // open cycle gas turbines, jet engines, internal combustion engines
  Hydro,         // hydraulic turbines, pumped storage
  Wind,
  Solar,
  Storage,       // batteries, flywheels, other storage
  Condenser,     // synchronous condensers: inertia, no MW
  Converter,     // the end of a DC line holding its bus voltage
};

struct TUnitType {
  TUnitKind Kind;
  const char* Name;        // as the summary counts units ("25 steam", "6 wind", ...)
  double Inertia;          // H, s on the unit's rating
  double Damping;          // pu of power per pu of speed on the unit's rating
  double RampShare;        // of P max per minute, where the source gives no ramp rate
  bool HeldAtItsOutput;    // no AGC, no dispatch
};

// The type a unit's fuel and prime mover code make it (case does not matter): the prime mover
// decides where it is known ("ST" with fuel "nuclear" is nuclear, "GT" whatever its fuel is a
// gas turbine), else the fuel.
TUnitKind UnitKindOf(const std::string& fuel, const std::string& primeMover);
const TUnitType& UnitTypeOf(TUnitKind kind);

}  // namespace ohmora::import
