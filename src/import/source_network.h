#pragma once
// A power flow case as the source formats describe it, before it becomes one of our cases.
//
// Both readers (MATPOWER case files and PSS/E raw data) fill this record in the source's own
// units: MW, Mvar and MVA, voltages in per unit, angles in degrees, impedances in per unit on
// the system base. Generators are kept one by one, as the source lists them; the case builder
// merges those of a bus, since a bus of our cases carries one generator.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ohmora::import {

struct TSourceBus {
  std::int64_t Number = 0;
  std::string Name;       // empty when the source has none
  int Type = 1;           // 1 load, 2 generator (voltage held), 3 slack, 4 isolated
  double Pd = 0, Qd = 0;  // constant power load, MW and Mvar
  double Gs = 0, Bs = 0;  // shunt MW and Mvar at 1 pu (Bs > 0 a capacitor)
  std::int64_t Area = 1, Zone = 1;
  double Vm = 1, Va = 0;  // pu, degrees
  double BaseKV = 0;
  long Line = 0;  // where the record stands in the source, for messages
};

// A generator's cost in $/h of its output P in MW.
struct TSourceCost {
  enum class TKind { None, Polynomial, PiecewiseLinear };
  TKind Kind = TKind::None;
  std::vector<double> Coefficients;               // polynomial: c0, c1, c2, ... (ascending powers)
  std::vector<std::pair<double, double>> Points;  // piecewise linear: (MW, $/h) in MW order
  long Line = 0;  // where the cost stands in the source (its generator's line when the same)
};

struct TSourceGen {
  std::int64_t Bus = 0;
  std::string Id;  // the source's identifier, "1" when it has none
  double Pg = 0, Qg = 0;
  double Qmax = 9999, Qmin = -9999;
  double Vg = 1;
  std::int64_t RegulatedBus = 0;  // 0: its own bus
  bool InService = true;
  double Pmax = 9999, Pmin = 0;
  double RampMWPerMinute = 0;  // 0: the source gives none
  // What the source says the unit is, empty where it says nothing: MATPOWER's mpc.genfuel
  // ("coal", "ng", "nuclear", "wind", ...) and mpc.gentype, the two-letter prime mover codes
  // ("ST", "GT", "CC", "HY", "W2", "PV", ...; "DC" for a DC converter end that holds its
  // bus voltage). The case builder gives inertia, ramp rates and control by them.
  std::string Fuel, Type;
  TSourceCost Cost;
  long Line = 0;
};

struct TSourceBranch {
  std::int64_t From = 0, To = 0;
  std::string Circuit;  // the source's circuit identifier; empty when it has none
  double R = 0, X = 0, B = 0;
  double RateA = 0, RateB = 0, RateC = 0;  // MVA; 0 = unlimited
  double Ratio = 0;                        // off-nominal turns ratio at the from end; 0 = a line
  double Shift = 0;                        // degrees
  bool InService = true;
  bool Transformer = false;
  long Line = 0;
};

struct TSourceArea {
  std::int64_t Number = 0;
  std::string Name;
  std::int64_t SlackBus = 0;  // 0 = none given
};

// The AC end of a two-terminal DC line. Its MW is part of its bus's Pd (the rectifier takes
// the line's power, the inverter delivers it less the losses). A converter whose record gives
// its angles draws its reactive power as a load too (the reader adds Q to its bus's Qd); one
// without angles holds its bus voltage by a unit of no MW (type "DC"). The builder turns
// drawing converters into holding ones where the case does not solve with their draw
// (HoldConverterVoltages), and keeps both out of the day's load curve.
struct TSourceConverter {
  std::int64_t Bus = 0;
  double P = 0;       // MW taken from the bus (negative at the inverter)
  double Q = 0;       // Mvar drawn; 0 when it holds the voltage by a unit of its own
  bool Held = false;  // holds its bus voltage
  long Line = 0;
};

struct TSourceNetwork {
  std::string File;    // the source file, for messages
  std::string Format;  // "MATPOWER case" or "PSS/E raw data, revision N"
  std::string Title;   // the source's own name or heading
  double BaseMVA = 100;
  double Frequency = 60;  // Hz, the system's nominal frequency
  std::vector<TSourceBus> Buses;
  std::vector<TSourceGen> Gens;
  std::vector<TSourceBranch> Branches;
  std::vector<TSourceArea> Areas;  // as the source lists them; may be empty
  std::vector<TSourceArea> Zones;  // zone names when the source has them
  std::vector<TSourceConverter> Converters;
  // What the reader could not carry over (devices we have no model for, parts it changed);
  // the import prints them with its summary.
  std::vector<std::string> Notes;
};

// A converter end that holds its bus's voltage: a unit of no MW and unlimited Mvar at the bus,
// unless the bus's own units hold it already. The converter is added to net.Converters.
void HoldConverterVoltage(TSourceNetwork& net, TSourceBus& bus, double p, long line);

// A converter end whose record gives its voltage set point vg and Mvar limits (MATPOWER's
// dcline): where its bus has no units of its own it holds vg within [qmin, qmax] by a unit of
// no MW, as the source models each end by a unit; where the bus's own units hold the voltage,
// or the limits leave no range, it injects its q. The converter is added to net.Converters.
void HoldConverterVoltageWithin(TSourceNetwork& net, TSourceBus& bus, double p, double q,
                                double vg, double qmin, double qmax, long line);

// The notes that say how the converters are modelled (none without converters).
std::vector<std::string> ConverterNotes(const TSourceNetwork& net);

// Every converter that draws its reactive power holds its bus voltage instead, its draw taken
// off its bus's load; the converter notes are rewritten to say why. False (and nothing
// changed) when no converter draws.
bool HoldConverterVoltages(TSourceNetwork& net);

}  // namespace ohmora::import
