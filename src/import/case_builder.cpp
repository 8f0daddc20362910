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
#include "import/source_checks.h"
#include "model/case_reader.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

constexpr double Unlimited = 9999;
constexpr double OurBase = 100;  // MVA
constexpr std::size_t NameWidth = 8;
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
  bool HasCost = true;
  TCubicCost Cost;
};

struct TOurBus {
  const TSourceBus* Source = nullptr;
  std::int64_t Number = 0;
  std::string Name;
  int Type = 0;  // 0 load, 2 generator, 3 slack
  double Pd = 0, Qd = 0, Gs = 0, Bs = 0;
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
  double Load = 0;
  double Export = 0;  // MW, from the solved initial state
  bool Costs = true;
};

class TBuilder {
 public:
  TBuilder(const TSourceNetwork& net, const TImportOptions& options) : Net(net), Options(options) {}

  TImportedCase Build(const std::string& caseName);

 private:
  void Note(std::string s) { Result.Summary.push_back(std::move(s)); }
  void CheckCost(const TCubicCost& cost, const TSourceGen& gen) const;
  void MakeBuses();
  void MakeGens();
  void MakeBranches();
  void MakeAreas();
  void OneSlackPerIsland();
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
  // The network read back without options and its initial power flow solved.
  TSolvedCase SolveText() const;
  void MoveALimitedSlack(TSolvedCase& solved);
  bool WidenAllMvarLimits = false;  // for the source tool's first pass, which has none
  std::string AreaLayout() const;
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
  if (!renumbered.empty())
    Note(Plural(renumbered.size(), "bus number", "bus numbers") +
         " beyond our range renumbered: " + Examples(renumbered));
  if (!cut.empty())
    Note(Plural(cut.size(), "bus name", "bus names") + " longer than " + std::to_string(NameWidth) +
         " characters cut short: " + Examples(cut));
  if (isolated > 0)
    Note(Plural(isolated, "isolated bus", "isolated buses") +
         " kept de-energised, with their branches open");
}

void TBuilder::MakeGens() {
  std::map<int, TBusGen> byBus;
  int off = 0, atLoadBus = 0, remote = 0, widened = 0, fitted = 0, noCost = 0;
  for (const TSourceGen& g : Net.Gens) {
    if (!g.InService) {
      ++off;
      continue;
    }
    const int bus = BusOf.at(g.Bus);
    const TSourceBus& src = *Buses[bus].Source;
    if (src.Type == 4) {
      ++off;
      continue;
    }
    if (src.Type == 1) {
      // A generator at a bus whose voltage is not held injects fixed powers: a negative load.
      Buses[bus].Pd -= g.Pg;
      Buses[bus].Qd -= g.Qg;
      ++atLoadBus;
      continue;
    }
    if (g.RegulatedBus != 0 && g.RegulatedBus != g.Bus) ++remote;
    byBus[bus].Units.push_back(&g);
  }
  for (auto& [bus, bg] : byBus) {
    bool anyCost = false;
    std::vector<TCubicCost> costs;
    std::vector<std::pair<double, double>> ranges;
    for (const TSourceGen* g : bg.Units) {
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
      double pmin = g->Pmin, pmax = g->Pmax;
      if (pmax < pmin) std::swap(pmin, pmax);
      if (g->Pg > pmax || g->Pg < pmin) {
        // Our generators are kept inside their limits: a setpoint outside them widens them.
        pmax = std::max(pmax, g->Pg);
        pmin = std::min(pmin, g->Pg);
        ++widened;
      }
      bg.Pmax = std::min(bg.Pmax + pmax, Unlimited);
      bg.Pmin = std::max(bg.Pmin + pmin, -Unlimited);
      const double ramp = g->RampMWPerMinute > 0
                              ? g->RampMWPerMinute
                              : DefaultRampShare * std::min(std::max(std::fabs(pmax), 1.0), 5000.0);
      bg.Ramp += ramp;
      if (g->Cost.Kind == TSourceCost::TKind::None) {
        bg.HasCost = false;
      } else {
        anyCost = true;
        const auto [lo, hi] = FitRange(pmin, pmax);
        costs.push_back(FitCost(g->Cost, lo, hi));
        CheckCost(costs.back(), *g);
        ranges.emplace_back(lo, hi);
        const bool exact =
            g->Cost.Kind == TSourceCost::TKind::Polynomial && g->Cost.Coefficients.size() <= 4;
        if (!exact) {
          ++fitted;
          Result.LargestCostMisfit = std::max(Result.LargestCostMisfit, costs.back().Misfit);
        }
      }
    }
    bg.HasCost = bg.HasCost && anyCost;
    if (!bg.HasCost) ++noCost;
    if (bg.HasCost && costs.size() == 1) {
      bg.Cost = costs[0];
    } else if (bg.HasCost) {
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
      Result.LargestCostMisfit = std::max(Result.LargestCostMisfit, bg.Cost.Misfit);
    }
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
    Note(Plural(remote, "generator", "generators") +
         " regulating a remote bus now hold their own bus's voltage");
  if (widened > 0)
    Note(Plural(widened, "generator's", "generators'") +
         " MW limits widened to take in their present output");
  if (fitted > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", Result.LargestCostMisfit);
    Note(Plural(fitted, "cost curve", "cost curves") +
         " fitted by a convex cubic; the largest misfit is " + buf + " $/h");
  }
  if (noCost > 0)
    Note(Plural(noCost, "generator has", "generators have") +
         " no cost data: their areas share their load by participation factors");
}

void TBuilder::MakeBranches() {
  const double zScale = OurBase / Net.BaseMVA;  // impedances onto our 100 MVA base
  std::map<std::pair<int, int>, std::set<int>> circuits;
  int renamed = 0, chargedTaps = 0;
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
    const double a = b.Ratio == 0 ? 1 : b.Ratio;
    if (b.InService && b.B != 0 && a != 1) {
      // Our stamp puts the from end's half of the charging outside the ratio, the source tools
      // inside it (B/2 / a^2): the difference is a shunt at the from bus.
      Buses[b.From].Bs += b.B / 2 * (1 / (a * a) - 1) * OurBase;
      ++chargedTaps;
    }
    Branches.push_back(b);
  }
  if (renamed > 0)
    Note(Plural(renamed, "circuit identifier", "circuit identifiers") +
         " that our numeric field cannot hold were renumbered");
  if (chargedTaps > 0)
    Note(Plural(chargedTaps, "transformer", "transformers") +
         " with line charging and an off-nominal ratio: part of the charging moved to a bus shunt");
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
    const std::int64_t g = Options.Grouping == TAreaGrouping::Zones ? b.Source->Zone
                           : Options.Grouping == TAreaGrouping::One ? 1
                                                                    : b.Source->Area;
    numberOf.emplace(g, 0);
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
    const std::int64_t g = Options.Grouping == TAreaGrouping::Zones ? b.Source->Zone
                           : Options.Grouping == TAreaGrouping::One ? 1
                                                                    : b.Source->Area;
    b.Area = numberOf.at(g);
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
  // The interchange slack: the source's own where it holds a generator, else the system slack
  // when it lies in the area, else the area's largest generator.
  for (TOurArea& a : Areas) {
    int best = -1;
    double largest = -1;
    for (std::size_t i = 0; i < Buses.size(); ++i) {
      const TOurBus& b = Buses[i];
      if (b.Area != a.Number) continue;
      a.Load += b.Pd;
      if (b.GenIndex < 0) continue;
      const TBusGen& g = Gens[b.GenIndex];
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
          if (Buses[s].GenIndex >= 0 && Buses[s].Area == a.Number &&
              (best < 0 || Buses[best].Type != 3))
            best = s;
        }
    a.SlackBus = best;
    if (best < 0) a.Costs = false;
  }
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

std::string TBuilder::AreaLayout() const {
  // Areas in breadth-first order through their ties fill a grid row by row, every other row
  // reversed, so that neighbours in the order sit side by side or one above the other.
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
  const int n = static_cast<int>(order.size());
  const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
  const int rows = (n + columns - 1) / columns;
  std::map<int, std::pair<double, double>> at;
  for (int k = 0; k < n; ++k) {
    const int r = k / columns;
    int c = k % columns;
    if (r % 2 == 1) c = columns - 1 - c;
    at[order[k]] = {100.0 * (c + 0.5) / columns, 100.0 - 100.0 * (r + 0.5) / std::max(rows, 1)};
  }
  std::string s = "AREAFORMBEGIN = 1 1\n";
  for (int a : order)
    s += "AREA = " + std::to_string(a) + " " + Num(std::round(at[a].first)) + " " +
         Num(std::round(at[a].second)) + " 0 0 0\n";
  for (const auto& [a, b] : ConnectedAreas) {
    const double x = (at[a].first + at[b].first) / 2 - 6;
    const double y = (at[a].second + at[b].second) / 2;
    s += "AREAFLOW = 0 6 1 " + std::to_string(a) + " " + std::to_string(b) + " " +
         Num(std::round(x)) + " " + Num(std::round(y + 4)) + " 0\n";
    s += "AREAFLOW = 1 6 1 " + std::to_string(a) + " " + std::to_string(b) + " " +
         Num(std::round(x)) + " " + Num(std::round(y - 2)) + " 0\n";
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
  out << "CASE " << CaseName;
  end(0);
  comment("Imported from " + Net.Format + (Net.Title.empty() ? "" : ": " + Net.Title));
  comment("Every generator's inertia is " + Num(DefaultInertia) + " s and its damping " +
          Num(DefaultDamping) + "; ramp rates where the source gives none are " +
          Num(DefaultRampShare * 100) + " % of P max per minute.");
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
    const double tolerance = std::max(10.0, 0.02 * std::fabs(a.Load));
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

  out << "DYNAMICS";
  end(0);
  out << "GEN NEW ED INFO";
  end(0);
  for (const TOurBus& b : Buses) {
    if (b.GenIndex < 0) continue;
    const TBusGen& g = Gens[b.GenIndex];
    const TCubicCost c = g.HasCost ? g.Cost : TCubicCost{};
    // Participation in proportion to capacity, for areas without costs.
    const double pf = std::max(0.0, std::min(g.Pmax, Unlimited) - std::max(g.Pmin, 0.0));
    out << b.Number << " " << Num(c.A) << " " << Num(c.B) << " " << Num(c.C) << " " << Num(c.D)
        << " 0 " << Num(g.Pmin) << " " << Num(g.Pmax) << " " << Num(pf > 0 ? pf : 1) << " "
        << Num(g.Ramp) << " " << Num(g.Ramp) << " " << Num(DefaultInertia) << " "
        << Num(DefaultDamping);
    end(g.Units.empty() ? b.Source->Line : g.Units.front()->Line);
  }
  out << "-1";
  end(0);
  out << "END DYNAMICS";
  end(0);
  if (withOptions) {
    std::ostringstream options;
    options << "OPTIONS\n";
    options << "STARTTIME = 28800\nENDTIME = 36000\nSIMTIMESPEEDUP = 60\n";
    options << "HOMEAREA = " << HomeArea << "\n";
    for (const TOurArea& a : Areas)
      options << "AREACONTROLSTATUS = " << a.Number << " "
              << (a.SlackBus < 0 ? 0
                  : a.Costs      ? 2
                                 : 1)
              << "\n";
    options << "ENFORCEGENMWRAMPLIMITS = 1\nCHECKHEATING = 1\nSHOWCLOCK = 1\nVOLTAGEINPU = 1\n";
    // A name with blanks or commas is read back only between quotes.
    const std::string& oneline = Options.OnelineName;
    if (!oneline.empty())
      options << "MAINONELINE = "
              << (oneline.find_first_of(" \t,") == std::string::npos ? oneline
                                                                     : "\"" + oneline + "\"")
              << "\n";
    options << AreaLayout();
    const std::string text = options.str();
    out << text;
    if (origin)
      origin->resize(
          origin->size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 0);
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

void TBuilder::MoveALimitedSlack(TSolvedCase& solved) {
  // Our slack has no Mvar limits; the source tools hold a slack generator at its limit like any
  // other and let the first voltage-held bus take over the slack, the angles then turned back so
  // that the old slack keeps its angle. The same is done here, in the case itself.
  int slack = -1;
  for (std::size_t i = 0; i < Buses.size() && slack < 0; ++i)
    if (Buses[i].Type == 3 && Buses[i].GenIndex >= 0) slack = static_cast<int>(i);
  if (slack < 0) return;
  const TBusGen& sg = Gens[Buses[slack].GenIndex];
  if (sg.Units.empty()) return;
  double qmax = 0, qmin = 0;
  for (const TSourceGen* u : sg.Units) {
    qmax += u->Qmax;
    qmin += u->Qmin;
  }
  auto genAt = [&](const TSolvedCase& c, std::int64_t number, double& p, double& q, double& angle) {
    const int bus = c.System->FindBus(static_cast<std::int32_t>(number));
    if (bus < 1) return false;
    p = q = 0;
    for (std::int32_t g : c.System->Bus(bus).Gens) {
      const model::GenRec& gen = c.System->Gen(g);
      if (!gen.InService) continue;
      p += dispatch::MWOutput(gen, c.Settings) * OurBase;
      q += gen.Q * OurBase;
    }
    angle = static_cast<double>(c.System->Bus(bus).Angle) * 180 / 3.14159265358979323846;
    return true;
  };
  auto violated = [&](double q) {
    return (qmax < Unlimited && q > qmax + 1e-6) || (qmin > -Unlimited && q < qmin - 1e-6);
  };
  double p = 0, q = 0, angle = 0;
  if (!genAt(solved, Buses[slack].Number, p, q, angle) || !violated(q)) return;

  // The source tool's first pass has no limits at all: its slack output and the generators
  // still within their limits come from there.
  WidenAllMvarLimits = true;
  TSolvedCase open = SolveText();
  WidenAllMvarLimits = false;
  if (open.Code != 0 || !genAt(open, Buses[slack].Number, p, q, angle) || !violated(q)) return;
  int next = -1;
  double nextAngle = 0;
  for (std::size_t i = 0; i < Buses.size() && next < 0; ++i) {
    if (Buses[i].Type != 2 || Buses[i].GenIndex < 0) continue;
    const TBusGen& g = Gens[Buses[i].GenIndex];
    double gp = 0, gq = 0, ga = 0;
    if (genAt(open, Buses[i].Number, gp, gq, ga) && gq <= g.Qmax + 1e-6 && gq >= g.Qmin - 1e-6) {
      next = static_cast<int>(i);
      nextAngle = ga;
    }
  }
  if (next < 0) return;

  TOurBus& old = Buses[slack];
  TBusGen& oldGen = Gens[old.GenIndex];
  const double savedPg = oldGen.Pg;
  old.Type = 2;
  oldGen.Pg = p;
  Buses[next].Type = 3;
  Buses[next].Va = nextAngle;
  TSolvedCase moved = SolveText();
  double dummyP = 0, dummyQ = 0, oldAngle = 0;
  if (moved.Code == 0 && genAt(moved, old.Number, dummyP, dummyQ, oldAngle)) {
    // One turn of every angle (the power flow is the same) brings the old slack to its angle.
    Buses[next].Va += old.Va - oldAngle;
    moved = SolveText();
  }
  if (moved.Code != 0) {
    old.Type = 3;
    oldGen.Pg = savedPg;
    Buses[next].Type = 2;
    Buses[next].Va = Buses[next].Source->Va;
    return;
  }
  Note("The slack bus " + std::to_string(old.Number) +
       " is at its Mvar limit in the initial state: bus " + std::to_string(Buses[next].Number) +
       " takes over the slack, as the source tool moves it");
  solved = std::move(moved);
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
  // A branch loaded beyond its rating in the initial state would heat and trip within the
  // first hours: its rating is raised to the initial loading with a tenth in hand.
  std::map<std::tuple<std::int64_t, std::int64_t, int>, const model::TTRLine*> byKey;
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
  if (std::none_of(Buses.begin(), Buses.end(), [](const TOurBus& b) { return b.Type == 3; }))
    throw TOhmoraError("The network has no slack bus (type 3)");
  Solve();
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
  Result.Text = Text(true);  // last: its comment lines repeat the summary
  // What is written is what the case reader reads: an import that cannot be read back fails.
  ReadBack(true);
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

TImportedCase BuildCase(const TSourceNetwork& net, const TImportOptions& options,
                        const std::string& caseName) {
  TBuilder builder(net, options);
  return builder.Build(caseName);
}

}  // namespace ohmora::import
