#include "import/source_network.h"

#include <algorithm>
#include <cstdio>

namespace ohmora::import {
namespace {

TSourceBus* FindBus(TSourceNetwork& net, std::int64_t number) {
  for (TSourceBus& b : net.Buses)
    if (b.Number == number) return &b;
  return nullptr;
}

const char* const DrawNote =
    " DC converters draw their reactive power P tan(phi) as a load, phi from the firing or "
    "extinction angle and the commutation overlap of their records";
const char* const HoldNote =
    " DC converters without firing or extinction angles hold their bus voltage by a unit of no "
    "MW and unlimited Mvar, as the source tools model them";

}  // namespace

void HoldConverterVoltage(TSourceNetwork& net, TSourceBus& bus, double p, long line) {
  net.Converters.push_back({bus.Number, p, 0, true, line});
  if (bus.Type != 1) return;  // its own units hold the voltage already
  TSourceGen& g = net.Gens.emplace_back();
  g.Bus = bus.Number;
  g.Id = g.Type = "DC";
  g.Vg = bus.Vm;
  g.Pmax = g.Pmin = 0;
  g.Line = line;
  bus.Type = 2;
}

void HoldConverterVoltageWithin(TSourceNetwork& net, TSourceBus& bus, double p, double q,
                                double vg, double qmin, double qmax, long line) {
  if (qmin > qmax) std::swap(qmin, qmax);
  if (bus.Type != 1 || !(qmax > qmin)) {
    bus.Qd -= q;
    // Its own units hold the voltage; without a range the end is a fixed injection.
    net.Converters.push_back({bus.Number, p, -q, bus.Type != 1, line});
    return;
  }
  net.Converters.push_back({bus.Number, p, 0, true, line});
  TSourceGen& g = net.Gens.emplace_back();
  g.Bus = bus.Number;
  g.Id = g.Type = "DC";
  g.Vg = vg > 0 ? vg : bus.Vm;
  g.Qg = std::clamp(q, qmin, qmax);
  g.Qmin = qmin;
  g.Qmax = qmax;
  g.Pmax = g.Pmin = 0;
  g.Line = line;
  bus.Type = 2;
}

std::vector<std::string> ConverterNotes(const TSourceNetwork& net) {
  const auto held = std::count_if(net.Converters.begin(), net.Converters.end(),
                                  [](const TSourceConverter& c) { return c.Held; });
  const auto drawing = static_cast<long>(net.Converters.size()) - held;
  std::vector<std::string> notes;
  if (drawing > 0) notes.push_back(std::to_string(drawing) + DrawNote);
  if (held > 0) notes.push_back(std::to_string(held) + HoldNote);
  return notes;
}

bool HoldConverterVoltages(TSourceNetwork& net) {
  const std::vector<std::string> before = ConverterNotes(net);
  std::vector<TSourceConverter> drawing;
  double draw = 0;
  for (const TSourceConverter& c : net.Converters)
    if (!c.Held) {
      drawing.push_back(c);
      draw += c.Q;
    }
  if (drawing.empty()) return false;
  std::erase_if(net.Converters, [](const TSourceConverter& c) { return !c.Held; });
  for (const TSourceConverter& c : drawing) {
    TSourceBus* bus = FindBus(net, c.Bus);
    if (bus == nullptr) continue;  // the reader records converters at buses it has
    bus->Qd -= c.Q;
    HoldConverterVoltage(net, *bus, c.P, c.Line);
  }
  std::erase_if(net.Notes, [&](const std::string& n) {
    return std::find(before.begin(), before.end(), n) != before.end();
  });
  char mvar[32];
  std::snprintf(mvar, sizeof mvar, "%.0f", draw);
  // The source tools turn a converter's transformer taps to keep its angle, and so its draw,
  // within what the network can give; our cases hold those taps, and the draw the records give
  // may be more than the network can carry at a fixed tap.
  net.Notes.push_back(std::to_string(drawing.size()) +
                      " DC converters hold their bus voltage by a unit of no MW and unlimited "
                      "Mvar: drawing their reactive power (" +
                      mvar +
                      " Mvar in all) the initial power flow does not solve, since our cases do "
                      "not turn their transformers' taps as the source tool does");
  const std::size_t heldFromStart = net.Converters.size() - drawing.size();
  if (heldFromStart > 0) net.Notes.push_back(std::to_string(heldFromStart) + HoldNote);
  return true;
}

}  // namespace ohmora::import
