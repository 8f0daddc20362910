// The network part of a case file: a free-format variant of the IEEE common data format.
// Records are blank-separated numbers read with the text reader's number reader; only the bus
// name (8 characters) and the area record's two 12-character fields are fixed-width.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/ltc.h"
#include "model/section_readers.h"
#include "util/errors.h"

namespace ohmora::model {

using util::TTextReader;

std::string PadNumber(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

TBusLookup::TBusLookup(const PowerSystem& system) : System(system) {
  for (int i = 2; i <= system.BusCount() && Ascending; ++i)
    Ascending = system.Bus(i - 1).Number < system.Bus(i).Number;
}

int TBusLookup::operator()(std::int32_t busNumber) const {
  if (!Ascending) return System.FindBus(busNumber);
  const auto begin = System.Buses.begin() + 1;
  const auto it = std::lower_bound(
      begin, System.Buses.end(), busNumber,
      [](const std::unique_ptr<BusRec>& bus, std::int32_t number) { return bus->Number < number; });
  if (it == System.Buses.end() || (*it)->Number != busNumber) return 0;
  return static_cast<int>(it - begin) + 1;
}

TTRLine* TBusLookup::FindLine(std::int32_t fromNumber, std::int32_t toNumber,
                              std::int64_t circuit) const {
  if (circuit < 0 || circuit > 255) return nullptr;
  const int from = (*this)(fromNumber);
  const int to = (*this)(toNumber);
  if (from == 0 || to == 0) return nullptr;
  for (const TConnection& c : System.Bus(from).Connections)
    if (c.OtherBus == to && c.Line->Circuit == circuit) return c.Line;
  return nullptr;
}

std::int16_t RoundToInt16(long double x) {
  if (std::isnan(x)) return 0;
  if (x >= 32767.0L) return 32767;
  if (x <= -32768.0L) return -32768;
  return static_cast<std::int16_t>(std::nearbyint(x));
}

namespace {

// A file that never reaches "END" is not a case file; this many header lines decide it.
constexpr int MaxHeaderLines = 200;
// The branch list has no table limit of its own; real networks have fewer than two branches per
// bus, so four per possible bus is beyond any case while it keeps a wrong file from building a
// list whose connection lists grow without end.
constexpr int MaxBranches = 4 * MXBus;

constexpr long double DegreesToRadians = std::numbers::pi_v<long double> / 180.0L;

constexpr std::int64_t Int16Min = -32768, Int16Max = 32767;

// Mvar, the case format's "no limit": what the slack generator gets, and what an "Inf" limit
// reads as. Infinite limits would turn the Mvar sharing ratio (Q - Qmin) / (Qmax - Qmin) into
// inf / inf.
constexpr Single NoMvarLimit = 9999;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string PadTo(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  s.append(width - s.size(), ' ');
  return s;
}

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

Single PerUnit(Single mw) {
  return static_cast<Single>(static_cast<Extended>(mw) / 100.0L);
}

void ReadBuses(TTextReader& text, PowerSystem& system) {
  // The line of each bus number read: a second bus of the same number would take none of the
  // branches (they find the first), and be left with its load as an island of its own.
  std::unordered_map<std::int64_t, long> lineOf;
  for (int i = 1; i <= system.BusCount(); ++i) lineOf.emplace(system.Bus(i).Number, 0);
  for (;;) {
    const std::int64_t number = text.ReadInteger("bus number");
    if (number <= 0) return;
    if (system.BusCount() + 1 >= MXBus)
      text.Fail("Maximum number of buses reached - Increase MXBus", "bus number",
                text.CurrentLineText());
    if (const auto [at, added] = lineOf.emplace(number, text.Line()); !added)
      text.Fail("Bus " + std::to_string(number) + " appears twice: lines " +
                    std::to_string(at->second) + " and " + std::to_string(text.Line()),
                "bus number", text.CurrentLineText());

    auto bus = std::make_unique<BusRec>();
    bus->Number = static_cast<std::int32_t>(number);
    std::int64_t type = 0;
    Extended voltage = 0, angleDegrees = 0;
    Single loadMW = 0, loadMvar = 0, genMW = 0, genMvar = 0, setpoint = 0, qMax = 0, qMin = 0;
    bus->Name = std::string(8, ' ');
    // A record of the bus number alone leaves every other field at 0.
    if (!text.SeekEoln()) {
      bus->Name = PadTo(text.ReadChars(8), 8);
      text.ReadReal("bus record, field 3");
      // Only the low 8 bits of a bus's area number are kept: bus areas lie in 0..255.
      bus->AreaNumber =
          static_cast<std::int16_t>(text.ReadInteger("bus record, area number") & 0xFF);
      text.ReadInteger("bus record, loss zone");
      type = text.ReadInteger("bus record, type", Int16Min, Int16Max);
      voltage = text.ReadReal("bus record, voltage");
      angleDegrees = text.ReadReal("bus record, angle");
      loadMW = text.ReadSingle("bus record, load MW");
      loadMvar = text.ReadSingle("bus record, load Mvar");
      genMW = text.ReadSingle("bus record, generation MW");
      genMvar = text.ReadSingle("bus record, generation Mvar");
      bus->BaseKV = text.ReadSingle("bus record, base kV");
      setpoint = text.ReadSingle("bus record, desired voltage");
      qMax = text.ReadLimit("bus record, maximum Mvar", NoMvarLimit);
      qMin = text.ReadLimit("bus record, minimum Mvar", NoMvarLimit);
      bus->ShuntG = text.ReadSingle("bus record, shunt G");
      bus->CapacitorB = text.ReadSingle("bus record, shunt B");
    }
    // File type 1 (a load bus holding Mvar constant elsewhere) is a load bus here.
    bus->Type = static_cast<std::int16_t>(type == 1 ? 0 : type);
    bus->Voltage = bus->FileVoltage = voltage;
    bus->Angle = bus->FileAngle = angleDegrees * DegreesToRadians;
    bus->Re = bus->Voltage * std::cos(bus->Angle);
    bus->Im = bus->Voltage * std::sin(bus->Angle);
    bus->AngleCopy = static_cast<Single>(bus->Angle);
    bus->LoadP = bus->SchedLoadP = PerUnit(loadMW);
    bus->LoadQ = bus->SchedLoadQ = PerUnit(loadMvar);
    bus->CapacitorOn = true;

    const int busIndex = system.BusCount() + 1;
    if (bus->Type == 2 || bus->Type == 3) {
      if (system.GenCount() + 1 > MXGen)
        text.Fail("Maximum number of generators reached - Increase MXGen", "bus number",
                  text.CurrentLineText());
      // The slack generator takes whatever Mvar the network needs.
      if (bus->Type == 3) {
        qMax = NoMvarLimit;
        qMin = -NoMvarLimit;
      }
      auto gen = std::make_unique<GenRec>();
      gen->Id = '1';
      gen->BusIndex = static_cast<std::int32_t>(busIndex);
      gen->BusNumber = bus->Number;
      gen->RegBus = static_cast<std::int32_t>(busIndex);
      gen->P = gen->PSetpoint = gen->PActual = PerUnit(genMW);
      gen->Q = PerUnit(genMvar);
      gen->VoltageSetpoint = setpoint;
      gen->QMax = PerUnit(qMax);
      gen->QMin = PerUnit(qMin);
      gen->PMax = 100;
      gen->PMin = -100;
      system.Gens.push_back(std::move(gen));
      bus->Gens.insert(bus->Gens.begin(), static_cast<std::int32_t>(system.GenCount()));
    }
    system.Buses.push_back(std::move(bus));
    text.SkipLine();
  }
}

void CreateControl(PowerSystem& system, const TBusLookup& findBus, TMessageSink& sink,
                   TTRLine& line, std::int64_t fileType, std::int64_t controlBusNumber,
                   Single minimum, Single maximum, Extended step, Single bandLow, Single bandHigh) {
  const int kind = line.Type;  // already the absolute value
  auto control = std::make_unique<LTCRec>();
  control->ControlOn = (fileType == 2 || fileType == 4) ? 1 : 0;
  control->Branch = &line;
  control->RegBus =
      controlBusNumber == 0
          ? line.FromBus
          : static_cast<std::int32_t>(findBus(static_cast<std::int32_t>(controlBusNumber)));
  if (kind == 4) {
    control->BandLow = PerUnit(bandLow);
    control->BandHigh = PerUnit(bandHigh);
  } else {
    control->BandLow = bandLow;
    control->BandHigh = bandHigh;
  }
  control->Minimum = minimum;
  control->Maximum = maximum;
  if (kind == 2 && minimum == 0 && maximum == 0) {
    control->Minimum = 0.5F;
    control->Maximum = 1.5F;
  }
  control->Step = step;
  if (kind == 2 && step == 0) control->Step = 0.00625L;  // 1/160: 16 steps of 10 % each way
  if (kind == 4 && step <= 0) control->Step = 2.0L;      // degrees
  if (kind == 2 || kind == 4) {
    control->HalfRange = RoundToInt16((static_cast<Extended>(control->Maximum) - control->Minimum) *
                                      0.5L / control->Step);
  }
  control->MovesLeft = std::min<std::int16_t>(RoundToInt16(control->HalfRange / 2.0L), 10);

  const std::string ends =
      " from " + PadNumber(line.FromNumber, 5) + " to " + PadNumber(line.ToNumber, 5);
  if (control->RegBus == 0)
    sink.LogLine("Regulated bus for transformer" + ends + " not found");
  else if (kind == 4 && control->RegBus != line.FromBus && control->RegBus != line.ToBus)
    sink.LogLine("Phase shifter" + ends + " not regulating terminal bus");

  line.Control = control.get();
  system.Controls.push_back(std::move(control));
}

void ReadBranches(TTextReader& text, PowerSystem& system, TMessageSink& sink, bool strict) {
  const TBusLookup findBus(system);
  for (;;) {
    const std::int64_t from = text.ReadInteger("branch from bus");
    if (from <= 0) break;
    if (system.BranchCount() >= MaxBranches)
      text.Fail("Maximum number of branches reached", "branch from bus", text.CurrentLineText());

    std::int64_t to = 0, circuit = 0, type = 0, controlBus = 0;
    Single r = 0, x = 0, b = 0, rating1 = 0, rating2 = 0, rating3 = 0, tap = 0, phase = 0;
    Single minimum = 0, maximum = 0, bandLow = 0, bandHigh = 0;
    Extended step = 0;
    if (!text.SeekEoln()) {
      to = text.ReadInteger("branch record, to bus");
      text.ReadInteger("branch record, area");
      text.ReadInteger("branch record, loss zone");
      // A circuit number is a byte; its sign carries the status.
      circuit = text.ReadInteger("branch record, circuit", -255, 255);
      type = text.ReadInteger("branch record, type", Int16Min, Int16Max);
      r = text.ReadSingle("branch record, R");
      x = text.ReadSingle("branch record, X");
      b = text.ReadSingle("branch record, B");
      rating1 = text.ReadSingle("branch record, rating 1");
      rating2 = text.ReadSingle("branch record, rating 2");
      rating3 = text.ReadSingle("branch record, rating 3");
      controlBus = text.ReadInteger("branch record, control bus");
      text.ReadReal("branch record, side");
      tap = text.ReadSingle("branch record, tap ratio");
      phase = text.ReadSingle("branch record, phase shift");
      minimum = text.ReadSingle("branch record, minimum tap or phase");
      maximum = text.ReadSingle("branch record, maximum tap or phase");
      step = text.ReadReal("branch record, step");
      bandLow = text.ReadSingle("branch record, minimum voltage");
      bandHigh = text.ReadSingle("branch record, maximum voltage");
    }

    TTRLine& line = system.AddBranch();
    line.InService = circuit >= 0;
    line.Circuit = static_cast<std::uint8_t>(circuit < 0 ? -circuit : circuit);
    const std::int64_t absType = type < 0 ? -type : type;
    line.Type = static_cast<std::int16_t>(absType >= 2 ? absType : type);
    // The solution divides by R + jX and by the tap: values it cannot use are replaced.
    line.R = r == 0 ? MinBranchR : r;
    line.X = std::fabs(x) < SmallXLimit ? SmallXValue : x;
    line.B = b;
    line.TapRatio = tap == 0 ? 1.0F : tap;
    line.PhaseShift = phase;
    line.Rating1 = PerUnit(rating1);
    line.Rating2 = PerUnit(rating2);
    line.Rating3 = PerUnit(rating3);
    line.FromNumber = static_cast<std::int32_t>(from);
    line.ToNumber = static_cast<std::int32_t>(to);
    line.FromBus = static_cast<std::int32_t>(findBus(line.FromNumber));
    line.ToBus = static_cast<std::int32_t>(findBus(line.ToNumber));
    if (line.FromBus == 0 || (line.ToBus == 0 && strict))
      text.Fail("Line from " + PadNumber(from, 5) + " to " + PadNumber(to, 5) + " not found ",
                "branch record", text.CurrentLineText());
    line.MeteredAtFrom = true;
    if (absType >= 2)
      CreateControl(system, findBus, sink, line, type, controlBus, minimum, maximum, step, bandLow,
                    bandHigh);
    text.SkipLine();
  }
  system.BuildConnections();
}

void ReadAreas(TTextReader& text, PowerSystem& system) {
  const TBusLookup findBus(system);
  for (;;) {
    const std::int64_t number = text.ReadInteger("area number", Int16Min, Int16Max);
    if (number < 0) return;
    if (number == 0) {
      text.SkipLine();
      continue;
    }
    if (system.AreaCount() + 1 > MXarea)
      text.Fail("Too many areas in data file - Increase size of MXarea in Globals", "area number",
                text.CurrentLineText());
    const std::int64_t slackNumber = text.ReadInteger("area record, slack bus");
    text.ReadChars(12);
    const Single exportMW = text.ReadSingle("area record, scheduled export");
    const Single toleranceMW = text.ReadSingle("area record, tolerance");
    const std::string name = PadTo(TrimLeft(text.ReadChars(12)), 8);
    text.SkipLine();

    const int slack = findBus(static_cast<std::int32_t>(slackNumber));
    if (slack > 0 && system.InServiceGenAtBus(slack) > 0) system.Bus(slack).AreaSlack = true;

    AreaRec area;
    area.Number = static_cast<std::int16_t>(number);
    area.Name = name;
    area.ControlStatus = 1;
    area.SlackBus = area.SlackBusAsRead = static_cast<std::int32_t>(slack);
    area.ScheduledExport = PerUnit(exportMW);
    area.Tolerance = std::max(PerUnit(toleranceMW), MinAreaTolerance);
    if (area.ControlStatus == 1 && area.SlackBus == 0) area.ControlStatus = 0;
    system.Areas.push_back(std::move(area));
  }
}

// present: the branches already in the area's list, whichever their sign (kept beside the list
// so that a file repeating its tie records does not search a long list for each).
void AddTie(AreaRec& area, std::unordered_set<const TTRLine*>& present, TTRLine* branch,
            int meteredBus, int sign, bool unlessPresent) {
  if (unlessPresent && present.count(branch) > 0) return;
  present.insert(branch);
  area.Ties.push_back(
      TieRec{branch, static_cast<std::int32_t>(meteredBus), static_cast<std::int16_t>(sign)});
}

void ReadTies(TTextReader& text, PowerSystem& system, bool strict) {
  const TBusLookup findBus(system);
  std::vector<std::unordered_set<const TTRLine*>> present(
      static_cast<std::size_t>(system.AreaCount()) + 1);
  for (int a = 1; a <= system.AreaCount(); ++a)
    for (const TieRec& tie : system.Area(a).Ties)
      present[static_cast<std::size_t>(a)].insert(tie.Branch);
  // The line of each tie's record: a tie listed twice would be metered twice in the
  // non-metered area's net interchange, and its control would chase twice the real flow.
  std::unordered_map<const TTRLine*, long> lineOf;
  for (;;) {
    const std::int64_t metered = text.ReadInteger("tie line metered bus");
    if (metered <= 0) return;
    const std::int64_t meteredArea = text.ReadInteger("tie line metered area");
    const std::int64_t other = text.ReadInteger("tie line non-metered bus");
    const std::int64_t otherArea = text.ReadInteger("tie line non-metered area");
    const std::int64_t circuit = text.ReadInteger("tie line circuit");

    TTRLine* branch = findBus.FindLine(static_cast<std::int32_t>(metered),
                                       static_cast<std::int32_t>(other), circuit);
    if (branch == nullptr) {
      if (strict)
        text.Fail(
            "Tieline from " + PadNumber(metered, 5) + " to " + PadNumber(other, 5) + " not found",
            "tie line record", text.CurrentLineText());
      text.SkipLine();
      continue;
    }
    if (const auto [at, added] = lineOf.emplace(branch, text.Line()); !added)
      text.Fail("Tie line from " + std::to_string(metered) + " to " + std::to_string(other) +
                    " circuit " + std::to_string(circuit) + " appears twice: lines " +
                    std::to_string(at->second) + " and " + std::to_string(text.Line()),
                "tie line record", text.CurrentLineText());
    const int meteredBus = findBus(static_cast<std::int32_t>(metered));
    auto findArea = [&](std::int64_t number) {
      const int index = (number >= Int16Min && number <= Int16Max)
                            ? system.FindArea(static_cast<int>(number))
                            : 0;
      if (index == 0 && strict)
        text.Fail("Area " + std::to_string(number) + " not found for tieline - Abort",
                  "tie line record", text.CurrentLineText());
      return index;
    };
    if (const int a = findArea(meteredArea); a > 0) {
      if (branch->FromBus != meteredBus) branch->MeteredAtFrom = false;
      AddTie(system.Area(a), present[static_cast<std::size_t>(a)], branch, meteredBus, +1, true);
    }
    if (const int a = findArea(otherArea); a > 0)
      AddTie(system.Area(a), present[static_cast<std::size_t>(a)], branch, meteredBus, -1, false);
    text.SkipLine();
  }
}

// Starting voltage of a bus that is not the slack: the set point of the last generator in its
// list that may regulate, else 1.0 pu; angle 0.
Extended StartingVoltage(const PowerSystem& system, const BusRec& bus) {
  for (auto it = bus.Gens.rbegin(); it != bus.Gens.rend(); ++it) {
    const GenRec& gen = system.Gen(*it);
    if (gen.InService && gen.AVROn && !gen.AtVarLimit) return gen.VoltageSetpoint;
  }
  return 1;
}

// For every bus, the first slack bus (in table order) that reaches it through in-service
// branches; 0 for a bus no slack bus reaches.
std::vector<int> SlackOfIsland(const PowerSystem& system) {
  std::vector<int> slackOf(static_cast<std::size_t>(system.BusCount()) + 1, 0);
  std::vector<int> pending;
  for (int s = 1; s <= system.BusCount(); ++s) {
    if (system.Bus(s).Type != 3 || slackOf[static_cast<std::size_t>(s)] != 0) continue;
    slackOf[static_cast<std::size_t>(s)] = s;
    pending.push_back(s);
    while (!pending.empty()) {
      const int bus = pending.back();
      pending.pop_back();
      for (const TConnection& c : system.Bus(bus).Connections) {
        if (!c.Line->InService || c.OtherBus <= 0) continue;
        int& slack = slackOf[static_cast<std::size_t>(c.OtherBus)];
        if (slack != 0) continue;
        slack = s;
        pending.push_back(c.OtherBus);
      }
    }
  }
  return slackOf;
}

// One island, one slack: a second slack bus that the system slack reaches would hold its own
// angle against it and supply whatever the network asked, beyond any area's control. It
// becomes a generator bus that holds its voltage. A slack bus of an island of its own stays
// that island's slack. Either way the user is told.
void SettleExtraSlackBuses(PowerSystem& system, const std::vector<int>& slackOf,
                           TMessageSink& sink) {
  const int first = system.SlackBus;
  if (first == 0) return;
  const std::string firstNumber = std::to_string(system.Bus(first).Number);
  for (int i = first + 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type != 3) continue;
    std::string text;
    if (slackOf[static_cast<std::size_t>(i)] == first) {
      bus.Type = 2;
      // The desired voltage of a slack record may be left at 0; the bus then holds the voltage
      // it was given.
      const Single held = bus.Voltage > 0 ? static_cast<Single>(bus.Voltage) : 1.0F;
      for (const std::int32_t g : bus.Gens)
        if (system.Gen(g).VoltageSetpoint <= 0) system.Gen(g).VoltageSetpoint = held;
      text = "Two slack buses: bus " + firstNumber + " is the slack; bus " +
             std::to_string(bus.Number) + " becomes a generator bus that holds its voltage";
    } else {
      text = "Two slack buses: bus " + firstNumber + " is the slack; bus " +
             std::to_string(bus.Number) + " stays the slack of an island of its own, which bus " +
             firstNumber + " does not reach";
    }
    sink.LogLine(text);
    sink.Notice(text);
  }
}

void SlackBusCheck(TTextReader& text, PowerSystem& system, TMessageSink& sink, bool strict) {
  system.SlackBus = 0;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (system.Bus(i).Type == 3) {
      system.SlackBus = static_cast<std::int32_t>(i);
      break;
    }
  if (system.SlackBus == 0 && strict)
    throw TFileError("You must have a slack bus [category 3 bus] - abort", text.FileName());

  const std::vector<int> slackOf = SlackOfIsland(system);
  SettleExtraSlackBuses(system, slackOf, sink);
  system.MarkSlackUnits();

  // Each bus starts at the angle of its island's slack, not at 0: the Newton equations have
  // another root with the angles of the far buses turned through about 180 degrees, and a
  // start 90 degrees or more away from the slack lies nearer to it. So the solution found is
  // the same whatever angle the slack is given, only rotated.
  const Extended systemSlackAngle = system.SlackBus != 0 ? system.Bus(system.SlackBus).Angle : 0;
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    if (bus.Type == 3) continue;
    const int slack = slackOf[static_cast<std::size_t>(i)];
    bus.Voltage = StartingVoltage(system, bus);
    bus.Angle = slack != 0 ? system.Bus(slack).Angle : systemSlackAngle;
    bus.Re = bus.Voltage * std::cos(bus.Angle);
    bus.Im = bus.Voltage * std::sin(bus.Angle);
    bus.AngleCopy = static_cast<Single>(bus.Angle);
  }

  // A case written without an interchange section still has its one area when every bus says
  // which it is.
  if (system.AreaCount() == 0 && system.BusCount() > 0) {
    bool same = true;
    for (int i = 2; i <= system.BusCount() && same; ++i)
      same = system.Bus(i).AreaNumber == system.Bus(1).AreaNumber;
    if (same) {
      AreaRec area;
      area.Number = system.Bus(1).AreaNumber;
      area.Name = std::string(8, ' ');
      area.ControlStatus = 0;
      area.ScheduledExport = 0;
      area.Tolerance = MinAreaTolerance;
      system.Areas.push_back(std::move(area));
    }
  }
  for (int i = 1; i <= system.BusCount(); ++i) {
    BusRec& bus = system.Bus(i);
    bus.AreaIndex = static_cast<std::int16_t>(system.FindArea(bus.AreaNumber));
  }

  if (strict) {
    const std::vector<bool> reached = system.ReachableFromSlack();
    for (int i = 1; i <= system.BusCount(); ++i) {
      BusRec& bus = system.Bus(i);
      bus.Energised = reached[static_cast<std::size_t>(i)] ? 1 : 0;
      // A live bus must not start at 0 V: the Newton equations have no direction there.
      if (bus.Energised && bus.Re == 0 && bus.Im == 0) {
        const int slack = slackOf[static_cast<std::size_t>(i)];
        bus.Voltage = 1;
        bus.Angle = slack != 0 && slack != i ? system.Bus(slack).Angle : bus.Angle;
        bus.Re = std::cos(bus.Angle);
        bus.Im = std::sin(bus.Angle);
        bus.AngleCopy = static_cast<Single>(bus.Angle);
      }
    }
  }

  system.NonSlackCount = 0;
  for (int i = 1; i <= system.BusCount(); ++i)
    if (system.Bus(i).Type != 3) ++system.NonSlackCount;
}

}  // namespace

void ReadNetwork(TTextReader& text, PowerSystem& system, TMessageSink& sink, bool strict,
                 TFindings* findings) {
  system.ErrorCode = 0;
  bool sectionRead = false;  // lines before the first section are its title
  bool skipping = false;     // in a run of skipped lines, which gets one word
  for (int headers = 1;; ++headers) {
    // A section's terminator leaves the rest of its line to be read as the next header
    // ("-9999 BRANCH DATA FOLLOWS"); blanks before a header only separate.
    text.SeekEoln();
    const long line = text.Line();
    const std::string lineText(text.CurrentLineText());
    const bool blank = text.Eoln();
    const std::string header = Upper(text.ReadChars(3));
    text.SkipLine();
    if (header == "END") break;
    const bool known = header == "BUS" || header == "BRA" || header == "INT" || header == "TIE";
    if (known) {
      sectionRead = true;
      skipping = false;
    } else if (findings && sectionRead && !blank && !skipping) {
      std::string word = lineText.substr(lineText.find_first_not_of(" \t"));
      word = word.substr(0, word.find_first_of(" \t"));
      findings->Warn(text.FileName(), line,
                     "\"" + word +
                         "\" is not a network section header (BUS, BRANCH, INTERCHANGE, TIE "
                         "or END); the lines up to the next header are skipped");
      skipping = true;
    }
    if (header == "BUS")
      ReadBuses(text, system);
    else if (header == "BRA")
      ReadBranches(text, system, sink, strict);
    else if (header == "INT")
      ReadAreas(text, system);
    else if (header == "TIE")
      ReadTies(text, system, strict);
    if (headers >= MaxHeaderLines) text.Fail("Error in case file - abort");
  }
  SlackBusCheck(text, system, sink, strict);
}

}  // namespace ohmora::model
