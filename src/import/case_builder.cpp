#include "import/case_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "import/area_layout.h"
#include "import/source_checks.h"
#include "import/unit_types.h"
#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

constexpr double Unlimited = 9999;
constexpr double OurBase = 100;  // MVA
constexpr std::size_t NameWidth = 8;
// How often the slack may be handed on while each new one is beyond its Mvar limits.
constexpr int MaxSlackMoves = 8;
// Beyond any cost ($/h per MW to the third power), well within the 4-byte reals of a case.
constexpr double MaxCostCoefficient = 1e20;

// Ten significant digits, as "%.10g" writes them (std::to_chars does it several times faster).
std::string Num(double v) {
  if (std::fabs(v) < 1e-12) v = 0;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
  return std::string(buf, r.ptr);
}

std::string Fixed(std::string s, std::size_t n) {
  s = s.substr(0, n);
  s.resize(n, ' ');
  return s;
}

// Text kept on one line of the case: control characters (a carriage return in a title would
// end the line and start a record) become blanks.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return s;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Up to a few examples of a list, for a summary line.
std::string Examples(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size() && i < 5; ++i) s += (i ? ", " : "") + items[i];
  if (items.size() > 5) s += ", ...";
  return s;
}

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", share * 100);
  return buf;
}

// Least squares polynomial of the given degree through (x, y), by the normal equations on a
// scaled abscissa (x / scale), which keeps them well conditioned for MW ranges in the
// thousands.
std::vector<double> LeastSquares(const std::vector<double>& x, const std::vector<double>& y,
                                 int degree) {
  const int n = degree + 1;
  double scale = 1;
  for (double v : x) scale = std::max(scale, std::fabs(v));
  std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0));
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double t = x[k] / scale;
    std::vector<double> pw(2 * n, 1);
    for (int i = 1; i < 2 * n; ++i) pw[i] = pw[i - 1] * t;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) m[i][j] += pw[i + j];
      m[i][n] += pw[i] * y[k];
    }
  }
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    if (std::fabs(m[c][c]) < 1e-300) return {};
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k <= n; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::vector<double> coef(n);
  double s = 1;
  for (int i = 0; i < n; ++i, s *= scale) coef[i] = m[i][n] / m[i][i] / s;
  return coef;
}

double Polynomial(const std::vector<double>& c, double p) {
  double v = 0;
  for (std::size_t i = c.size(); i-- > 0;) v = v * p + c[i];
  return v;
}

// The convex curve of lowest degree (at most 3) that fits the points best; convex on [lo, hi].
TCubicCost FitConvex(const std::vector<double>& x, const std::vector<double>& y, double lo,
                     double hi) {
  TCubicCost best;
  bool found = false;
  const std::size_t distinct = std::set<double>(x.begin(), x.end()).size();
  for (int degree = std::min<int>(3, static_cast<int>(distinct) - 1); degree >= 0; --degree) {
    std::vector<double> c = LeastSquares(x, y, degree);
    if (c.empty()) continue;
    c.resize(4, 0);
    // Convex where the second derivative 2c + 6dP is not negative at both ends.
    if (2 * c[2] + 6 * c[3] * lo < -1e-12 || 2 * c[2] + 6 * c[3] * hi < -1e-12) continue;
    best = {c[0], c[1], c[2], c[3], 0};
    found = true;
    break;
  }
  if (!found && !y.empty()) best.A = std::accumulate(y.begin(), y.end(), 0.0) / y.size();
  for (std::size_t k = 0; k < x.size(); ++k)
    best.Misfit = std::max(best.Misfit, std::fabs(best(x[k]) - y[k]));
  return best;
}

// The range a curve is fitted over: an unlimited P max gives no range of its own.
std::pair<double, double> FitRange(double pMin, double pMax) {
  if (pMax >= Unlimited) pMax = std::max(pMin + 100, 2 * std::fabs(pMin) + 100);
  if (pMax <= pMin) pMax = pMin + 1;
  return {pMin, pMax};
}

// The output of a unit at incremental cost lambda, within its limits.
double OutputAt(const TCubicCost& c, double lambda, double lo, double hi) {
  if (c.Incremental(lo) >= lambda) return lo;
  if (c.Incremental(hi) <= lambda) return hi;
  for (int k = 0; k < 60; ++k) {
    const double mid = (lo + hi) / 2;
    (c.Incremental(mid) < lambda ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

struct TBusGen {
  std::vector<const TSourceGen*> Units;
  double Pg = 0, Qg = 0, Qmax = 0, Qmin = 0, Vg = 1, Pmax = 0, Pmin = 0, Ramp = 0;
  double Inertia = 0, Damping = 0;  // on our 100 MVA base: s, pu per Hz
  bool HasCost = true;
  bool Held = false;  // every unit held at its output: no AGC, no dispatch (P min = P max)
  TCubicCost Cost;
  // What the merge did, for the summary.
  int Widened = 0, Fitted = 0;
  double FitMisfit = 0;
  bool Rising = false;
  double RisingMisfit = 0;
};

struct TOurBus {
  const TSourceBus* Source = nullptr;
  std::int64_t Number = 0;
  std::string Name;      // as the case holds it: at most 8 characters, unique in the case
  std::string FullName;  // the source's, blanks trimmed; empty when it has none
  int Type = 0;  // 0 load, 2 generator, 3 slack
  double Pd = 0, Qd = 0, Gs = 0, Bs = 0;
  // Of Pd and Qd, what is no customer's load and keeps its value through the day: the MW and
  // Mvar of DC line terminals and of generators that became negative loads.
  double FixedP = 0, FixedQ = 0;
  int Area = 1;
  int GenIndex = -1;  // into Gens
  double Va = 0;      // degrees; the slack's is the one that counts
};

struct TOurBranch {
  const TSourceBranch* Source = nullptr;
  int From = 0, To = 0;  // indices into the bus list
  int Circuit = 1;
  int Type = 0;
  double R = 0, X = 0, B = 0, RateA = 0, RateB = 0, RateC = 0, Ratio = 0, Shift = 0;
  bool InService = true;
};

struct TOurArea {
  int Number = 0;
  std::string Name;
  int SlackBus = -1;  // index into the bus list
  double Load = 0;  // MW of its customers (not its fixed injections: TOurBus::FixedP)
  // Of that, MW in the main island, where the exercise's plan can move units and trade; an
  // island of its own (joined to the rest only by devices our cases do not keep) follows its
  // load by its own slack.
  double MainLoad = 0;
  double Export = 0;  // MW, from the solved initial state
  int Movable = 0;    // units that follow its control (not held at their output)
  bool Costs = true;  // every one of them has cost data
  int ControlStatus = 0;
  double Bias = 0;       // MW/Hz, as the case reader will have it from the units' ranges
  double Tolerance = 0;  // MW
  double Unserved = 0;   // MW of its load's change the exercise's plan cannot cover
  // Why: the widest its need moves within a quarter hour where that is more than its units'
  // room (no quarter-hour purchase can follow it), and the most the others could not sell.
  double Swing = 0, NotSold = 0;
  std::map<std::int64_t, double> LoadBySource;  // MW by the source's area (or zone)
};

class TBuilder {
 public:
  TBuilder(const TSourceNetwork& net, const TImportOptions& options) : Net(net), Options(options) {}

  TImportedCase Build(const std::string& caseName);

 private:
  void Note(std::string s) { Result.Summary.push_back(std::move(s)); }
  void CheckCost(const TCubicCost& cost, const TSourceGen& gen) const;
  void MakeBuses();
  int MakeNamesUnique();  // returns how many names it changed
  void MakeGens();
  void MergeUnits(TBusGen& bg) const;  // the bus's unit from its units (and spare ones)
  void GiveARisingCost(TBusGen& g) const;
  void NoteTheUnits();
  void MakeBranches();
  void MakeAreas();
  // Why no unit of an area can follow its control, in a lecturer's words (for the summary).
  std::string WhyNoUnitFollows(const TOurArea& a) const;
  // The source's area (or zone) a bus lies in, as the grouping asks; 1 for one area.
  std::int64_t SourceGroup(const TOurBus& b) const;
  void OneSlackPerIsland();  // and finds the islands
  std::vector<int> Island;    // each bus's island (a root bus index)
  int MainIsland = -1;        // the island of the most load
  void Solve();
  // The case file; origin (when given) receives, line by line, the source line each of its lines
  // was made from (0 for lines of our own), so that a line the case reader refuses can be traced
  // to the source.
  std::string Text(bool withOptions, std::vector<long>* origin = nullptr) const;
  struct TSolvedCase {
    std::unique_ptr<model::PowerSystem> System;
    model::TSimSettings Settings;
    int Code = -1;
  };
  // The case as the case reader reads it back: settings and options when withOptions.
  TSolvedCase ReadBack(bool withOptions) const;
  // origin: the source line each line of text was made from (0: none).
  TSolvedCase ReadBack(const std::string& text, const std::vector<long>& origin) const;
  // The network read back without options and its initial power flow solved.
  TSolvedCase SolveText() const;
  void MoveALimitedSlack(TSolvedCase& solved);
  // What the report card will count from the first step: the buses outside the normal voltage
  // band and the branches above (or near) their rating in the initial solution.
  using TLinesByKey = std::map<std::tuple<std::int64_t, std::int64_t, int>, const model::TTRLine*>;
  void NoteTheStartingState(const model::PowerSystem& system, const TLinesByKey& lines);
  // What the in-service units of a bus give in a solved case (MW, Mvar, angle in degrees).
  struct TUnitsAt {
    double P = 0, Q = 0, Angle = 0;
  };
  bool UnitsAt(const TSolvedCase& c, std::int64_t number, TUnitsAt& at) const;
  bool BeyondMvarLimits(int bus, double q) const;  // bus: index, with a generator
  bool WidenAllMvarLimits = false;  // for the source tool's first pass, which has none
  std::string AreaLayout() const;
  // Hours and multipliers of the clock's day; empty: flat. Without its five-minute variation
  // when asked, for choosing the day by the curve's own course.
  std::vector<TLoadPoint> AreaCurve(const TOurArea& a, bool withVariation = true) const;
  std::string Changes() const;  // the CHANGES section of the day's load
  std::string LoadDescription() const;
  void NoteTheLoadCurve();
  // The room the units of an area on control have to rise and fall from the initial state, MW.
  struct TRoom {
    double Up = 0, Down = 0;
  };
  TRoom RoomOf(const TOurArea& a) const;
  // Why an area's units cannot follow its day even with the plan's purchases (for the summary).
  std::string WhyItCannotFollow(const TOurArea& a, const TRoom& room) const;
  double PlanTrades(bool record);
  void PlanTheExercise();
  void ChooseTheDay();
  double DayShift = 0;  // hours the profile runs ahead of the clock
  void AreaBiasesAndTolerances();
  TFrequencyTargets Targets;  // the case's CPSEPSILON1 and CPSEPSILON10
  double SystemLoad = 0;      // MW of the areas' customers at the source's loading
  // A firm sale of the exercise's plan.
  struct TTrade {
    int Buyer = 0, Seller = 0;  // area numbers
    double Start = 0, End = 0, MW = 0;
  };
  std::vector<TTrade> Trades;
  std::string Transactions() const;

  const TSourceNetwork& Net;
  TImportOptions Options;
  std::string CaseName;  // its title, on one line
  TImportedCase Result;
  std::vector<TOurBus> Buses;
  std::unordered_map<std::int64_t, int> BusOf;  // source number -> index
  std::vector<TBusGen> Gens;
  std::vector<TOurBranch> Branches;
  std::vector<TOurArea> Areas;
  std::map<int, int> AreaIndex;                  // number -> index
  std::vector<std::pair<int, int>> Ties;         // branch index, pair of areas implied
  std::set<std::pair<int, int>> ConnectedAreas;  // area numbers, first < second
  int HomeArea = 1;
};

// A cost curve the source gives can be such that no curve of a case fits it: its values
// overflow (a polynomial of high degree at a large output) or its fit has no finite
// coefficients. Refused with the source's line, as the readers refuse a value.
void TBuilder::CheckCost(const TCubicCost& cost, const TSourceGen& gen) const {
  for (const double v : {cost.A, cost.B, cost.C, cost.D})
    if (!std::isfinite(v) || std::fabs(v) > MaxCostCoefficient)
      throw TFileError(
          "The generator's cost curve cannot be fitted by one a case holds: its values overflow",
          Net.File, gen.Cost.Line > 0 ? gen.Cost.Line : gen.Line, "generator cost", Num(v));
}

void TBuilder::MakeBuses() {
  if (Net.Buses.size() >= static_cast<std::size_t>(model::MXBus))
    throw TOhmoraError("The network has " + std::to_string(Net.Buses.size()) +
                       " buses; a case holds at most " + std::to_string(model::MXBus - 1));
  std::set<std::int64_t> used;
  for (const TSourceBus& b : Net.Buses) used.insert(b.Number);
  std::int64_t nextFree = 1;
  std::vector<std::string> renumbered, cut;
  int isolated = 0;
  for (const TSourceBus& b : Net.Buses) {
    TOurBus o;
    o.Source = &b;
    o.Number = b.Number;
    if (b.Number < 1 || b.Number > std::numeric_limits<std::int32_t>::max()) {
      while (used.count(nextFree) > 0) ++nextFree;
      o.Number = nextFree;
      used.insert(nextFree);
      renumbered.push_back(std::to_string(b.Number) + " -> " + std::to_string(o.Number));
    }
    std::string name;
    for (char c : b.Name) name += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    o.FullName = name;
    if (name.size() > NameWidth) {
      cut.push_back("\"" + name + "\"");
      name = name.substr(0, NameWidth);
      while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    if (name.empty()) {
      const std::string n = std::to_string(o.Number);
      name = n.size() + 4 <= NameWidth ? "Bus " + n : n.substr(0, NameWidth);
    }
    o.Name = name;
    o.Type = b.Type == 3 ? 3 : b.Type == 2 ? 2 : 0;
    if (b.Type == 4) ++isolated;
    o.Pd = b.Pd;
    o.Qd = b.Qd;
    o.Va = b.Va;
    o.Gs = b.Gs;
    o.Bs = b.Bs;
    BusOf[b.Number] = static_cast<int>(Buses.size());
    Buses.push_back(std::move(o));
  }
  for (const TSourceConverter& c : Net.Converters) {
    const auto it = BusOf.find(c.Bus);
    if (it == BusOf.end()) continue;
    Buses[static_cast<std::size_t>(it->second)].FixedP += c.P;
    Buses[static_cast<std::size_t>(it->second)].FixedQ += c.Q;
  }
  if (!renumbered.empty())
    Note(Plural(renumbered.size(), "bus number", "bus numbers") +
         " beyond our range renumbered: " + Examples(renumbered));
  const int distinguished = MakeNamesUnique();
  if (!cut.empty())
    Note(Plural(cut.size(), "bus name", "bus names") + " longer than " + std::to_string(NameWidth) +
         " characters cut short: " + Examples(cut));
  if (distinguished > 0)
    Note(Plural(distinguished, "bus name", "bus names") +
         " that would repeat another's made unique by their last words or their bus number");
  if (!cut.empty() || distinguished > 0)
    Note("The source's full bus names are listed in the comment lines after the network");
  if (isolated > 0)
    Note(Plural(isolated, "isolated bus", "isolated buses") +
         " kept de-energised, with their branches open");
}

namespace {

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t k = from; k < to; ++k) s += (k > from ? " " : "") + words[k];
  return s;
}

std::string CutTo(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int TBuilder::MakeNamesUnique() {
  // Names that would repeat within the case ("CREVE COEUR 0" and "CREVE COEUR 1" both cut to
  // "CREVE CO") are told apart by what distinguishes them: as many of the full name's last
  // words as fit whole ("PEORIA 9 0" -> "PEOR 9 0"), with the first words cut to make room
  // but never to fewer than 3 characters; failing that the bus number ("URB 3021"); failing
  // that a count. A name that needed no cut keeps it (the first of them, when the source
  // repeats it).
  std::map<std::string, std::vector<int>> byName;
  for (std::size_t i = 0; i < Buses.size(); ++i) byName[Buses[i].Name].push_back(static_cast<int>(i));
  std::set<std::string> taken;
  for (const auto& [name, buses] : byName) taken.insert(name);
  int changed = 0;
  for (const auto& [name, buses] : byName) {
    if (buses.size() < 2) continue;
    int keeper = -1;
    for (int i : buses)
      if (Buses[i].FullName == name) {
        keeper = i;
        break;
      }
    for (int i : buses) {
      if (i == keeper) continue;
      TOurBus& b = Buses[i];
      const std::string& full = b.FullName.empty() ? name : b.FullName;
      std::vector<std::string> candidates;
      const std::vector<std::string> words = Words(full);
      for (std::size_t keep = words.size() > 0 ? words.size() - 1 : 0; keep >= 1; --keep) {
        const std::string tail = Joined(words, words.size() - keep, words.size());
        if (tail.size() + 1 + 3 > NameWidth) continue;
        const std::string head =
            CutTo(Joined(words, 0, words.size() - keep), NameWidth - tail.size() - 1);
        candidates.push_back(head + " " + tail);
      }
      const std::string number = std::to_string(b.Number);
      if (number.size() + 1 + 3 <= NameWidth)
        candidates.push_back(CutTo(full, NameWidth - number.size() - 1) + " " + number);
      else if (number.size() <= NameWidth)
        candidates.push_back(number);
      std::string chosen;
      for (const std::string& c : candidates)
        if (!c.empty() && taken.count(c) == 0) {
          chosen = c;
          break;
        }
      for (int k = 1; chosen.empty(); ++k) {
        const std::string count = "~" + std::to_string(k);
        const std::string c = CutTo(name, NameWidth - count.size()) + count;
        if (taken.count(c) == 0) chosen = c;
      }
      taken.insert(chosen);
      b.Name = chosen;
      ++changed;
    }
  }
  return changed;
}

void TBuilder::MakeGens() {
  std::map<int, TBusGen> byBus;
  int off = 0, atLoadBus = 0, remote = 0;
  for (const TSourceGen& g : Net.Gens) {
    const int bus = BusOf.at(g.Bus);
    const TSourceBus& src = *Buses[bus].Source;
    if (!g.InService || src.Type == 4) {
      ++off;
      continue;
    }
    if (src.Type == 1) {
      // A generator at a bus whose voltage is not held injects fixed powers: a negative load.
      Buses[bus].Pd -= g.Pg;
      Buses[bus].Qd -= g.Qg;
      Buses[bus].FixedP -= g.Pg;
      Buses[bus].FixedQ -= g.Qg;
      ++atLoadBus;
      continue;
    }
    if (g.RegulatedBus != 0 && g.RegulatedBus != g.Bus) ++remote;
    byBus[bus].Units.push_back(&g);
  }
  for (auto& [bus, bg] : byBus) {
    MergeUnits(bg);
    Buses[bus].GenIndex = static_cast<int>(Gens.size());
    Gens.push_back(std::move(bg));
  }
  // A voltage-held bus left without a running generator loses its voltage control.
  int demoted = 0;
  for (TOurBus& b : Buses) {
    if (b.GenIndex >= 0) continue;
    if (b.Type == 2) {
      b.Type = 0;
      ++demoted;
    } else if (b.Type == 3) {
      // The slack keeps a generator of no output of its own.
      TBusGen bg;
      bg.Vg = b.Source->Vm;
      bg.Qmax = Unlimited;
      bg.Qmin = -Unlimited;
      bg.Pmax = Unlimited;
      bg.Pmin = -Unlimited;
      bg.HasCost = false;
      bg.Inertia = UnitTypeOf(TUnitKind::Unknown).Inertia;  // a unit of 100 MVA
      bg.Damping = UnitTypeOf(TUnitKind::Unknown).Damping / Net.Frequency;
      b.GenIndex = static_cast<int>(Gens.size());
      Gens.push_back(bg);
      Note("The slack bus " + std::to_string(b.Number) +
           " has no generator in service; it is given one with no limits and no costs");
    }
  }
  if (Gens.size() > static_cast<std::size_t>(model::MXGen))
    throw TOhmoraError("The network has generators at " + std::to_string(Gens.size()) +
                       " buses; a case holds at most " + std::to_string(model::MXGen));
  std::size_t merged = 0;
  for (const TBusGen& g : Gens) merged += g.Units.size() > 1 ? g.Units.size() : 0;
  if (merged > 0)
    Note(std::to_string(merged) + " generators sharing a bus were merged into one per bus, " +
         "their costs combined at equal incremental cost");
  if (off > 0)
    Note(Plural(off, "generator out of service", "generators out of service") + " left out");
  if (atLoadBus > 0)
    Note(Plural(atLoadBus, "generator", "generators") +
         " at buses whose voltage is not held became negative loads");
  if (demoted > 0)
    Note(Plural(demoted, "generator bus", "generator buses") +
         " without a generator in service became load buses");
  if (remote > 0)
    Note(Plural(remote, "generator", "generators") + " regulating a remote bus now " +
         (remote == 1 ? "holds its" : "hold their") + " own bus's voltage");
}

void TBuilder::MergeUnits(TBusGen& bg) const {
  // From the units alone.
  TBusGen fresh;
  fresh.Units = std::move(bg.Units);
  bg = std::move(fresh);
  bool anyCost = false, anyMoves = false;
  std::vector<TCubicCost> costs;
  std::vector<std::pair<double, double>> ranges;
  auto addUnit = [&](const TSourceGen* g) {
    const TUnitKind kind = UnitKindOf(g->Fuel, g->Type);
    const TUnitType& type = UnitTypeOf(kind);
    double pmin = g->Pmin, pmax = g->Pmax;
    if (pmax < pmin) std::swap(pmin, pmax);
    const double pg = g->Pg;
    if (pg > pmax || pg < pmin) {
      // Our generators are kept inside their limits: a setpoint outside them widens them.
      pmax = std::max(pmax, pg);
      pmin = std::min(pmin, pg);
      ++bg.Widened;
    }
    bg.Pg += g->Pg;
    bg.Qg += g->Qg;
    double qmax = g->Qmax, qmin = g->Qmin;
    if (Options.NoVarLimits) {
      qmax = Unlimited;
      qmin = -Unlimited;
    }
    if (qmin > qmax) std::swap(qmin, qmax);
    bg.Qmax = std::min(bg.Qmax + qmax, Unlimited);
    bg.Qmin = std::max(bg.Qmin + qmin, -Unlimited);
    bg.Vg = g->Vg;  // the last unit's setpoint holds, as the source tools take it
    // The rating the unit's inertia and damping are counted on.
    double rating = pmax < Unlimited ? std::fabs(pmax) : std::fabs(g->Pg);
    if (kind == TUnitKind::Condenser)
      rating = std::max({rating, std::min(std::fabs(g->Qmax), Unlimited),
                         std::min(std::fabs(g->Qmin), Unlimited)});
    bg.Inertia += type.Inertia * rating / OurBase;
    bg.Damping += type.Damping * rating / OurBase / Net.Frequency;
    if (type.HeldAtItsOutput) pmin = pmax = pg;
    anyMoves = anyMoves || pmax > pmin;
    bg.Pmax = std::min(bg.Pmax + pmax, Unlimited);
    bg.Pmin = std::max(bg.Pmin + pmin, -Unlimited);
    const double share = type.HeldAtItsOutput ? 0 : type.RampShare;
    bg.Ramp += g->RampMWPerMinute > 0
                   ? g->RampMWPerMinute
                   : share * std::min(std::max(std::fabs(pmax), 1.0), 5000.0);
    if (g->Cost.Kind == TSourceCost::TKind::None) {
      // A unit held at its output needs no cost to be dispatched.
      if (!type.HeldAtItsOutput) bg.HasCost = false;
    } else if (type.HeldAtItsOutput) {
      TCubicCost held;
      held.A = FitCost(g->Cost, pg, pg + 1)(pg);
      costs.push_back(held);
      ranges.emplace_back(pg, pg);
      anyCost = true;
    } else {
      anyCost = true;
      const auto [lo, hi] = FitRange(pmin, pmax);
      costs.push_back(FitCost(g->Cost, lo, hi));
      CheckCost(costs.back(), *g);
      ranges.emplace_back(lo, hi);
      const bool exact =
          g->Cost.Kind == TSourceCost::TKind::Polynomial && g->Cost.Coefficients.size() <= 4;
      if (!exact) {
        ++bg.Fitted;
        bg.FitMisfit = std::max(bg.FitMisfit, costs.back().Misfit);
      }
    }
  };
  for (const TSourceGen* g : bg.Units) addUnit(g);
  bg.Held = !anyMoves;
  bg.HasCost = bg.HasCost && (anyCost || bg.Held);
  if (bg.HasCost && costs.size() == 1) {
    bg.Cost = costs[0];
  } else if (bg.HasCost && costs.size() > 1) {
    // Units sharing a bus are dispatched at equal incremental cost: their joint curve is
    // sampled along lambda and fitted with one convex cubic.
    double lo = 0, hi = 0, lamLo = std::numeric_limits<double>::max(),
           lamHi = std::numeric_limits<double>::lowest();
    for (std::size_t u = 0; u < costs.size(); ++u) {
      lo += ranges[u].first;
      hi += ranges[u].second;
      lamLo = std::min(lamLo, costs[u].Incremental(ranges[u].first));
      lamHi = std::max(lamHi, costs[u].Incremental(ranges[u].second));
    }
    std::vector<double> xs, ys;
    for (int k = 0; k <= 40; ++k) {
      const double total = lo + (hi - lo) * k / 40.0;
      double a = lamLo, b = lamHi;
      for (int it = 0; it < 80; ++it) {
        const double mid = (a + b) / 2;
        double sum = 0;
        for (std::size_t u = 0; u < costs.size(); ++u)
          sum += OutputAt(costs[u], mid, ranges[u].first, ranges[u].second);
        (sum < total ? a : b) = mid;
      }
      double cost = 0, sum = 0;
      for (std::size_t u = 0; u < costs.size(); ++u) {
        const double p = OutputAt(costs[u], (a + b) / 2, ranges[u].first, ranges[u].second);
        cost += costs[u](p);
        sum += p;
      }
      xs.push_back(sum);
      ys.push_back(cost);
    }
    bg.Cost = FitConvex(xs, ys, lo, hi);
    CheckCost(bg.Cost, *bg.Units.front());
    ++bg.Fitted;
    bg.FitMisfit = std::max(bg.FitMisfit, bg.Cost.Misfit);
  }
  if (bg.HasCost && !bg.Held) GiveARisingCost(bg);
}

void TBuilder::NoteTheUnits() {
  // What the units became, counted over the whole case.
  int widened = 0, fitted = 0, noCost = 0;
  std::map<TUnitKind, int> kinds;
  const TBusGen* worstFit = nullptr;
  for (const TBusGen& g : Gens) {
    widened += g.Widened;
    fitted += g.Fitted;
    if (!g.Units.empty() && !g.HasCost) ++noCost;
    if (g.FitMisfit > Result.LargestCostMisfit) {
      Result.LargestCostMisfit = g.FitMisfit;
      worstFit = &g;
    }
    if (g.Rising) {
      ++Result.RisingCostUnits;
      Result.LargestRisingCostMisfit = std::max(Result.LargestRisingCostMisfit, g.RisingMisfit);
    }
    for (const TSourceGen* u : g.Units) ++kinds[UnitKindOf(u->Fuel, u->Type)];
  }
  std::string byType;
  for (const auto& [kind, count] : kinds) {
    const TUnitType& t = UnitTypeOf(kind);
    byType += (byType.empty() ? "" : ", ") + std::to_string(count) + " " + t.Name;
  }
  if (!kinds.empty() && (kinds.size() > 1 || kinds.begin()->first != TUnitKind::Unknown))
    Note("Units by type, each with its type's inertia and ramp rate (wind, solar, storage and DC "
         "converter ends held at their output, without inertia, outside AGC): " +
         byType);
  if (widened > 0)
    Note(Plural(widened, "generator's", "generators'") +
         " MW limits widened to take in their present output");
  if (fitted > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", Result.LargestCostMisfit);
    std::string where;
    if (worstFit != nullptr && !worstFit->Units.empty()) {
      // Where units share a bus, the misfit is that of their joint curve at equal incremental
      // cost, which a cubic follows less closely than any one unit's.
      char share[160];
      const double full = std::fabs(worstFit->Cost(worstFit->Pmax));
      std::snprintf(share, sizeof share, " (bus %lld%s, %.1f %% of its cost at full output)",
                    static_cast<long long>(worstFit->Units.front()->Bus),
                    worstFit->Units.size() > 1
                        ? (", the joint curve of its " + std::to_string(worstFit->Units.size()) +
                           " units")
                              .c_str()
                        : "",
                    full > 0 ? 100 * Result.LargestCostMisfit / full : 0.0);
      where = share;
    }
    Note(Plural(fitted, "cost curve", "cost curves") +
         " fitted by a convex cubic; the largest misfit is " + buf + " $/h" + where);
  }
  if (noCost > 0)
    Note(Plural(noCost, "generator has", "generators have") +
         " no cost data: their areas share their load by participation factors");
  if (Result.RisingCostUnits > 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  " with linear costs given a rising term: the incremental cost rises %.0f %% over "
                  "the unit's range, the cost meeting the source's at P min and P max (at most "
                  "%.2f $/h apart between them)",
                  RisingCostShare * 100, Result.LargestRisingCostMisfit);
    Note(Plural(Result.RisingCostUnits, "generator", "generators") + buf);
  }
}

void TBuilder::GiveARisingCost(TBusGen& g) const {
  // Economic dispatch needs incremental costs that rise: with c = d = 0 every output of a unit
  // costs the same at the margin and lambda cannot tell them apart. The quadratic added,
  //     c' (P - P min)(P - P max),   c' = r b / (2 (P max - P min)),
  // leaves the cost at P min and P max as it was and makes the incremental cost rise by r b
  // over the range (b' = b - c' (P min + P max), so that the slope at mid-range is b); the
  // cost moves by at most c' (P max - P min)^2 / 4 at mid-range, r / 8 of b times the range.
  // A unit whose b is not positive (free, or paid to run) rises from the floor of 1 $/MWh.
  if (g.Cost.C != 0 || g.Cost.D != 0) return;
  const auto [lo, hi] = FitRange(g.Pmin, g.Pmax);
  const double b = std::max(g.Cost.B, 1.0);
  const double c = RisingCostShare * b / (2 * (hi - lo));
  g.Cost.A += c * lo * hi;
  g.Cost.B -= c * (lo + hi);
  g.Cost.C = c;
  g.Rising = true;
  g.RisingMisfit = c * (hi - lo) * (hi - lo) / 4;
}

void TBuilder::MakeBranches() {
  const double zScale = OurBase / Net.BaseMVA;  // impedances onto our 100 MVA base
  std::map<std::pair<int, int>, std::set<int>> circuits;
  int renamed = 0;
  std::vector<const TSourceBranch*> later;
  // Circuits the source numbers are kept where they fit our field and do not repeat.
  auto key = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  std::vector<int> given(Net.Branches.size(), 0);
  for (std::size_t k = 0; k < Net.Branches.size(); ++k) {
    const TSourceBranch& s = Net.Branches[k];
    const int from = BusOf.at(s.From), to = BusOf.at(s.To);
    char* end = nullptr;
    const long c = std::strtol(s.Circuit.c_str(), &end, 10);
    if (!s.Circuit.empty() && *end == '\0' && c >= 1 && c <= 99 &&
        circuits[key(from, to)].insert(static_cast<int>(c)).second)
      given[k] = static_cast<int>(c);
  }
  for (std::size_t k = 0; k < Net.Branches.size(); ++k) {
    const TSourceBranch& s = Net.Branches[k];
    TOurBranch b;
    b.Source = &s;
    b.From = BusOf.at(s.From);
    b.To = BusOf.at(s.To);
    b.Circuit = given[k];
    if (b.Circuit == 0) {
      std::set<int>& taken = circuits[key(b.From, b.To)];
      int c = 1;
      while (taken.count(c) > 0) ++c;
      if (c > 255) throw TOhmoraError("More than 255 circuits join the same two buses");
      taken.insert(c);
      b.Circuit = c;
      if (!s.Circuit.empty()) ++renamed;
    }
    b.R = s.R * zScale;
    b.X = s.X * zScale;
    b.B = s.B / zScale;
    b.RateA = s.RateA;
    b.RateB = s.RateB;
    b.RateC = s.RateC;
    b.Ratio = s.Ratio;
    b.Shift = s.Shift;
    b.Type = s.Transformer ? 1 : 0;
    b.InService = s.InService && Buses[b.From].Source->Type != 4 && Buses[b.To].Source->Type != 4;
    Branches.push_back(b);
  }
  if (renamed > 0)
    Note(Plural(renamed, "circuit identifier", "circuit identifiers") +
         " that our numeric field cannot hold were renumbered");
}

void TBuilder::OneSlackPerIsland() {
  // Our power flow holds one slack per connected network; the sources may name several
  // (MATPOWER and PSS/E take the first as the reference and the others as voltage-held).
  std::vector<int> parent(Buses.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  for (const TOurBranch& br : Branches)
    if (br.InService) parent[root(br.From)] = root(br.To);
  std::map<int, int> keeper;  // island root -> its slack
  std::map<int, double> load;
  Island.resize(Buses.size());
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    Island[i] = root(static_cast<int>(i));
    load[Island[i]] += Buses[i].Pd;
  }
  MainIsland = -1;
  for (const auto& [island, mw] : load)
    if (MainIsland < 0 || mw > load[MainIsland]) MainIsland = island;
  std::vector<std::string> demoted;
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    if (Buses[i].Type != 3) continue;
    const int island = root(static_cast<int>(i));
    const auto [it, fresh] = keeper.emplace(island, static_cast<int>(i));
    if (fresh) continue;
    Buses[i].Type = 2;
    demoted.push_back(std::to_string(Buses[i].Number));
  }
  if (!demoted.empty())
    Note(Plural(demoted.size(), "further slack bus", "further slack buses") +
         " of a network that already has one now hold their voltage only: " + Examples(demoted));
}

std::int64_t TBuilder::SourceGroup(const TOurBus& b) const {
  return Options.Grouping == TAreaGrouping::Zones ? b.Source->Zone
         : Options.Grouping == TAreaGrouping::One ? 1
                                                  : b.Source->Area;
}

void TBuilder::AreaBiasesAndTolerances() {
  // The case reader's frequency bias, 1 / regulation gain = (P max - P min) / 3 pu per Hz for
  // every unit (1/3 when P max = P min), in MW per Hz.
  for (TOurArea& a : Areas) {
    a.Bias = 0;
    for (const TOurBus& b : Buses) {
      if (b.Area != a.Number || b.GenIndex < 0) continue;
      const TBusGen& g = Gens[b.GenIndex];
      a.Bias += g.Pmax > g.Pmin ? (std::min(g.Pmax, Unlimited) - g.Pmin) / 3 : OurBase / 3;
    }
  }
  // The tolerances: a share of the bound the interconnection standards set on ten-minute mean
  // ACE, L10 = 1.65 e10 sqrt((-10 B)(-10 Bs)), B the area's frequency bias and Bs the
  // interconnection's in MW per 0.1 Hz (negative), so that -10 B is the bias in MW per Hz; e10
  // fitted to the case's size, and written into its options so that the report card grades by
  // the same bound.
  double total = 0, load = 0;
  for (const TOurArea& a : Areas) {
    total += a.Bias;
    load += a.Load;
  }
  SystemLoad = load;
  Targets = SizedFrequencyTargets(load, Net.Frequency);
  for (TOurArea& a : Areas)
    a.Tolerance = std::max(
        AreaToleranceShareOfL10 * 1.65 * Targets.Epsilon10 * std::sqrt(a.Bias * total),
        static_cast<double>(model::MinAreaTolerance) * OurBase);
}

void TBuilder::MakeAreas() {
  std::map<std::int64_t, std::string> names;
  std::map<std::int64_t, std::int64_t> sourceSlack;
  const std::vector<TSourceArea>& groups =
      Options.Grouping == TAreaGrouping::Zones ? Net.Zones : Net.Areas;
  for (const TSourceArea& a : groups) {
    names[a.Number] = a.Name;
    sourceSlack[a.Number] = a.SlackBus;
  }
  std::map<std::int64_t, int> numberOf;  // source group -> our area number
  for (const TOurBus& b : Buses) {
    numberOf.emplace(SourceGroup(b), 0);
  }
  bool one = numberOf.size() > static_cast<std::size_t>(model::MXarea);
  if (one)
    Note("The network has " + std::to_string(numberOf.size()) + " areas, more than a case holds (" +
         std::to_string(model::MXarea) + "): it becomes one area");
  bool renumber = false;
  for (const auto& [g, n] : numberOf) renumber = renumber || g < 1 || g > 255;
  int next = 1;
  for (auto& [g, n] : numberOf) n = one ? 1 : renumber ? next++ : static_cast<int>(g);
  if (renumber && !one) Note("Area numbers beyond 1 to 255 were renumbered from 1");
  for (TOurBus& b : Buses) {
    b.Area = numberOf.at(SourceGroup(b));
  }
  std::vector<std::string> cut;
  for (const auto& [g, n] : numberOf) {
    if (AreaIndex.count(n) > 0) continue;
    TOurArea a;
    a.Number = n;
    std::string name = one || Options.Grouping == TAreaGrouping::One ? "System"
                       : names.count(g) > 0 && !names[g].empty()     ? names[g]
                                                                     : "Area " + std::to_string(n);
    // The name is the last field of its record and one word: blanks become underscores.
    for (char& c : name)
      if (c == ' ' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    if (name.size() > NameWidth) {
      cut.push_back("\"" + name + "\"");
      name.resize(NameWidth);
    }
    a.Name = name;
    AreaIndex[n] = static_cast<int>(Areas.size());
    Areas.push_back(a);
  }
  if (!cut.empty())
    Note(Plural(cut.size(), "area name", "area names") + " longer than " +
         std::to_string(NameWidth) + " characters cut short: " + Examples(cut));
  // Names cut alike ("EAST_COGEN1" and "EAST_COGEN2") would put two areas of one name on the
  // area display and in every message: each repeat ends in its area's number instead.
  std::map<std::string, int> uses;
  for (const TOurArea& a : Areas) ++uses[a.Name];
  std::vector<std::string> retold;
  for (TOurArea& a : Areas) {
    if (uses[a.Name] < 2) continue;
    const std::string number = "_" + std::to_string(a.Number);
    std::string name = a.Name.substr(0, NameWidth - std::min(number.size(), NameWidth)) + number;
    retold.push_back("\"" + name + "\"");
    a.Name = name;
  }
  if (!retold.empty())
    Note(Plural(retold.size(), "area name", "area names") +
         " that would repeat another's end in their area's number: " + Examples(retold));
  // The interchange slack: the source's own where it holds a generator, else the system slack
  // when it lies in the area, else the area's largest generator that follows its control.
  for (TOurArea& a : Areas) {
    int best = -1;
    double largest = -1;
    for (std::size_t i = 0; i < Buses.size(); ++i) {
      const TOurBus& b = Buses[i];
      if (b.Area != a.Number) continue;
      const double customers = b.Pd - b.FixedP;
      a.Load += customers;
      if (Island[i] == MainIsland) a.MainLoad += customers;
      a.LoadBySource[SourceGroup(b)] += customers;
      if (b.GenIndex < 0) continue;
      const TBusGen& g = Gens[b.GenIndex];
      if (g.Held) continue;
      ++a.Movable;
      if (!g.HasCost) a.Costs = false;
      const double size = b.Type == 3 ? 1e9 : g.Pmax;
      if (size > largest) {
        largest = size;
        best = static_cast<int>(i);
      }
    }
    if (!one)
      for (const auto& [g, n] : numberOf)
        if (n == a.Number && sourceSlack.count(g) > 0 && BusOf.count(sourceSlack[g]) > 0) {
          const int s = BusOf.at(sourceSlack[g]);
          if (Buses[s].GenIndex >= 0 && !Gens[Buses[s].GenIndex].Held &&
              Buses[s].Area == a.Number && (best < 0 || Buses[best].Type != 3))
            best = s;
        }
    a.SlackBus = best;
    a.ControlStatus = best < 0 ? 0 : a.Costs ? 2 : 1;
  }
  std::vector<std::string> participation;
  for (const TOurArea& a : Areas)
    if (a.ControlStatus == 1) participation.push_back(std::to_string(a.Number));
  if (!participation.empty())
    Note(std::string(participation.size() == 1 ? "Area " : "Areas ") + Examples(participation) +
         (participation.size() == 1 ? " has" : " have") +
         " units without cost data, which economic dispatch cannot place: participation control "
         "(in proportion to their ranges)");
  for (const TOurArea& a : Areas)
    if (a.ControlStatus == 0) Note(WhyNoUnitFollows(a));
  AreaBiasesAndTolerances();
  for (std::size_t k = 0; k < Branches.size(); ++k) {
    const int fa = Buses[Branches[k].From].Area, ta = Buses[Branches[k].To].Area;
    if (fa == ta) continue;
    Ties.emplace_back(static_cast<int>(k), 0);
    ConnectedAreas.emplace(std::min(fa, ta), std::max(fa, ta));
  }
  double load = -1;
  for (const TOurArea& a : Areas)
    if (a.Load > load) {
      load = a.Load;
      HomeArea = a.Number;
    }
}

std::string TBuilder::WhyNoUnitFollows(const TOurArea& a) const {
  // The units an area has, by what keeps each from following: no MW at all (condensers and
  // Mvar sources), a type held at its output (wind, solar, storage, DC line ends), or a fixed
  // output (P min = P max).
  int mvarOnly = 0, byType = 0, fixed = 0;
  double made = 0;
  std::set<std::string> types;
  for (const TOurBus& b : Buses) {
    if (b.Area != a.Number || b.GenIndex < 0) continue;
    for (const TSourceGen* u : Gens[static_cast<std::size_t>(b.GenIndex)].Units) {
      made += u->Pg;
      const TUnitType& type = UnitTypeOf(UnitKindOf(u->Fuel, u->Type));
      if (u->Pmax == 0 && u->Pmin == 0 && u->Pg == 0) {
        ++mvarOnly;
      } else if (type.HeldAtItsOutput) {
        ++byType;
        types.insert(type.Name);
      } else {
        ++fixed;
      }
    }
  }
  char mw[160];
  std::snprintf(mw, sizeof mw, "%.0f MW of its %.0f MW load", made, a.Load);
  std::string why = "Area " + std::to_string(a.Number) + " has ";
  const int units = mvarOnly + byType + fixed;
  if (units == 0) {
    why += "no generators";
  } else {
    std::vector<std::string> kinds;
    if (mvarOnly > 0)
      kinds.push_back(Plural(static_cast<std::size_t>(mvarOnly), "unit that gives", "units that give") +
                      " Mvar only (no MW)");
    if (byType > 0) {
      std::string names;
      for (const std::string& t : types) names += (names.empty() ? "" : ", ") + t;
      kinds.push_back(Plural(static_cast<std::size_t>(byType), "unit", "units") + " held at " +
                      (byType == 1 ? "its" : "their") + " output (" + names + ")");
    }
    if (fixed > 0)
      kinds.push_back(Plural(static_cast<std::size_t>(fixed), "unit", "units") + " of fixed output (P min = P max)");
    why += "no unit whose MW its control can move: ";
    for (std::size_t k = 0; k < kinds.size(); ++k)
      why += (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
  }
  why += "; it makes " + std::string(mw) + (made > a.Load ? ", sells" : ", buys") +
         " the rest and the day's change by firm transactions in the script, and has no "
         "automatic generation control";
  return why;
}

std::vector<TLoadPoint> TBuilder::AreaCurve(const TOurArea& a, bool withVariation) const {
  // An area made of several of the source's areas (or zones) takes their curves weighted by
  // their loads, each relative to its value at the exercise's start, so that every area starts
  // at the source's loading; a part without a curve of its own stays as it is.
  const TLoadProfile& profile = Options.Profile;
  if (profile.Flat) return {};
  std::vector<std::pair<const std::vector<TLoadPoint>*, double>> parts;  // curve, weight
  double total = 0;
  bool anyCurve = false;
  for (const auto& [group, load] : a.LoadBySource) {
    auto it = profile.Curves.find(group);
    if (it == profile.Curves.end()) it = profile.Curves.find(0);
    const std::vector<TLoadPoint>* curve = it == profile.Curves.end() ? nullptr : &it->second;
    anyCurve = anyCurve || curve;
    parts.emplace_back(curve, std::fabs(load));
    total += std::fabs(load);
  }
  if (!anyCurve) return {};
  // The clock's hour h reads the profile at h + DayShift.
  auto wrap = [](double h) { return h - 24 * std::floor(h / 24); };
  // The points of the written curve, to the whole second (the CHANGES section's resolution).
  std::set<double> hours{0, 24};
  auto at = [&hours](double h) { hours.insert(std::round(h * 3600) / 3600); };
  for (const auto& [curve, weight] : parts)
    if (curve)
      for (const TLoadPoint& p : *curve) at(wrap(p.Hour - DayShift));
  const double start = ExerciseStart / 3600;
  // Real loads move about their day's curve from minute to minute, the less (in proportion)
  // the more customers they gather; without that the frequency hardly moves between control
  // actions. Every five minutes the load lies off the curve by a normal deviate of
  //     sigma = LoadVariation x (LoadVariationBase / L)^(1/4)   (in proportion, L in MW),
  // kept within [0.1 %, 1.5 %], drawn from a generator seeded by the area's number so that the
  // case is the same at every import; at the exercise's start it lies on the curve, which is
  // the source's loading.
  const double sigma =
      withVariation && a.Load > 0
          ? std::clamp(LoadVariation * std::pow(LoadVariationBase / a.Load, 0.25), 0.001, 0.015)
          : 0;
  if (sigma > 0)
    for (int k = 1; k < 24 * 12; ++k) at(k / 12.0);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(a.Number) * 0xBF58476D1CE4E5B9ULL;
  auto uniform = [&state] {
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (static_cast<double>((z ^ (z >> 31)) >> 11) + 0.5) / 9007199254740992.0;
  };
  std::vector<TLoadPoint> points;
  for (double h : hours) {
    double m = 0;
    for (const auto& [curve, weight] : parts) {
      const double w = total > 0 ? weight / total : 1.0 / static_cast<double>(parts.size());
      m += w * (curve ? ValueAt(*curve, wrap(h + DayShift)) / ValueAt(*curve, wrap(start + DayShift))
                      : 1.0);
    }
    const double u1 = uniform(), u2 = uniform();
    const double z = std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979323846 * u2);
    if (sigma > 0 && std::fabs(h - start) > 1e-9 && h > 0 && h < 24) m *= 1 + sigma * z;
    points.push_back({h, m});
  }
  return points;
}

std::string TBuilder::Changes() const {
  std::string s;
  auto row = [&s](int code, int target, double from, double to, double v0, double v1) {
    char line[128];
    std::snprintf(line, sizeof line, " %d %d %.0f %.0f %.6f %.6f\n", code, target, from * 3600,
                  to * 3600, v0, v1);
    s += line;
  };
  std::map<int, std::vector<TLoadPoint>> curves;  // by area number
  for (const TOurArea& a : Areas) {
    const std::vector<TLoadPoint>& curve = curves[a.Number] = AreaCurve(a);
    for (std::size_t k = 1; k < curve.size(); ++k)
      row(43, a.Number, curve[k - 1].Hour, curve[k].Hour, curve[k - 1].Value, curve[k].Value);
  }
  // The area multiplier m scales every load of its area, fixed injections too; a bus holding
  // one gets the load factor f that gives its customers' part R the multiplier and leaves the
  // fixed part F as it is: (R + F) f m = R m + F, so f = (R m + F) / ((R + F) m). It is
  // written at the area curve's points (between them f is near enough linear). A bus whose
  // whole load is fixed gets f = 1 / m; one whose parts cancel (R + F = 0) cannot be helped.
  int compensated = 0;
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    const TOurBus& b = Buses[i];
    if ((b.FixedP == 0 && b.FixedQ == 0) || compensated >= MaxFixedLoadBuses) continue;
    const auto it = curves.find(b.Area);
    if (it == curves.end() || it->second.empty()) continue;
    auto factor = [](double total, double fixed, double m) {
      return std::fabs(total) < 1e-9 || fixed == 0 ? 1.0 : ((total - fixed) * m + fixed) / (total * m);
    };
    const std::vector<TLoadPoint>& curve = it->second;
    const int target = static_cast<int>(b.Number);
    for (std::size_t k = 1; k < curve.size(); ++k) {
      const double m0 = curve[k - 1].Value, m1 = curve[k].Value;
      const double p0 = factor(b.Pd, b.FixedP, m0), p1 = factor(b.Pd, b.FixedP, m1);
      const double q0 = factor(b.Qd, b.FixedQ, m0), q1 = factor(b.Qd, b.FixedQ, m1);
      if (p0 == q0 && p1 == q1) {
        row(3, target, curve[k - 1].Hour, curve[k].Hour, p0, p1);
        continue;
      }
      if (b.FixedP != 0) row(1, target, curve[k - 1].Hour, curve[k].Hour, p0, p1);
      if (b.FixedQ != 0) row(2, target, curve[k - 1].Hour, curve[k].Hour, q0, q1);
    }
    ++compensated;
  }
  return s.empty() ? s : "CHANGES\n" + s + "END OF CHANGES\n";
}

std::string TBuilder::LoadDescription() const {
  return Options.Profile.Flat ? "no daily curve" : Options.Profile.Description;
}

TBuilder::TRoom TBuilder::RoomOf(const TOurArea& a) const {
  TRoom room;
  if (a.ControlStatus == 0) return room;
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    const TOurBus& b = Buses[i];
    if (b.Area != a.Number || b.GenIndex < 0 || Island[i] != MainIsland) continue;
    const TBusGen& g = Gens[b.GenIndex];
    if (g.Held) continue;
    room.Up += std::max(0.0, std::min(g.Pmax, Unlimited) - g.Pg);
    room.Down += std::max(0.0, g.Pg - std::max(g.Pmin, -Unlimited));
  }
  return room;
}

std::string TBuilder::WhyItCannotFollow(const TOurArea& a, const TRoom& room) const {
  int units = 0;
  double pg = 0, pmax = 0;
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    const TOurBus& b = Buses[i];
    if (b.Area != a.Number || b.GenIndex < 0 || Island[i] != MainIsland) continue;
    const TBusGen& g = Gens[static_cast<std::size_t>(b.GenIndex)];
    if (g.Held) continue;
    units += static_cast<int>(g.Units.size());
    pg += g.Pg;
    pmax += std::min(g.Pmax, Unlimited);
  }
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "Area %d cannot follow its load: its units can rise %.1f MW and fall %.1f MW from "
                "where they run (%s, %.0f MW running of %.0f MW)",
                a.Number, room.Up, room.Down, Plural(static_cast<std::size_t>(units), "unit", "units").c_str(),
                pg, pmax);
  std::string why = buf;
  if (a.Swing > 0) {
    std::snprintf(buf, sizeof buf,
                  ", while its load swings by up to %.1f MW within twenty minutes, faster than "
                  "quarter-hour purchases can follow",
                  a.Swing);
    why += buf;
  }
  if (a.NotSold > a.Tolerance) {
    std::snprintf(buf, sizeof buf, "%s the others can sell %.1f MW less than it needs",
                  a.Swing > 0 ? "; and" : ", and", a.NotSold);
    why += buf;
  }
  std::snprintf(buf, sizeof buf,
                "; it would show a control error beyond its tolerance of %.1f MW that its units "
                "could never remove, so it buys the day's change by firm transactions in the "
                "script and has no automatic generation control",
                a.Tolerance);
  return why + buf;
}

double TBuilder::PlanTrades(bool record) {
  // The exercise's load, quarter hour by quarter hour from its start to the end of the day: an
  // area whose units on control cannot follow its own load (or that has none) buys what they
  // cannot give from the areas that have room, and sells what they cannot shed; in each
  // quarter the sales stand at what the quarter needs. Back to back, such sales ramp
  // from one amount to the next over the ramp time after each quarter hour, so the schedule
  // follows the load as real interchange schedules do. Nine tenths of a unit's room are
  // counted, the rest kept for regulation and losses. Returns the largest shortfall of room
  // over the day, in MW (0 when every need is covered).
  constexpr double Quarter = 900, Usable = 0.9;
  std::vector<std::vector<TLoadPoint>> curves;
  std::vector<TRoom> rooms;
  for (const TOurArea& a : Areas) {
    curves.push_back(AreaCurve(a));
    rooms.push_back(RoomOf(a));
  }
  const std::size_t n = Areas.size();
  std::map<std::pair<int, int>, std::vector<double>> amounts;  // (buyer, seller) index -> MW
  const int quarters = static_cast<int>((86400 - ExerciseStart) / Quarter);
  double shortfall = 0;
  std::vector<double> unserved(n, 0), swing(n, 0), notSold(n, 0);
  for (int k = 0; k < quarters; ++k) {
    const double hour = (ExerciseStart + (k + 1) * Quarter) / 3600;
    std::vector<double> gap(n, 0), roomUp(n, 0), roomDown(n, 0);
    double deficit = 0, surplus = 0, up = 0, down = 0;
    for (std::size_t a = 0; a < n; ++a) {
      // An area on control is covered for the worst of the quarter and the next ramp (its
      // units take up the rest); one without control is scheduled its quarter's end.
      auto needAt = [&](double h) {
        return curves[a].empty() ? 0 : (ValueAt(curves[a], h) - 1) * Areas[a].MainLoad;
      };
      double needMax = needAt(hour), needMin = needMax;
      if (Areas[a].ControlStatus != 0)
        for (double m = 5; m <= 25; m += 5) {
          const double v = needAt(hour - 0.25 + m / 60);
          needMax = std::max(needMax, v);
          needMin = std::min(needMin, v);
        }
      // The purchase x (a sale when negative) must leave its units within their room all the
      // while: needMax - x <= capUp and needMin - x >= -capDown. The least such trade is taken;
      // when no x does both (the need swings wider than the units can), the midway one.
      const double capUp = Usable * rooms[a].Up, capDown = Usable * rooms[a].Down;
      const double least = needMax - capUp, most = needMin + capDown;
      gap[a] = least <= most ? (least > 0 ? least : most < 0 ? most : 0) : (least + most) / 2;
      if (least > most && hour * 3600 <= ExerciseEnd + 1e-6) {
        unserved[a] = std::max(unserved[a], (least - most) / 2);
        swing[a] = std::max(swing[a], needMax - needMin);
      }
      if (Areas[a].ControlStatus != 0) {
        roomUp[a] = std::max(0.0, capUp - needMax + std::max(0.0, gap[a]));
        roomDown[a] = std::max(0.0, capDown + needMin - std::min(0.0, gap[a]));
        if (gap[a] != 0) roomUp[a] = roomDown[a] = 0;  // a buyer or seller itself
      }
      deficit += std::max(0.0, gap[a]);
      surplus += std::max(0.0, -gap[a]);
      up += roomUp[a];
      down += roomDown[a];
    }
    shortfall = std::max({shortfall, deficit - up, surplus - down});
    const double buyShare = deficit > 0 ? std::min(1.0, up / deficit) : 0;
    const double sellShare = surplus > 0 ? std::min(1.0, down / surplus) : 0;
    // Past the exercise the plan does what it can; within it every need must be met.
    const bool within = hour * 3600 <= ExerciseEnd + 1e-6;
    for (std::size_t a = 0; a < n && within; ++a) {
      const double left = gap[a] > 0 ? gap[a] * (1 - buyShare) : -gap[a] * (1 - sellShare);
      unserved[a] = std::max(unserved[a], left);
      notSold[a] = std::max(notSold[a], left);
    }
    if (!record) continue;
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b) {
        double mw = 0;
        std::pair<int, int> pair;
        if (gap[a] > 0 && roomUp[b] > 0) {
          mw = gap[a] * buyShare * roomUp[b] / up;
          pair = {static_cast<int>(a), static_cast<int>(b)};
        } else if (gap[a] < 0 && roomDown[b] > 0) {
          mw = -gap[a] * sellShare * roomDown[b] / down;
          pair = {static_cast<int>(b), static_cast<int>(a)};
        } else {
          continue;
        }
        std::vector<double>& series = amounts[pair];
        series.resize(static_cast<std::size_t>(quarters), 0);
        series[static_cast<std::size_t>(k)] += mw;
      }
  }
  if (record) {
    Trades.clear();
    for (const auto& [pair, series] : amounts)
      for (int k = 0; k < quarters;) {
        const double mw = std::round(series[static_cast<std::size_t>(k)] * 10) / 10;
        int end = k + 1;
        while (end < quarters &&
               std::round(series[static_cast<std::size_t>(end)] * 10) / 10 == mw)
          ++end;
        if (mw >= 0.1)
          Trades.push_back({Areas[static_cast<std::size_t>(pair.first)].Number,
                            Areas[static_cast<std::size_t>(pair.second)].Number,
                            ExerciseStart + k * Quarter, ExerciseStart + end * Quarter, mw});
        k = end;
      }
    for (std::size_t a = 0; a < n; ++a) {
      Areas[a].Unserved = unserved[a];
      Areas[a].Swing = swing[a];
      Areas[a].NotSold = notSold[a];
    }
  }
  return shortfall;
}

void TBuilder::ChooseTheDay() {
  // The source's loading stands at the exercise's start. When the running units cannot follow
  // the profile from there (a snapshot of the day's peak cannot rise with the morning), the day
  // is shifted, by the least whole quarter hours, to where they can, the load changing by at
  // least 5 % over the exercise when some shift allows it; so a peak case starts at the
  // profile's peak and the load falls from it.
  double up = 0, down = 0, load = 0;
  for (const TOurArea& a : Areas) {
    const TRoom room = RoomOf(a);
    up += 0.9 * room.Up;
    down += 0.9 * room.Down;
    load += a.MainLoad;
  }
  if (!(load > 0)) return;
  struct TTry {
    bool Feasible = false;
    double Change = 0, Rise = 0;
  };
  auto attempt = [&](double shift) {
    DayShift = shift;
    std::vector<std::vector<TLoadPoint>> curves;
    for (const TOurArea& a : Areas) curves.push_back(AreaCurve(a, /*withVariation=*/false));
    double lo = 0, hi = 0;
    for (double t = ExerciseStart; t <= ExerciseEnd; t += 300) {
      double need = 0;
      for (std::size_t a = 0; a < Areas.size(); ++a)
        if (!curves[a].empty()) need += (ValueAt(curves[a], t / 3600) - 1) * Areas[a].MainLoad;
      lo = std::min(lo, need);
      hi = std::max(hi, need);
    }
    TTry r;
    r.Feasible = hi <= up && -lo <= down;
    r.Change = (hi - lo) / load;
    r.Rise = hi;
    return r;
  };
  const TTry unshifted = attempt(0);
  if (unshifted.Feasible) {
    DayShift = 0;
    return;
  }
  double best = 0, bestChange = -1;
  bool found = false;
  for (int k = 1; k < 48 && !found; ++k)
    for (const double shift : {0.25 * k, -0.25 * k}) {
      const TTry t = attempt(shift);
      if (!t.Feasible) continue;
      if (t.Change >= 0.05) {
        best = shift;
        found = true;
        break;
      }
      if (t.Change > bestChange) {
        bestChange = t.Change;
        best = shift;
      }
    }
  if (!found && bestChange < 0) {
    DayShift = 0;  // no shift helps: the plan says which areas cannot follow
    return;
  }
  DayShift = best;
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "The running units have %.0f MW of room for the profile's rise of %.0f MW from the "
                "source's loading over the exercise: the day is shifted by %+.2f h, so that the "
                "load at the clock's %s is the profile's at %s",
                up / 0.9, unshifted.Rise, best,
                util::FormatTime(ExerciseStart, 0, true, false, false).c_str(),
                util::FormatTime(ExerciseStart + best * 3600, 0, true, false, false).c_str());
  Note(buf);
}

void TBuilder::PlanTheExercise() {
  if (Options.Profile.Flat) return;
  ChooseTheDay();
  // An area whose need not even the others can cover would show an area control error it can
  // never remove: it is left off automatic control, and says so, instead of teaching that AGC
  // fails; the plan is then made again with its whole need scheduled.
  std::vector<std::string> off;
  for (int round = 0; round < 3; ++round) {
    PlanTrades(/*record=*/true);
    bool changed = false;
    for (TOurArea& a : Areas) {
      if (a.ControlStatus == 0 || a.Unserved <= a.Tolerance) continue;
      off.push_back(WhyItCannotFollow(a, RoomOf(a)));
      a.ControlStatus = 0;
      changed = true;
    }
    if (!changed) break;
  }
  std::map<std::pair<int, int>, double> largest;
  for (const TTrade& t : Trades) {
    double& mw = largest[{t.Buyer, t.Seller}];
    mw = std::max(mw, t.MW);
  }
  std::vector<std::string> pairs;
  for (const auto& [pair, mw] : largest) {
    char buf[96];
    std::snprintf(buf, sizeof buf, mw < 10 ? "%d from %d (up to %.1f MW)" : "%d from %d (up to %.0f MW)",
                  pair.first, pair.second, mw);
    pairs.push_back(buf);
  }
  if (!pairs.empty())
    Note("Where an area's units cannot follow its load, it buys (or sells) the rest by firm "
         "quarter-hour sales in the script, from the exercise's start to the end of the day: " +
         Examples(pairs));
  for (std::string& why : off) Note(std::move(why));
}

void TBuilder::NoteTheLoadCurve() {
  if (Options.Profile.Flat) {
    Note("The load stays as the source gives it all day (no load profile)");
    return;
  }
  double lo = 1e300, hi = 0, endLo = 1e300, endHi = 0;
  std::vector<std::string> flat;
  for (const TOurArea& a : Areas) {
    const std::vector<TLoadPoint> curve = AreaCurve(a);
    if (curve.empty()) {
      flat.push_back(std::to_string(a.Number));
      continue;
    }
    for (const TLoadPoint& p : curve) {
      lo = std::min(lo, p.Value);
      hi = std::max(hi, p.Value);
    }
    const double end = ValueAt(curve, ExerciseEnd / 3600);
    endLo = std::min(endLo, end);
    endHi = std::max(endHi, end);
  }
  char buf[400];
  if (endHi > 0) {
    const std::string endText =
        std::fabs(endHi - endLo) < 0.0005 ? Percent(endLo) : Percent(endLo) + " to " + Percent(endHi);
    std::snprintf(buf, sizeof buf,
                  "The load of each area follows %s: the source's load at %s, %s of it at %s; "
                  "over the day %s to %s",
                  LoadDescription().c_str(), util::FormatTime(ExerciseStart, 0, true, false, false).c_str(),
                  endText.c_str(), util::FormatTime(ExerciseEnd, 0, true, false, false).c_str(), Percent(lo).c_str(),
                  Percent(hi).c_str());
    Note(buf);
  }
  if (!flat.empty())
    Note(std::string(flat.size() == 1 ? "Area " : "Areas ") + Examples(flat) +
         " (as the source numbers them otherwise) " + (flat.size() == 1 ? "has" : "have") +
         " no curve in the load profile: the load stays as the source gives it");
  const auto fixed = std::count_if(Buses.begin(), Buses.end(), [](const TOurBus& b) {
    return b.FixedP != 0 || b.FixedQ != 0;
  });
  if (fixed > 0)
    Note(Plural(static_cast<std::size_t>(std::min<long>(fixed, MaxFixedLoadBuses)), "bus",
                "buses") +
         " with DC line terminals or generators taken as negative loads keep their MW and "
         "Mvar through the day, by load factors in the CHANGES section that take them out of "
         "their area's curve" +
         (fixed > MaxFixedLoadBuses
              ? "; " + std::to_string(fixed - MaxFixedLoadBuses) + " more scale with their area"
              : std::string()));
}

std::string TBuilder::AreaLayout() const {
  // Areas in breadth-first order through their ties, for the layout to start from.
  std::vector<int> order;
  std::set<int> seen;
  for (const TOurArea& start : Areas) {
    if (seen.count(start.Number) > 0) continue;
    std::queue<int> q;
    q.push(start.Number);
    seen.insert(start.Number);
    while (!q.empty()) {
      const int a = q.front();
      q.pop();
      order.push_back(a);
      for (const auto& [x, y] : ConnectedAreas) {
        const int other = x == a ? y : y == a ? x : 0;
        if (other != 0 && seen.insert(other).second) q.push(other);
      }
    }
  }
  const TAreaLayout layout =
      LayOutAreas(order, std::vector<std::pair<int, int>>(ConnectedAreas.begin(), ConnectedAreas.end()));
  // Flows of a thousand MW or more are shown whole, smaller ones to a tenth.
  double largest = 0;
  for (const TOurArea& a : Areas) largest = std::max(largest, std::fabs(a.Export));
  const std::string decimals = largest < 999.95 ? " 1 " : " 0 ";
  std::string s = "AREAFORMBEGIN = 1 1\n";
  for (int a : order)
    s += "AREA = " + std::to_string(a) + " " + Num(std::round(layout.Boxes.at(a).X * 10) / 10) +
         " " + Num(std::round(layout.Boxes.at(a).Y * 10) / 10) + " 0 0 0\n";
  for (const TFlowPlace& f : layout.Flows) {
    const std::string areas = std::to_string(f.AreaA) + " " + std::to_string(f.AreaB) + " ";
    const std::string x = Num(std::round(f.X * 10) / 10);
    s += "AREAFLOW = 0 " + std::to_string(FlowFieldWidth) + decimals + areas + x + " " +
         Num(std::round(f.Y * 10) / 10) + " 0\n";
    s += "AREAFLOW = 1 " + std::to_string(FlowFieldWidth) + decimals + areas + x + " " +
         Num(std::round((f.Y - FieldSpacing) * 10) / 10) + " 0\n";
  }
  s += "AREAFORMEND\n";
  return s;
}

std::string TBuilder::Text(bool withOptions, std::vector<long>* origin) const {
  std::ostringstream out;
  // Ends a line of the case made from the source's line `source` (0: none).
  auto end = [&](long source) {
    out << "\n";
    if (origin) origin->push_back(source);
  };
  auto comment = [&](const std::string& text) {
    out << "% " << OneLine(text);
    end(0);
  };
  // Lines of our own, in one piece.
  auto ours = [&](const std::string& text) {
    out << text;
    if (origin)
      origin->resize(
          origin->size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 0);
  };
  out << "CASE " << CaseName;
  end(0);
  comment("Imported from " + Net.Format + (Net.Title.empty() ? "" : ": " + Net.Title));
  comment("Inertia, damping and ramp rates (where the source gives none) by unit type; area "
          "tolerances " + Num(AreaToleranceShareOfL10) +
          " x L10, L10 = 1.65 e10 sqrt(B Bs), e10 = " + Num(Targets.Epsilon10) +
          " Hz (e1 = " + Num(Targets.Epsilon1) + " Hz) for " +
          Num(std::round(SystemLoad)) + " MW of load; the load follows " + LoadDescription() + ".");
  for (const std::string& line : Result.Summary) comment(line);
  out << "BUS DATA FOLLOWS";
  end(0);
  for (const TOurBus& b : Buses) {
    out << b.Number << " " << Fixed(b.Name, NameWidth) << " 100 " << b.Area << " 1 " << b.Type
        << " " << Num(b.Source->Vm) << " " << Num(b.Va) << " " << Num(b.Pd) << " " << Num(b.Qd)
        << " ";
    long source = b.Source->Line;
    if (b.GenIndex >= 0) {
      const TBusGen& g = Gens[b.GenIndex];
      const double qmax = WidenAllMvarLimits ? Unlimited : g.Qmax;
      const double qmin = WidenAllMvarLimits ? -Unlimited : g.Qmin;
      out << Num(g.Pg) << " " << Num(g.Qg) << " " << Num(b.Source->BaseKV) << " " << Num(g.Vg)
          << " " << Num(qmax) << " " << Num(qmin) << " ";
      if (!g.Units.empty()) source = g.Units.front()->Line;
    } else {
      out << "0 0 " << Num(b.Source->BaseKV) << " 0 0 0 ";
    }
    out << Num(b.Gs / OurBase) << " " << Num(b.Bs / OurBase);
    end(source);
  }
  out << "-9999";
  end(0);
  out << "BRANCH DATA FOLLOWS";
  end(0);
  for (const TOurBranch& br : Branches) {
    out << Buses[br.From].Number << " " << Buses[br.To].Number << " 1 1 "
        << (br.InService ? br.Circuit : -br.Circuit) << " " << br.Type << " " << Num(br.R) << " "
        << Num(br.X) << " " << Num(br.B) << " " << Num(br.RateA) << " " << Num(br.RateB) << " "
        << Num(br.RateC) << " 0 0 " << Num(br.Ratio) << " " << Num(br.Shift) << " 0 0 0 0 0";
    end(br.Source->Line);
  }
  out << "-9999";
  end(0);
  out << "INTERCHANGE DATA FOLLOWS";
  end(0);
  for (const TOurArea& a : Areas) {
    const int slack = a.SlackBus >= 0 ? static_cast<int>(Buses[a.SlackBus].Number) : 0;
    const double tolerance = std::round(a.Tolerance * 100) / 100;
    // The reader takes the 12 characters right after the slack bus's number as a field it
    // skips (blanks, the slack's name, blanks), then the export, the tolerance and the name in
    // the 12 characters after the tolerance, of which it keeps 8.
    out << a.Number << " " << slack << "  "
        << Fixed(a.SlackBus >= 0 ? Buses[a.SlackBus].Name : std::string(), NameWidth) << "  "
        << " " << Num(a.Export) << " " << Num(tolerance) << " " << a.Name;
    end(0);
  }
  out << "-9";
  end(0);
  out << "TIE LINES FOLLOW";
  end(0);
  for (const auto& [k, unused] : Ties) {
    const TOurBranch& br = Branches[k];
    out << Buses[br.From].Number << " " << Buses[br.From].Area << " " << Buses[br.To].Number << " "
        << Buses[br.To].Area << " " << br.Circuit;
    end(br.Source->Line);
  }
  out << "-999";
  end(0);
  out << "END OF DATA";
  end(0);
  bool headed = false;
  for (const TOurBus& b : Buses) {
    if (b.FullName.empty() || b.FullName == b.Name) continue;
    if (!headed) comment("The source's full bus names: number, the name in this case, the full name");
    headed = true;
    out << "% " << b.Number << " " << Fixed(b.Name, NameWidth) << " " << OneLine(b.FullName);
    end(b.Source->Line);
  }

  out << "DYNAMICS";
  end(0);
  out << "GEN NEW ED INFO";
  end(0);
  for (const TOurBus& b : Buses) {
    if (b.GenIndex < 0) continue;
    const TBusGen& g = Gens[b.GenIndex];
    const TCubicCost c = g.HasCost ? g.Cost : TCubicCost{};
    // Participation in proportion to capacity, for areas without costs; none for a unit held
    // at its output.
    const double pf = std::max(0.0, std::min(g.Pmax, Unlimited) - std::max(g.Pmin, 0.0));
    out << b.Number << " " << Num(c.A) << " " << Num(c.B) << " " << Num(c.C) << " " << Num(c.D)
        << " 0 " << Num(g.Pmin) << " " << Num(g.Pmax) << " " << Num(g.Held ? 0 : pf > 0 ? pf : 1)
        << " " << Num(g.Ramp) << " " << Num(g.Ramp) << " " << Num(g.Inertia) << " "
        << Num(g.Damping);
    end(g.Units.empty() ? b.Source->Line : g.Units.front()->Line);
  }
  out << "-1";
  end(0);
  out << "END DYNAMICS";
  end(0);
  // The day's load only in the case itself: the builder's own solutions are of the source's
  // loading, which the case reaches at its start time.
  if (withOptions) ours(Changes());
  if (withOptions) {
    std::ostringstream options;
    options << "OPTIONS\n";
    options << "STARTTIME = " << Num(ExerciseStart) << "\nENDTIME = " << Num(ExerciseEnd)
            << "\nSIMTIMESPEEDUP = 60\n";
    options << "HOMEAREA = " << HomeArea << "\n";
    for (const TOurArea& a : Areas)
      options << "AREACONTROLSTATUS = " << a.Number << " " << a.ControlStatus << "\n";
    options << "ENFORCEGENMWRAMPLIMITS = 1\nCHECKHEATING = 1\nSHOWCLOCK = 1\nVOLTAGEINPU = 1\n";
    options << "SYSFREQMODEL = " << (Options.ConstantFrequency ? 0 : 1) << "\n";
    options << "SCHEDSYSFREQ = " << Num(Net.Frequency) << "\n";
    options << "CPSEPSILON1 = " << Num(Targets.Epsilon1)
            << "\nCPSEPSILON10 = " << Num(Targets.Epsilon10) << "\n";
    // A name with blanks or commas is read back only between quotes.
    const std::string& oneline = Options.OnelineName;
    if (!oneline.empty())
      options << "MAINONELINE = "
              << (oneline.find_first_of(" \t,") == std::string::npos ? oneline
                                                                     : "\"" + oneline + "\"")
              << "\n";
    options << AreaLayout();
    ours(options.str());
  }
  return out.str();
}

std::string TBuilder::Transactions() const {
  // The net interchanges split into sales, the largest exporter selling to the largest
  // importer until every area's share is covered: at most one sale fewer than areas.
  std::vector<std::pair<double, int>> left;  // MW still to export, area number
  for (const TOurArea& a : Areas) left.emplace_back(a.Export, a.Number);
  std::string script;
  for (;;) {
    auto seller = std::max_element(left.begin(), left.end());
    auto buyer = std::min_element(left.begin(), left.end());
    const double amount = std::min(seller->first, -buyer->first);
    if (amount < 0.05) break;
    char line[128];
    std::snprintf(line, sizeof line, "0 00:00:00 TRANSACTION %d %d MWFIRM 23:59:59 %.3f 25.00\n",
                  buyer->second, seller->second, amount);
    script += line;
    seller->first -= amount;
    buyer->first += amount;
  }
  // The exercise's plan: where an area cannot follow its load alone.
  auto clock = [](double t) {
    const long s = std::clamp(static_cast<long>(std::lround(t)), 0L, 86399L);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return std::string(buf);
  };
  for (const TTrade& t : Trades) {
    char line[128];
    std::snprintf(line, sizeof line, "0 %s TRANSACTION %d %d MWFIRM %s %.1f 25.00\n",
                  clock(t.Start).c_str(), t.Buyer, t.Seller, clock(t.End).c_str(), t.MW);
    script += line;
  }
  return script;
}

class TQuietSink : public TMessageSink {
 public:
  void ShowBox(const std::string& text, const std::string& caption) override {
    Boxes.push_back(caption.empty() ? text : caption + ": " + text);
  }
  void LogLine(const std::string&) override {}
  std::vector<std::string> Boxes;
};

TBuilder::TSolvedCase TBuilder::ReadBack(bool withOptions) const {
  std::vector<long> origin;
  const std::string text = Text(withOptions, &origin);
  return ReadBack(text, origin);
}

TBuilder::TSolvedCase TBuilder::ReadBack(const std::string& text,
                                         const std::vector<long>& origin) const {
  TQuietSink sink;
  TSolvedCase solved;
  try {
    solved.System =
        model::ReadCaseText(text, "the imported case", /*readOptions=*/true, solved.Settings, sink);
  } catch (const TFileError& e) {
    // A fault of the builder, not of the user's file (the readers check what they take): said
    // with what the case reader refused and the source record the line was made from.
    const long line = e.Line >= 1 && static_cast<std::size_t>(e.Line) <= origin.size()
                          ? origin[static_cast<std::size_t>(e.Line) - 1]
                          : 0;
    throw TOhmoraError("The imported case does not read back: " + e.Message + " (" + e.Field +
                       ": " + e.Offending + ")" +
                       (line > 0 ? "; it was made from line " + std::to_string(line) + " of " +
                                       (Net.File.empty() ? std::string("the source") : Net.File)
                                 : std::string()));
  }
  return solved;
}

TBuilder::TSolvedCase TBuilder::SolveText() const {
  TSolvedCase solved = ReadBack(/*withOptions=*/false);
  TQuietSink sink;
  solution::TSolverContext ctx(sink, solved.Settings);
  solution::PrepareCaseForSolution(*solved.System, ctx);
  solution::UseScheduledChanges(ctx);
  ctx.MessageLevel = -1;
  solved.Code = solution::SolveCommand(solved.Settings.StartTime, solved.System.get(), ctx);
  return solved;
}

bool TBuilder::UnitsAt(const TSolvedCase& c, std::int64_t number, TUnitsAt& at) const {
  const int bus = c.System->FindBus(static_cast<std::int32_t>(number));
  if (bus < 1) return false;
  at = {};
  for (std::int32_t g : c.System->Bus(bus).Gens) {
    const model::GenRec& gen = c.System->Gen(g);
    if (!gen.InService) continue;
    at.P += dispatch::MWOutput(gen, c.Settings) * OurBase;
    at.Q += gen.Q * OurBase;
  }
  at.Angle = static_cast<double>(c.System->Bus(bus).Angle) * 180 / 3.14159265358979323846;
  return true;
}

bool TBuilder::BeyondMvarLimits(int bus, double q) const {
  const TBusGen& g = Gens[Buses[bus].GenIndex];
  return (g.Qmax < Unlimited && q > g.Qmax + 1e-6) || (g.Qmin > -Unlimited && q < g.Qmin - 1e-6);
}

void TBuilder::MoveALimitedSlack(TSolvedCase& solved) {
  // Our slack has no Mvar limits; the source tools hold a slack generator at its limit like any
  // other and let a voltage-held bus take over the slack, the angles then turned so that the
  // old slack keeps its angle. The same is done here, in the case itself: as often as the new
  // slack is beyond its own units' limits in turn, each time to the voltage-held bus with the
  // widest Mvar range among those within their limits, which is the least likely to be driven
  // beyond them by the slack's share.
  int slack = -1;
  for (std::size_t i = 0; i < Buses.size() && slack < 0; ++i)
    if (Buses[i].Type == 3 && Buses[i].GenIndex >= 0) slack = static_cast<int>(i);
  if (slack < 0 || Gens[Buses[slack].GenIndex].Units.empty()) return;
  const int first = slack;
  TUnitsAt at;
  if (!UnitsAt(solved, Buses[slack].Number, at) || !BeyondMvarLimits(slack, at.Q)) return;

  // The source tool's first pass has no limits at all: the first slack's output and the
  // generators still within their limits come from there.
  WidenAllMvarLimits = true;
  const TSolvedCase open = SolveText();
  WidenAllMvarLimits = false;
  if (open.Code != 0 || !UnitsAt(open, Buses[slack].Number, at) || !BeyondMvarLimits(slack, at.Q))
    return;
  const TSolvedCase* current = &open;  // the solution the next slack is chosen from

  std::vector<std::string> chain;
  std::set<int> tried{slack};
  for (int round = 0; round < MaxSlackMoves; ++round) {
    int next = -1;
    double nextAngle = 0, widest = -1;
    for (std::size_t i = 0; i < Buses.size(); ++i) {
      if (Buses[i].Type != 2 || Buses[i].GenIndex < 0 || tried.count(static_cast<int>(i)) > 0)
        continue;
      const TBusGen& g = Gens[Buses[i].GenIndex];
      TUnitsAt there;
      if (!UnitsAt(*current, Buses[i].Number, there) ||
          BeyondMvarLimits(static_cast<int>(i), there.Q))
        continue;
      const double range = g.Qmax - g.Qmin;
      if (range > widest) {
        widest = range;
        next = static_cast<int>(i);
        nextAngle = there.Angle;
      }
    }
    if (next < 0) break;
    tried.insert(next);

    TOurBus& old = Buses[slack];
    TBusGen& oldGen = Gens[old.GenIndex];
    const double savedPg = oldGen.Pg, savedVa = Buses[next].Va;
    old.Type = 2;
    oldGen.Pg = at.P;  // the output it had as the slack, held from now on
    Buses[next].Type = 3;
    Buses[next].Va = nextAngle;
    TSolvedCase moved = SolveText();
    TUnitsAt firstAt;
    if (moved.Code == 0 && UnitsAt(moved, Buses[first].Number, firstAt)) {
      // One turn of every angle (the power flow is the same) brings the first slack to its angle.
      Buses[next].Va += Buses[first].Va - firstAt.Angle;
      moved = SolveText();
    }
    if (moved.Code != 0) {
      old.Type = 3;
      oldGen.Pg = savedPg;
      Buses[next].Type = 2;
      Buses[next].Va = savedVa;
      break;
    }
    chain.push_back(std::to_string(Buses[next].Number));
    solved = std::move(moved);
    slack = next;
    if (!UnitsAt(solved, Buses[slack].Number, at) || !BeyondMvarLimits(slack, at.Q)) break;
    current = &solved;
  }
  if (chain.empty()) return;
  std::string moves = "bus " + chain.front();
  for (std::size_t k = 1; k < chain.size(); ++k) moves += ", then bus " + chain[k];
  Note("The slack bus " + std::to_string(Buses[first].Number) +
       " is at its Mvar limit in the initial state: " + moves +
       (chain.size() > 1 ? " take" : " takes") + " over the slack (the voltage-held bus of the "
       "widest Mvar range within its limits, as often as the new slack is beyond its own)");
}

namespace {

// The normal band of service voltage the report card judges buses by (ANSI C84.1 Range A).
constexpr double BandLow = 0.95, BandHigh = 1.05;
// A branch loaded above this share of its rating at the start is near it: the day's rise of the
// load (a tenth over a morning's exercise) can take it over.
constexpr double NearRating = 0.9;

struct TVoltageBand {
  int Outside = 0;
  double Lowest = 1e9, Highest = -1e9;
  std::int64_t LowestBus = 0, HighestBus = 0;
};

TVoltageBand VoltageBand(const model::PowerSystem& system) {
  TVoltageBand band;
  for (int i = 1; i <= system.BusCount(); ++i) {
    const model::BusRec& bus = system.Bus(i);
    if (!bus.Energised) continue;
    const double v = static_cast<double>(bus.Voltage);
    if (v < band.Lowest) {
      band.Lowest = v;
      band.LowestBus = bus.Number;
    }
    if (v > band.Highest) {
      band.Highest = v;
      band.HighestBus = bus.Number;
    }
    if (v < BandLow || v > BandHigh) ++band.Outside;
  }
  return band;
}

}  // namespace

void TBuilder::NoteTheStartingState(const model::PowerSystem& system, const TLinesByKey& lines) {
  const TVoltageBand band = VoltageBand(system);
  int above = 0, near = 0;
  double worst = 0;
  std::string worstName;
  for (const TOurBranch& br : Branches) {
    const auto it = lines.find({Buses[br.From].Number, Buses[br.To].Number, br.Circuit});
    if (it == lines.end() || !br.InService || br.RateA <= 0) continue;
    const model::TTRLine& line = *it->second;
    const double loading =
        solution::BranchMVA(system, line, line.FromBus) * OurBase / br.RateA;  // the rating now
    if (loading > 1)
      ++above;
    else if (loading > NearRating)
      ++near;
    if (loading > worst) {
      worst = loading;
      worstName = std::to_string(Buses[br.From].Number) + "-" + std::to_string(Buses[br.To].Number);
    }
  }
  char buf[400];
  std::string s;
  if (band.Outside > 0) {
    std::snprintf(buf, sizeof buf,
                  "At the start %d of the live buses lie outside %.2f-%.2f pu (the lowest %.4f pu "
                  "at bus %lld, the highest %.4f pu at bus %lld)",
                  band.Outside, BandLow, BandHigh, band.Lowest,
                  static_cast<long long>(band.LowestBus), band.Highest,
                  static_cast<long long>(band.HighestBus));
    s = buf;
  } else {
    s = "At the start every live bus lies within 0.95-1.05 pu";
  }
  if (above > 0 || near > 0) {
    std::snprintf(buf, sizeof buf, " (the highest %.1f %% on %s)", worst * 100, worstName.c_str());
    s += "; " +
         (above > 0 ? Plural(static_cast<std::size_t>(above), "branch is", "branches are") +
                          " above their rating and " + std::to_string(near) + " more"
                    : std::string("no branch is above its rating, ") + std::to_string(near)) +
         " above " + std::to_string(static_cast<int>(NearRating * 100)) +
         " % of it, which the load's rise may take over" + buf;
  } else {
    s += "; no branch is above " + std::to_string(static_cast<int>(NearRating * 100)) +
         " % of its rating";
  }
  if (band.Outside == 0 && above == 0) {
    Note(s);
    return;
  }
  s += ". The session report card counts them from the first step, before the student acts";
  // Held Mvar limits are the usual cause of a low voltage profile: the source tool's own pass
  // without them says how many buses that leaves outside.
  if (band.Outside > 0 && !Options.NoVarLimits) {
    WidenAllMvarLimits = true;
    const TSolvedCase open = SolveText();
    WidenAllMvarLimits = false;
    if (open.Code == 0) {
      const TVoltageBand openBand = VoltageBand(*open.System);
      if (openBand.Outside * 4 <= band.Outside * 3) {
        std::snprintf(buf, sizeof buf,
                      "; without Mvar limits (--no-var-limits) %d buses would lie outside the band",
                      openBand.Outside);
        s += buf;
      }
    }
  }
  Note(s);
}

void TBuilder::Solve() {
  TSolvedCase solved = SolveText();
  if (solved.Code == 0 && !Options.NoVarLimits) MoveALimitedSlack(solved);
  const int code = solved.Code;
  model::PowerSystem* system = solved.System.get();
  Result.Solved = code == 0;
  if (!Result.Solved) {
    Note("The initial power flow does not converge (code " + std::to_string(code) +
         "): areas are scheduled to export nothing");
    return;
  }
  // A slack's P in the source is rarely what the solution gives it (losses differ, the file
  // may hold an estimate): its setpoint becomes its solved output, so that the case starts in
  // balance instead of the frequency model taking the difference for a surplus.
  std::vector<std::string> slacks;
  for (std::size_t i = 0; i < Buses.size(); ++i) {
    TOurBus& b = Buses[i];
    TUnitsAt at;
    if (b.Type != 3 || b.GenIndex < 0 || !UnitsAt(solved, b.Number, at)) continue;
    TBusGen& g = Gens[b.GenIndex];
    if (std::fabs(at.P - g.Pg) < 0.05) continue;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld (%.1f -> %.1f MW)", static_cast<long long>(b.Number), g.Pg,
                  at.P);
    slacks.push_back(buf);
    g.Pg = at.P;
    if (!g.Held) {
      g.Pmax = std::max(g.Pmax, g.Pg);
      g.Pmin = std::min(g.Pmin, g.Pg);
    } else {
      g.Pmax = g.Pmin = g.Pg;
    }
  }
  if (!slacks.empty())
    Note(std::string(slacks.size() == 1 ? "The slack unit's" : "The slack units'") +
         " MW setpoint is its output in the initial solution: " + Examples(slacks));
  // A branch loaded beyond its rating in the initial state would heat and trip within the
  // first hours: its rating is raised to the initial loading with a tenth in hand.
  TLinesByKey byKey;
  for (const model::TTRLine* line = system->BranchHead; line; line = line->Next)
    byKey[{line->FromNumber, line->ToNumber, line->Circuit}] = line;
  std::vector<std::string> raised;
  for (TOurBranch& br : Branches) {
    const auto it = byKey.find({Buses[br.From].Number, Buses[br.To].Number, br.Circuit});
    if (it == byKey.end() || !br.InService || br.RateA <= 0) continue;
    const model::TTRLine& line = *it->second;
    if (solution::BranchLoadingPercent(*system, line, line.FromBus) <= 100) continue;
    const double mva = solution::BranchMVA(*system, line, line.FromBus) * OurBase;
    const double rating = std::ceil(mva * 1.1);
    // A flow beyond any rating the sources may give comes from values no network has.
    if (!(rating <= MaxSourceValue))
      throw TFileError("The initial power flow puts " + Num(mva) + " MVA on the branch from bus " +
                           std::to_string(Buses[br.From].Number) + " to bus " +
                           std::to_string(Buses[br.To].Number) +
                           ": its rating cannot be raised that far",
                       Net.File, br.Source->Line, "branch rating", Num(br.RateA));
    raised.push_back(std::to_string(Buses[br.From].Number) + "-" +
                     std::to_string(Buses[br.To].Number) + " (" + Num(br.RateA) + " -> " +
                     Num(rating) + " MVA)");
    br.RateA = rating;
    br.RateB = std::max(br.RateB, rating);
    br.RateC = std::max(br.RateC, rating);
  }
  if (!raised.empty())
    Note(Plural(raised.size(), "branch", "branches") +
         " loaded beyond their rating in the initial state had their ratings raised: " +
         Examples(raised));
  NoteTheStartingState(*system, byKey);
  for (int i = 1; i <= system->AreaCount(); ++i) {
    const auto it = AreaIndex.find(system->Area(i).Number);
    if (it == AreaIndex.end()) continue;
    Areas[it->second].Export = dispatch::AreaExport(*system, i, dispatch::KindMW) * OurBase;
  }
}

TImportedCase TBuilder::Build(const std::string& caseName) {
  CaseName = OneLine(caseName);
  Note("Read " + Net.Format + ": " + Plural(Net.Buses.size(), "bus", "buses") + ", " +
       Plural(Net.Gens.size(), "generator", "generators") + ", " +
       Plural(Net.Branches.size(), "branch", "branches"));
  for (const std::string& n : Net.Notes) Note(n);
  if (Options.NoVarLimits) Note("Every generator's Mvar limits are widened (no Mvar limits)");
  MakeBuses();
  MakeGens();
  MakeBranches();
  OneSlackPerIsland();
  MakeAreas();
  NoteTheUnits();
  if (std::none_of(Buses.begin(), Buses.end(), [](const TOurBus& b) { return b.Type == 3; }))
    throw TOhmoraError("The network has no slack bus (type 3)");
  Solve();
  NoteTheLoadCurve();
  PlanTheExercise();
  Result.BusCount = static_cast<int>(Buses.size());
  Result.GenCount = static_cast<int>(Gens.size());
  Result.BranchCount = static_cast<int>(Branches.size());
  Result.AreaCount = static_cast<int>(Areas.size());
  Result.TieCount = static_cast<int>(Ties.size());
  Result.HomeArea = HomeArea;
  Result.Script = Transactions();
  if (!Result.Script.empty())
    Note(
        "The areas' initial interchange is kept all day by firm transactions in the script "
        "beside the case");
  std::vector<long> origin;
  Result.Text = Text(true, &origin);  // last: its comment lines repeat the summary
  // What is written is what the case reader reads: an import that cannot be read back fails.
  ReadBack(Result.Text, origin);
  return std::move(Result);
}

}  // namespace

TCubicCost FitCost(const TSourceCost& cost, double pMin, double pMax) {
  if (cost.Kind == TSourceCost::TKind::Polynomial) {
    const std::vector<double>& c = cost.Coefficients;
    if (c.size() <= 4) {
      TCubicCost r;
      if (!c.empty()) r.A = c[0];
      if (c.size() > 1) r.B = c[1];
      if (c.size() > 2) r.C = c[2];
      if (c.size() > 3) r.D = c[3];
      return r;
    }
    std::vector<double> xs, ys;
    for (int k = 0; k <= 40; ++k) {
      const double p = pMin + (pMax - pMin) * k / 40.0;
      xs.push_back(p);
      ys.push_back(Polynomial(c, p));
    }
    return FitConvex(xs, ys, pMin, pMax);
  }
  if (cost.Kind == TSourceCost::TKind::PiecewiseLinear) {
    std::vector<double> xs, ys;
    for (const auto& [p, f] : cost.Points) {
      xs.push_back(p);
      ys.push_back(f);
    }
    if (xs.empty()) return {};
    const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    return FitConvex(xs, ys, std::min(pMin, *lo), std::max(pMax, *hi));
  }
  return {};
}

TFrequencyTargets SizedFrequencyTargets(double loadMW, double scheduledHz) {
  const double eastern = std::fabs(scheduledHz - 50) < std::fabs(scheduledHz - 60) ? 0.020 : 0.018;
  const double scale =
      loadMW >= EasternLoadMW ? 1 : std::pow(EasternLoadMW / std::max(loadMW, 1.0), 0.25);
  // Rounded as the case writes them, so that the tolerances drawn from them are the card's.
  TFrequencyTargets t;
  t.Epsilon1 = std::round(eastern * scale * 1e4) / 1e4;
  t.Epsilon10 = std::round(eastern * scale / std::sqrt(10.0) * 1e5) / 1e5;
  return t;
}

TImportedCase BuildCase(const TSourceNetwork& net, const TImportOptions& options,
                        const std::string& caseName) {
  TImportedCase built = TBuilder(net, options).Build(caseName);
  if (built.Solved) return built;
  // DC converters drawing what their records give can ask more reactive power than the
  // network carries at the taps we hold; holding their voltage instead, as the source tools'
  // simpler model does, may solve.
  TSourceNetwork held = net;
  if (!HoldConverterVoltages(held)) return built;
  TImportedCase again = TBuilder(held, options).Build(caseName);
  return again.Solved ? again : built;
}

}  // namespace ohmora::import
