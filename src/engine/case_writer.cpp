#include "engine/case_writer.h"

#include <cmath>
#include <numbers>

#include "cost/cost_model.h"
#include "model/ltc.h"
#include "util/format.h"

namespace ohmora::engine {

using model::PowerSystem;
using model::TSimSettings;

namespace {

constexpr Extended DegreesPerRadian = 180.0L / std::numbers::pi_v<Extended>;

// One record line of fixed-width fields.
class TRecord {
 public:
  // Text written as it stands.
  TRecord& Text(std::string_view s) {
    Line += s;
    return *this;
  }
  // A number right-aligned in its width; one that fills its width still gets a blank before it
  // when it would otherwise touch the previous field.
  TRecord& Num(const std::string& s) {
    if (!Line.empty() && !s.empty() && s.front() != ' ' && Line.back() != ' ') Line += ' ';
    Line += s;
    return *this;
  }
  TRecord& Real(Extended v, int width, int decimals) {
    return Num(util::FormatReal(v, width, decimals));
  }
  TRecord& Int(long v, int width) {
    return Num(util::FormatInt(static_cast<std::int32_t>(v), width));
  }
  std::string Take() { return std::move(Line) + "\n"; }

 private:
  std::string Line;
};

// Blank-padded or cut to n characters (names are 8 characters in the records).
std::string Fixed(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

std::string RightAligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

Extended Hundred(Single v) {
  return static_cast<Extended>(v) * 100;
}

Single CapacitorBOn(const model::BusRec& bus) {
  return bus.CapacitorOn ? bus.CapacitorB : 0;
}

std::int32_t BusNumber(const PowerSystem& system, int busIndex) {
  return busIndex >= 1 && busIndex <= system.BusCount() ? system.Bus(busIndex).Number : 0;
}

std::string IEEEBus(const PowerSystem& system, const TSimSettings& settings, int i) {
  const model::BusRec& bus = system.Bus(i);
  TRecord r;
  r.Int(bus.Number, 5).Text(" ").Text(RightAligned(Fixed(bus.Name, 8), 9)).Text(" 100 ");
  r.Int(bus.AreaNumber, 2).Text(" 1 ").Int(bus.Type, 1).Text("  ");
  r.Real(bus.Voltage, 7, 5).Text(" ").Real(bus.Angle * DegreesPerRadian, 9, 5).Text(" ");
  r.Real(Hundred(bus.LoadP), 6, 1).Text(" ").Real(Hundred(bus.LoadQ), 6, 1).Text("  ");
  if (!bus.Gens.empty()) {
    Extended p = 0, q = 0, qMax = 0, qMin = 0;
    Single setpoint = 0;
    bool anyInService = false;
    for (std::int32_t g : bus.Gens) {
      const model::GenRec& gen = system.Gen(g);
      if (!gen.InService) continue;
      p += dispatch::MWOutput(gen, settings);
      q += gen.Q;
      qMax += gen.QMax;
      qMin += gen.QMin;
      setpoint = gen.VoltageSetpoint;
      anyInService = true;
    }
    // Out of service throughout, the bus still regulates when it reads back (the format keeps
    // no generator status): at its generator's own setpoint, not at a voltage of 0.
    if (!anyInService) setpoint = system.Gen(bus.Gens.back()).VoltageSetpoint;
    r.Real(p * 100, 6, 1).Text(" ").Real(q * 100, 6, 1).Text("  ").Real(bus.BaseKV, 4, 0);
    r.Text(" ").Real(setpoint, 5, 3).Text(" ").Real(qMax * 100, 7, 1).Text(" ");
    r.Real(qMin * 100, 7, 1).Text(" ");
  } else {
    r.Text("   0.0    0.0  ").Real(bus.BaseKV, 4, 0).Text(" 0.000     0.0     0.0 ");
  }
  r.Real(bus.ShuntG, 6, 3).Text(" ").Real(CapacitorBOn(bus), 6, 3);
  return r.Take();
}

std::string IEEEBranch(const PowerSystem& system, const model::TTRLine& line) {
  const model::LTCRec* control = line.Control;
  int type = line.Type;
  if (control && control->ControlOn == 0) type = -std::abs(type);
  // An open branch reads back open: the reader takes a negative circuit as out of service.
  const int circuit = line.InService ? line.Circuit : -static_cast<int>(line.Circuit);
  TRecord r;
  r.Int(line.FromNumber, 5).Text(" ").Int(line.ToNumber, 5).Text(" 1 1 ").Int(circuit, 2);
  r.Text(" ").Int(type, 2).Text(" ").Real(line.R, 7, 5).Text(" ").Real(line.X, 7, 5);
  r.Text(" ").Real(line.B, 6, 4).Text(" ");
  r.Real(Hundred(line.Rating1), 8, 1).Real(Hundred(line.Rating2), 8, 1);
  r.Real(Hundred(line.Rating3), 8, 1);
  if (!control) {
    r.Text("   0 0 ").Real(line.TapRatio, 6, 4).Text(" ").Real(line.PhaseShift, 5, 1);
    r.Text(" 0 0  0.0    0.0    0.0    1");
  } else if (std::abs(line.Type) == 4) {
    // A phase shifter's band is MW / 100 in the record.
    r.Int(BusNumber(system, control->RegBus), 5).Text(" 0 ").Real(line.TapRatio, 6, 4);
    r.Text(" ").Real(line.PhaseShift, 5, 1).Text(" ").Real(control->Minimum, 5, 2);
    r.Text(" ").Real(control->Maximum, 5, 2).Text(" ").Real(control->Step, 7, 5).Text(" ");
    r.Real(Hundred(control->BandLow), 6, 4).Text(" ").Real(Hundred(control->BandHigh), 6, 1);
    r.Text(" 1");
  } else {
    r.Int(BusNumber(system, control->RegBus), 5).Text(" 0 ").Real(line.TapRatio, 6, 4);
    r.Text(" ").Real(line.PhaseShift, 5, 1).Text(" ").Real(control->Minimum, 5, 3);
    r.Text(" ").Real(control->Maximum, 5, 3).Text(" ").Real(control->Step, 7, 5).Text(" ");
    r.Real(control->BandLow, 6, 4).Text(" ").Real(control->BandHigh, 6, 4).Text(" 1");
  }
  return r.Take();
}

std::string IEEEArea(const PowerSystem& system, const model::AreaRec& area) {
  TRecord r;
  r.Int(area.Number, 3);
  if (area.SlackBus != 0) {
    const int slack = area.SlackBusAsRead;
    const bool known = slack >= 1 && slack <= system.BusCount();
    // The reader skips a 12-character field after the slack bus: two blanks, the 8-character
    // name and two of the three blanks that follow.
    r.Text(" ").Int(known ? system.Bus(slack).Number : 0, 5).Text("  ");
    r.Text(Fixed(known ? system.Bus(slack).Name : std::string(), 8)).Text("   ");
    r.Real(Hundred(area.ScheduledExport), 7, 1);
  } else {
    r.Text("    0").Text(" No Name     ").Real(Hundred(area.ScheduledExport), 8, 1);
  }
  r.Text(" ").Real(Hundred(area.Tolerance), 6, 2).Text(" ").Text(RightAligned(area.Name, 8));
  return r.Take();
}

std::string IEEETies(const PowerSystem& system) {
  std::string text;
  for (int i = 1; i <= system.AreaCount(); ++i) {
    for (const model::TieRec& tie : system.Area(i).Ties) {
      const model::TTRLine* line = tie.Branch;
      if (!line || line->FromBus < 1 || line->ToBus < 1 || line->FromBus > system.BusCount() ||
          line->ToBus > system.BusCount())
        continue;
      const model::BusRec& from = system.Bus(line->FromBus);
      const model::BusRec& to = system.Bus(line->ToBus);
      // Each tie stands in the lists of both its areas; it is written from the one that comes
      // first in the table. Comparing table positions (not area numbers with positions) writes
      // it once however the areas are numbered.
      if (from.AreaIndex <= i && to.AreaIndex <= i) continue;
      const bool meteredFrom = tie.MeteredBus == line->FromBus;
      const model::BusRec& metered = meteredFrom ? from : to;
      const model::BusRec& other = meteredFrom ? to : from;
      TRecord r;
      r.Int(metered.Number, 6).Int(metered.AreaNumber, 4).Int(other.Number, 6);
      r.Int(other.AreaNumber, 4).Int(line->Circuit, 4);
      text += r.Take();
    }
  }
  return text;
}

std::string PTIBus(const model::BusRec& bus) {
  TRecord r;
  r.Int(bus.Number, 5).Int(bus.Type == 0 ? 1 : bus.Type, 2);
  r.Real(Hundred(bus.LoadP), 9, 2).Real(Hundred(bus.LoadQ), 9, 2);
  r.Real(Hundred(bus.ShuntG), 9, 2).Real(Hundred(CapacitorBOn(bus)), 9, 2);
  r.Int(bus.AreaNumber, 4).Real(bus.Voltage, 8, 5).Real(bus.Angle * DegreesPerRadian, 10, 4);
  r.Text(" '").Text(bus.Name.substr(0, 8)).Text("'").Real(bus.BaseKV, 7, 2);
  // The network reader keeps no loss zone.
  r.Int(0, 4);
  return r.Take();
}

std::string PTIGen(const PowerSystem& system, const TSimSettings& settings,
                   const model::GenRec& gen) {
  const int regulated = gen.RegBus == gen.BusIndex ? 0 : BusNumber(system, gen.RegBus);
  TRecord r;
  r.Int(gen.BusNumber, 5).Text(" ").Text(std::string(1, gen.Id));
  r.Real(Hundred(dispatch::MWOutput(gen, settings)), 9, 2).Real(Hundred(gen.Q), 9, 2);
  r.Real(Hundred(gen.QMax), 9, 2).Real(Hundred(gen.QMin), 9, 2);
  r.Real(gen.VoltageSetpoint, 8, 5).Int(regulated, 6).Real(100.0L, 7, 2);
  r.Text(" 0.0000 1.0000 0.0000 0.0000 1.0000").Int(gen.InService ? 1 : 0, 2);
  r.Text(" 100.0 ").Real(Hundred(gen.PMax), 8, 1).Real(Hundred(gen.PMin), 8, 1);
  return r.Take();
}

std::string PTIBranch(const model::TTRLine& line) {
  // A fixed branch at nominal ratio and no shift is a line in the format: ratio 0.
  const bool plainLine = !line.Control && line.TapRatio == 1.0F && line.PhaseShift == 0.0F;
  TRecord r;
  r.Int(line.FromNumber, 7).Int(line.MeteredAtFrom ? line.ToNumber : -line.ToNumber, 7);
  r.Int(line.Circuit, 3).Real(line.R, 10, 5).Real(line.X, 10, 5).Real(line.B, 10, 5);
  r.Real(Hundred(line.Rating1), 8, 1).Real(Hundred(line.Rating2), 8, 1);
  r.Real(Hundred(line.Rating3), 8, 1);
  r.Real(plainLine ? 0 : line.TapRatio, 8, 5).Real(plainLine ? 0 : line.PhaseShift, 9, 3);
  r.Real(line.FromShuntG, 10, 5).Real(line.FromShuntB, 10, 5);
  r.Real(line.ToShuntG, 10, 5).Real(line.ToShuntB, 10, 5);
  r.Int(line.InService ? 1 : 0, 2);
  return r.Take();
}

std::string PTIArea(const PowerSystem& system, const model::AreaRec& area) {
  const int slack = area.SlackBus != 0 ? BusNumber(system, area.SlackBusAsRead) : 0;
  TRecord r;
  r.Int(area.Number, 3).Int(slack, 6).Real(Hundred(area.ScheduledExport), 11, 2);
  r.Real(Hundred(area.Tolerance), 11, 3).Text(" '").Text(area.Name.substr(0, 8)).Text("'");
  return r.Take();
}

}  // namespace

std::string IEEECaseText(const PowerSystem& system, const TSimSettings& settings) {
  std::string text = "BUS DATA FOLLOWS\n";
  for (int i = 1; i <= system.BusCount(); ++i) text += IEEEBus(system, settings, i);
  text += "-9999\nBRANCH DATA FOLLOWS\n";
  for (const model::TTRLine* line = system.BranchHead; line; line = line->Next)
    text += IEEEBranch(system, *line);
  text += "-9999\nINTERCHANGE DATA FOLLOWS\n";
  for (int i = 1; i <= system.AreaCount(); ++i) text += IEEEArea(system, system.Area(i));
  text += "-999\nTIE LINES FOLLOW\n";
  text += IEEETies(system);
  text += "-999\nEND OF DATA\n";
  return text;
}

std::string PTICaseText(const PowerSystem& system, const TSimSettings& settings) {
  std::string text = TRecord().Int(0, 3).Text(" ").Real(100.0L, 7, 2).Take();
  text += "\n\n";
  for (int i = 1; i <= system.BusCount(); ++i) text += PTIBus(system.Bus(i));
  text += " 0\n";
  for (int g = 1; g <= system.GenCount(); ++g) text += PTIGen(system, settings, system.Gen(g));
  text += " 0\n";
  for (const model::TTRLine* line = system.BranchHead; line; line = line->Next)
    text += PTIBranch(*line);
  text += " 0\n 0\n";
  for (int i = 1; i <= system.AreaCount(); ++i) text += PTIArea(system, system.Area(i));
  for (int k = 0; k < 7; ++k) text += " 0\n";
  return text;
}

}  // namespace ohmora::engine
