// The Newton solver against an independent one on generated networks.
//
// The reference below shares nothing with the program's solution but the records it reads: it
// builds its own dense complex admittance matrix from the branch records (series admittance
// y = 1 / (R + jX), half the charging at each end, the off-nominal ratio t = a e^{j theta} at the
// from end, the from half of the charging seen through it: Y_ff += (y + jB/2) / a^2,
// Y_tt += y + jB/2, Y_ft -= y / conj(t), Y_tf -= y / t), finds
// the live buses by its own search from the slack, and solves the power flow in polar form
// (unknowns: the angle of every live non-slack bus and the magnitude of every bus whose voltage
// no generator holds) by Newton's method with the exact Jacobian
//     dS_i/dth_k = -j V_i conj(Y_ik V_k)                    (k != i)
//     dS_i/dth_i =  j V_i conj(I_i) - j V_i conj(Y_ii V_i)
//     dS_i/d|V_k| = V_i conj(Y_ik V_k / |V_k|)              (k != i)
//     dS_i/d|V_i| = V_i conj(Y_ii V_i / |V_i|) + conj(I_i) V_i / |V_i|
// and dense Gaussian elimination with partial pivoting, in double precision, to 1e-10 pu.
//
// Three things are checked on each network: every stored admittance equals the independent one
// to its 4-byte rounding; the program's answer satisfies the independent equations within the
// solution tolerance; and iterated past the tolerance, the program's own steps settle on the
// reference's fixed point.
//
// The networks are written as case files and opened the way the runner opens them; a few record
// changes after reading add what the file format cannot say (a second generator at a bus, a
// generator whose regulator is off, one out of service, one holding a neighbour's voltage).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "model/case_reader.h"
#include "solution_fixture.h"

namespace ohmora::test {
namespace {

using Complex = std::complex<double>;

// --- The independent reference -------------------------------------------------------------------

struct TReference {
  bool Converged = false;
  int Iterations = 0;
  std::vector<bool> Live;
  std::vector<double> Vm, Va;  // radians
  // At the voltages the records held when the reference started: the largest P or Q mismatch,
  // and the largest |Vset^2 - V^2| of a held bus.
  double StartLargest = 0, StartHeldGap = 0;
};

// Solves A x = b in place (A row-major, m x m); false when a pivot vanishes.
bool GaussSolve(std::vector<double>& a, std::vector<double>& b, int m) {
  for (int col = 0; col < m; ++col) {
    int pivot = col;
    for (int r = col + 1; r < m; ++r)
      if (std::fabs(a[static_cast<std::size_t>(r * m + col)]) >
          std::fabs(a[static_cast<std::size_t>(pivot * m + col)]))
        pivot = r;
    if (a[static_cast<std::size_t>(pivot * m + col)] == 0) return false;
    if (pivot != col) {
      std::swap_ranges(a.begin() + col * m, a.begin() + (col + 1) * m, a.begin() + pivot * m);
      std::swap(b[static_cast<std::size_t>(col)], b[static_cast<std::size_t>(pivot)]);
    }
    const double* prow = a.data() + col * m;
    for (int r = col + 1; r < m; ++r) {
      double* row = a.data() + r * m;
      const double f = row[col] / prow[col];
      if (f == 0) continue;
      for (int c = col; c < m; ++c) row[c] -= f * prow[c];
      b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(col)];
    }
  }
  for (int r = m - 1; r >= 0; --r) {
    const double* row = a.data() + r * m;
    double s = b[static_cast<std::size_t>(r)];
    for (int c = r + 1; c < m; ++c) s -= row[c] * b[static_cast<std::size_t>(c)];
    b[static_cast<std::size_t>(r)] = s / row[r];
  }
  return true;
}

// The admittance matrix of the records, dense, (n + 1) x (n + 1) with row and column 0 unused.
std::vector<Complex> IndependentYbus(const model::PowerSystem& s) {
  const auto N = static_cast<std::size_t>(s.BusCount()) + 1;
  auto at = [N](int i, int k) {
    return static_cast<std::size_t>(i) * N + static_cast<std::size_t>(k);
  };
  std::vector<Complex> y(N * N);
  for (int i = 1; i <= s.BusCount(); ++i) {
    const model::BusRec& bus = s.Bus(i);
    y[at(i, i)] += Complex(bus.ShuntG, bus.CapacitorOn ? bus.CapacitorB : 0.0F);
  }
  for (const model::TTRLine* b = s.BranchHead; b; b = b->Next) {
    if (!b->InService || b->FromBus < 1 || b->ToBus < 1 || b->FromBus == b->ToBus) continue;
    const Complex ys = 1.0 / Complex(b->R, b->X);
    const double a = b->TapRatio != 0 ? b->TapRatio : 1.0;
    const Complex t = std::polar(a, b->PhaseShift * std::numbers::pi / 180);
    const Complex charge(0, b->B / 2.0);
    y[at(b->FromBus, b->FromBus)] += (ys + charge) / (a * a);
    y[at(b->ToBus, b->ToBus)] += ys + charge;
    y[at(b->FromBus, b->ToBus)] -= ys / std::conj(t);
    y[at(b->ToBus, b->FromBus)] -= ys / t;
  }
  return y;
}

// The program's admittances as it stores them.
std::vector<Complex> ProgramYbus(const model::PowerSystem& s) {
  const auto N = static_cast<std::size_t>(s.BusCount()) + 1;
  std::vector<Complex> y(N * N);
  for (int i = 1; i <= s.BusCount(); ++i)
    for (int k = 1; k <= s.BusCount(); ++k) {
      Single g = 0, b = 0;
      if (solution::YbusValue(s, i, k, g, b))
        y[static_cast<std::size_t>(i) * N + static_cast<std::size_t>(k)] = Complex(g, b);
    }
  return y;
}

TReference SolvePolar(const model::PowerSystem& s, const std::vector<Complex>& y) {
  const int n = s.BusCount();
  const auto N = static_cast<std::size_t>(n) + 1;
  auto at = [N](int i, int k) {
    return static_cast<std::size_t>(i) * N + static_cast<std::size_t>(k);
  };

  TReference ref;
  ref.Live.assign(N, false);
  std::vector<int> stack;
  for (int i = 1; i <= n; ++i)
    if (s.Bus(i).Type == 3) {
      ref.Live[static_cast<std::size_t>(i)] = true;
      stack.push_back(i);
    }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    for (const model::TTRLine* b = s.BranchHead; b; b = b->Next) {
      if (!b->InService || (b->FromBus != i && b->ToBus != i)) continue;
      const int o = b->FromBus == i ? b->ToBus : b->FromBus;
      if (o >= 1 && !ref.Live[static_cast<std::size_t>(o)]) {
        ref.Live[static_cast<std::size_t>(o)] = true;
        stack.push_back(o);
      }
    }
  }

  // Who holds which voltage, and what each bus injects.
  std::vector<double> pSpec(N, 0), qSpec(N, 0), vHeld(N, 0);
  std::vector<bool> held(N, false), qEquation(N, false), slack(N, false);
  std::vector<Complex> v(N, 0);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const model::BusRec& bus = s.Bus(i);
    if (!ref.Live[k]) continue;
    int lastOnline = 0;
    for (std::int32_t g : bus.Gens)
      if (s.Gen(g).InService) lastOnline = g;
    if (bus.Type == 3) {
      slack[k] = true;
      v[k] = std::polar(lastOnline ? static_cast<double>(s.Gen(lastOnline).VoltageSetpoint) : 0.0,
                        static_cast<double>(bus.Angle));
      continue;
    }
    pSpec[k] = -bus.LoadP;
    qSpec[k] = -bus.LoadQ;
    qEquation[k] = true;
    if (bus.Type != 2 || lastOnline == 0) continue;
    bool regulating = false;
    for (std::int32_t g : bus.Gens) {
      const model::GenRec& gen = s.Gen(g);
      if (!gen.InService) continue;
      pSpec[k] += gen.PSetpoint;
      regulating = regulating || (gen.AVROn && !gen.AtVarLimit);
    }
    if (regulating) {
      const model::GenRec& last = s.Gen(lastOnline);
      const int h = last.RegBus >= 1 ? last.RegBus : i;
      held[static_cast<std::size_t>(h)] = true;
      vHeld[static_cast<std::size_t>(h)] = last.VoltageSetpoint;
      qEquation[k] = false;
    } else {
      for (std::int32_t g : bus.Gens)
        if (s.Gen(g).InService) qSpec[k] += s.Gen(g).Q;
    }
  }

  // Unknowns: angles, then magnitudes; equations: P, then Q.
  std::vector<int> angleOf(N, -1), magOf(N, -1), pRow(N, -1), qRow(N, -1);
  int unknowns = 0, equations = 0;
  for (int i = 1; i <= n; ++i)
    if (ref.Live[static_cast<std::size_t>(i)] && !slack[static_cast<std::size_t>(i)]) {
      angleOf[static_cast<std::size_t>(i)] = unknowns++;
      pRow[static_cast<std::size_t>(i)] = equations++;
    }
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!ref.Live[k] || slack[k]) continue;
    if (!held[k]) magOf[k] = unknowns++;
    if (qEquation[k]) qRow[k] = equations++;
    v[k] = std::polar(static_cast<double>(s.Bus(i).Voltage), static_cast<double>(s.Bus(i).Angle));
    if (held[k])
      ref.StartHeldGap =
          std::max(ref.StartHeldGap, std::fabs(vHeld[k] * vHeld[k] - std::norm(v[k])));
  }
  if (unknowns != equations) return ref;  // the generator never builds such a network

  const int m = unknowns;
  std::vector<double> jac(static_cast<std::size_t>(m) * static_cast<std::size_t>(m));
  std::vector<double> rhs(static_cast<std::size_t>(m));
  std::vector<Complex> current(N);
  for (ref.Iterations = 0; ref.Iterations <= 40; ++ref.Iterations) {
    double largest = 0;
    for (int i = 1; i <= n; ++i) {
      Complex sum = 0;
      for (int k = 1; k <= n; ++k) sum += y[at(i, k)] * v[static_cast<std::size_t>(k)];
      current[static_cast<std::size_t>(i)] = sum;
    }
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const Complex si = v[k] * std::conj(current[k]);
      if (pRow[k] >= 0) {
        rhs[static_cast<std::size_t>(pRow[k])] = pSpec[k] - si.real();
        largest = std::max(largest, std::fabs(pSpec[k] - si.real()));
      }
      if (qRow[k] >= 0) {
        rhs[static_cast<std::size_t>(qRow[k])] = qSpec[k] - si.imag();
        largest = std::max(largest, std::fabs(qSpec[k] - si.imag()));
      }
    }
    if (ref.Iterations == 0) {
      ref.StartLargest = largest;
      for (int i = 1; i <= n; ++i)  // from here on the held voltages are exact
        if (held[static_cast<std::size_t>(i)] && angleOf[static_cast<std::size_t>(i)] >= 0)
          v[static_cast<std::size_t>(i)] = std::polar(vHeld[static_cast<std::size_t>(i)],
                                                      std::arg(v[static_cast<std::size_t>(i)]));
      continue;
    }
    if (largest < 1e-10) {
      ref.Converged = true;
      break;
    }
    std::fill(jac.begin(), jac.end(), 0.0);
    auto put = [&](int row, int col, double value) {
      if (row >= 0 && col >= 0)
        jac[static_cast<std::size_t>(row) * static_cast<std::size_t>(m) +
            static_cast<std::size_t>(col)] = value;
    };
    const Complex j(0, 1);
    for (int i = 1; i <= n; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      if (pRow[ii] < 0) continue;
      for (int k = 1; k <= n; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (y[at(i, k)] == Complex(0) || (angleOf[kk] < 0 && magOf[kk] < 0)) continue;
        Complex dTheta, dMag;
        const Complex unit = std::abs(v[kk]) > 0 ? v[kk] / std::abs(v[kk]) : Complex(1);
        if (k != i) {
          dTheta = -j * v[ii] * std::conj(y[at(i, k)] * v[kk]);
          dMag = v[ii] * std::conj(y[at(i, k)] * unit);
        } else {
          dTheta = j * v[ii] * std::conj(current[ii]) - j * v[ii] * std::conj(y[at(i, i)] * v[ii]);
          dMag = v[ii] * std::conj(y[at(i, i)] * unit) + std::conj(current[ii]) * unit;
        }
        put(pRow[ii], angleOf[kk], dTheta.real());
        put(pRow[ii], magOf[kk], dMag.real());
        put(qRow[ii], angleOf[kk], dTheta.imag());
        put(qRow[ii], magOf[kk], dMag.imag());
      }
    }
    if (!GaussSolve(jac, rhs, m)) return ref;
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (angleOf[k] < 0) continue;
      const double th = std::arg(v[k]) + rhs[static_cast<std::size_t>(angleOf[k])];
      const double mag =
          std::abs(v[k]) + (magOf[k] >= 0 ? rhs[static_cast<std::size_t>(magOf[k])] : 0.0);
      v[k] = std::polar(mag, th);
    }
  }
  ref.Vm.assign(N, 0);
  ref.Va.assign(N, 0);
  for (std::size_t k = 1; k < N; ++k) {
    ref.Vm[k] = std::abs(v[k]);
    ref.Va[k] = std::arg(v[k]);
  }
  return ref;
}

// --- Generated networks
// ---------------------------------------------------------------------------

// A deterministic uniform draw from the raw engine (the standard distributions may differ
// between libraries).
struct TDraw {
  explicit TDraw(std::uint64_t seed) : Engine(seed) {}
  std::mt19937_64 Engine;
  double Real(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(Engine() >> 11) * 0x1p-53;
  }
  int Int(int lo, int hi) {  // inclusive
    return lo + static_cast<int>(Engine() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool Chance(double p) { return Real(0, 1) < p; }
};

struct TGenBus {
  int Type = 0;
  double LoadMW = 0, LoadMvar = 0, GenMW = 0, GenMvar = 0, Vset = 1.0, AngleDeg = 0;
  double ShuntG = 0, CapB = 0;
};

struct TGenBranch {
  int From = 0, To = 0, Circuit = 1, Type = 0;
  bool InService = true;
  double R = 0, X = 0, B = 0, Tap = 0, Phase = 0;
};

// What the case file cannot say, applied to the records after reading (bus table indices).
struct TRecordTweaks {
  std::vector<int> SecondGen;               // buses that get a second generator
  std::vector<int> AvrOff;                  // buses whose generator holds a fixed Mvar
  std::vector<int> GenOut;                  // buses whose generator is out of service
  std::vector<std::pair<int, int>> Remote;  // (generator bus, neighbour it holds)
};

struct TGenNetwork {
  std::string Name;
  std::vector<int> Numbers;  // external number of table entry i (1-based; [0] unused)
  std::vector<TGenBus> Buses;
  std::vector<TGenBranch> Branches;
  TRecordTweaks Tweaks;
  std::vector<int> CapOff;  // buses whose capacitor is switched out

  std::string CaseText() const {
    std::string text = "CASE " + Name + "\nBUS DATA FOLLOWS\n";
    char line[512];
    for (std::size_t i = 1; i < Buses.size(); ++i) {
      const TGenBus& b = Buses[i];
      char name[16];
      std::snprintf(name, sizeof name, "N%-7d", Numbers[i]);
      std::snprintf(line, sizeof line,
                    "%5d %s 100   1   1 %d %.6f %.6f %.6f %.6f %.6f %.6f 138.0 %.6f 9999.0 -9999.0 "
                    "%.7f %.7f\n",
                    Numbers[i], name, b.Type, b.Type >= 2 ? b.Vset : 1.0, b.AngleDeg, b.LoadMW,
                    b.LoadMvar, b.GenMW, b.GenMvar, b.Vset, b.ShuntG, b.CapB);
      text += line;
    }
    text += "-9999\nBRANCH DATA FOLLOWS\n";
    for (const TGenBranch& br : Branches) {
      std::snprintf(
          line, sizeof line,
          "%5d %5d  1  1 %3d %d %.7f %.7f %.7f 100.0 100.0 100.0 0 0 %.6f %.6f 0 0 0 0 0\n",
          Numbers[static_cast<std::size_t>(br.From)], Numbers[static_cast<std::size_t>(br.To)],
          br.InService ? br.Circuit : -br.Circuit, br.Type, br.R, br.X, br.B, br.Tap, br.Phase);
      text += line;
    }
    text += "-9999\nTIE LINES FOLLOW\n-999\nEND OF DATA\n";
    return text;
  }
};

TGenNetwork Generate(std::uint64_t seed, int size) {
  TDraw d(seed);
  TGenNetwork net;
  net.Name = "generated-" + std::to_string(seed) + "-" + std::to_string(size);
  const int n = size;
  // External numbers: ascending with gaps, or shuffled, so nothing leans on number order.
  net.Numbers.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) net.Numbers[static_cast<std::size_t>(i)] = 10 * i + d.Int(0, 9);
  if (d.Chance(0.5))
    for (int i = n; i > 1; --i)
      std::swap(net.Numbers[static_cast<std::size_t>(i)],
                net.Numbers[static_cast<std::size_t>(d.Int(1, i))]);
  net.Buses.assign(static_cast<std::size_t>(n) + 1, {});

  // The last few buses form islands that reach the rest only through open branches.
  const int islanders = n >= 20 ? d.Int(1, std::max(1, n / 15)) : (d.Chance(0.5) ? 1 : 0);
  const int main = n - islanders;
  const int slack = d.Int(1, main);

  auto branch = [&](int from, int to, bool transformerAllowed) {
    TGenBranch br;
    br.From = from;
    br.To = to;
    const double kind = d.Real(0, 1);
    br.X = d.Real(0.02, 0.2);
    br.R = br.X * d.Real(0.05, 0.4);
    if (kind < 0.08) {
      br.R = br.X * d.Real(1.0, 3.0);  // high R/X: a distribution feeder
    } else if (kind < 0.12) {
      br.R = 1e-7;  // a bus coupler: what the reader makes of a zero R and a tiny X
      br.X = 0.0005;
      return br;
    } else if (kind < 0.15) {
      br.X = -d.Real(0.01, 0.03);  // series capacitor
      br.R = 0.0005;
      return br;
    }
    if (transformerAllowed && kind >= 0.15 && d.Chance(0.2)) {
      br.Type = 1;
      br.X = d.Real(0.02, 0.25);
      br.R = br.X * d.Real(0.01, 0.1);
      br.Tap = d.Real(0.92, 1.08);
      if (d.Chance(0.3)) {
        // A phase shifter drives its angle round every loop it closes, so it needs impedance.
        br.Phase = d.Real(-10.0, 10.0);
        br.X = std::max(br.X, 0.06);
      }
    } else {
      br.B = d.Chance(0.7) ? d.Real(0.0, 0.25) : 0.0;
      if (d.Chance(0.05)) br.B = -d.Real(0.0, 0.02);  // a model's negative charging
    }
    return br;
  };

  // A random spanning tree of the main part, then meshes and parallel circuits.
  std::vector<int> order;
  for (int i = 1; i <= main; ++i) order.push_back(i);
  for (int i = main - 1; i > 0; --i)
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(d.Int(0, i))]);
  std::set<std::pair<int, int>> joined;
  for (int k = 1; k < main; ++k) {
    const int a = order[static_cast<std::size_t>(k)];
    const int b = order[static_cast<std::size_t>(d.Chance(0.5) ? d.Int(0, k - 1)
                                                               : d.Int(std::max(0, k - 8), k - 1))];
    const bool aFirst = d.Chance(0.5);
    net.Branches.push_back(branch(aFirst ? a : b, aFirst ? b : a, true));
    joined.insert({std::min(a, b), std::max(a, b)});
  }
  const int meshes = main / 3 + 1;
  for (int k = 0; k < meshes && main > 2; ++k) {
    const int a = d.Int(1, main), b = d.Int(1, main);
    if (a == b || joined.count({std::min(a, b), std::max(a, b)})) continue;
    TGenBranch br = branch(a, b, true);
    if (br.X < 0) br.X = -br.X;  // a capacitor closing a loop alone could resonate with it
    net.Branches.push_back(br);
    joined.insert({std::min(a, b), std::max(a, b)});
    if (d.Chance(0.25)) net.Branches.back().InService = false;  // an open meshing branch
  }
  // The slack is a strong point of the network, as in any real case.
  for (int k = 0; k < 2 && main > 3; ++k) {
    const int b = d.Int(1, main);
    if (b == slack || joined.count({std::min(slack, b), std::max(slack, b)})) continue;
    TGenBranch br = branch(slack, b, false);
    br.X = d.Real(0.01, 0.04);
    br.R = br.X * 0.1;
    net.Branches.push_back(br);
    joined.insert({std::min(slack, b), std::max(slack, b)});
  }
  // Parallel circuits beside some existing branches.
  const std::size_t existing = net.Branches.size();
  for (std::size_t k = 0; k < existing; ++k) {
    if (!d.Chance(0.06)) continue;
    TGenBranch br = net.Branches[k];
    br.Circuit = 2;
    br.X = std::fabs(br.X) * d.Real(0.8, 1.5);
    br.InService = d.Chance(0.8);
    net.Branches.push_back(br);
  }
  // Islands: a small chain of the remaining buses, tied to the main part by an open branch only.
  for (int i = main + 1; i <= n; ++i) {
    const int previous = i == main + 1 || d.Chance(0.3) ? d.Int(1, main) : i - 1;
    TGenBranch br = branch(previous, i, false);
    if (br.X < 0) br.X = -br.X;
    br.InService = previous > main;  // the tie to the main part is open
    net.Branches.push_back(br);
  }

  // Buses: loads, shunts and generators.
  double totalLoad = 0;
  std::vector<int> pv;
  for (int i = 1; i <= n; ++i) {
    TGenBus& b = net.Buses[static_cast<std::size_t>(i)];
    if (!d.Chance(0.1)) {
      b.LoadMW = d.Real(0, 25);
      b.LoadMvar = d.Real(-4, 10);
    }
    if (d.Chance(0.12)) {
      b.ShuntG = d.Real(0, 0.03);
      b.CapB = d.Real(-0.2, 0.4);
      if (d.Chance(0.3)) net.CapOff.push_back(i);
    }
    if (i == slack) {
      b.Type = 3;
      b.Vset = d.Real(1.0, 1.06);
      b.AngleDeg = d.Chance(0.3) ? d.Real(-20, 20) : 0.0;
    } else if (d.Chance(0.22)) {
      b.Type = 2;
      b.Vset = d.Real(0.97, 1.06);
      pv.push_back(i);
    }
    if (i <= main) totalLoad += b.LoadMW;
  }
  // Two set points across a bus coupler would drive thousands of Mvar round it: the far end of
  // a coupler between generator buses becomes a load bus.
  for (const TGenBranch& br : net.Branches) {
    if (br.X != 0.0005) continue;
    TGenBus& a = net.Buses[static_cast<std::size_t>(br.From)];
    TGenBus& b = net.Buses[static_cast<std::size_t>(br.To)];
    if (a.Type < 2 || b.Type < 2) continue;
    const int drop = b.Type == 3 ? br.From : br.To;
    net.Buses[static_cast<std::size_t>(drop)].Type = 0;
    pv.erase(std::remove(pv.begin(), pv.end(), drop), pv.end());
  }
  // Generation covers most of the load, so the slack takes the rest and the losses.
  for (int i : pv) {
    TGenBus& b = net.Buses[static_cast<std::size_t>(i)];
    b.GenMW = 0.7 * totalLoad / static_cast<double>(pv.size()) * d.Real(0.5, 1.5);
    b.GenMvar = d.Real(-10, 20);
  }

  // Record changes: second generators, regulators off, generators out, remote regulation.
  std::set<int> heldRemote, usedPv;
  for (int i : pv) {
    if (i > main) continue;
    const double kind = d.Real(0, 1);
    if (kind < 0.15) {
      net.Tweaks.SecondGen.push_back(i);
    } else if (kind < 0.25) {
      net.Tweaks.AvrOff.push_back(i);
    } else if (kind < 0.32) {
      // Out of service, its output is missed: only a small unit, so that the case stays
      // feasible.
      TGenBus& b = net.Buses[static_cast<std::size_t>(i)];
      if (b.GenMW < 0.1 * totalLoad) net.Tweaks.GenOut.push_back(i);
    } else if (kind < 0.40) {
      // Hold an adjacent load bus over an in-service branch.
      for (const TGenBranch& br : net.Branches) {
        if (!br.InService || (br.From != i && br.To != i)) continue;
        const int o = br.From == i ? br.To : br.From;
        if (o > main || net.Buses[static_cast<std::size_t>(o)].Type != 0 || heldRemote.count(o))
          continue;
        // A second generator beside the held bus would fight this one for its voltage.
        bool alone = true;
        for (const TGenBranch& other : net.Branches)
          if (other.From == o || other.To == o) {
            const int far = other.From == o ? other.To : other.From;
            alone = alone && (far == i || net.Buses[static_cast<std::size_t>(far)].Type == 0);
          }
        if (!alone) continue;
        net.Tweaks.Remote.push_back({i, o});
        heldRemote.insert(o);
        break;
      }
    }
  }
  return net;
}

// --- Opening a generated network as the runner does --------------------------------------------

struct TOpenedNetwork {
  model::TSimSettings Settings;
  TRecordingSink Sink;
  std::unique_ptr<solution::TSolverContext> Ctx;
  std::unique_ptr<model::PowerSystem> System;
};

std::string TempCase(const std::string& name, const std::string& text) {
  static std::atomic<int> counter{0};
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("ohmora-crosscheck-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  const auto path = dir / (name + ".omc");
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

void OpenNetwork(const TGenNetwork& net, TOpenedNetwork& open) {
  const std::string path = TempCase(net.Name, net.CaseText());
  open.Ctx = std::make_unique<solution::TSolverContext>(open.Sink, open.Settings);
  open.System = model::ReadCase(path, true, open.Settings, open.Sink);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  model::PowerSystem& s = *open.System;
  auto genAt = [&](int bus) -> model::GenRec& { return s.Gen(s.Bus(bus).Gens.front()); };
  for (int bus : net.CapOff) s.Bus(bus).CapacitorOn = false;
  for (int bus : net.Tweaks.SecondGen) {
    const model::GenRec& first = genAt(bus);
    auto gen = std::make_unique<model::GenRec>(first);
    gen->Id = '2';
    gen->P = gen->PSetpoint = gen->PActual = first.PSetpoint * 0.5F;
    gen->QMax = 50;
    gen->QMin = -20;
    s.Gens.push_back(std::move(gen));
    s.AttachGen(bus, s.GenCount());
  }
  for (int bus : net.Tweaks.AvrOff) genAt(bus).AVROn = false;
  for (int bus : net.Tweaks.GenOut) genAt(bus).InService = false;
  for (const auto& [bus, held] : net.Tweaks.Remote)
    genAt(bus).RegBus = static_cast<std::int32_t>(held);
  solution::PrepareCaseForSolution(s, *open.Ctx);
  solution::UseScheduledChanges(*open.Ctx);
}

// Newton steps of the program's own equations with a full step, until its mismatch is far below
// the solution tolerance: the fixed point the program iterates towards, without the tolerance.
Extended Polish(model::PowerSystem& s, solution::TSolverContext& ctx) {
  solution::ComputeMismatch(s, 1, s.BusCount(), ctx);
  for (int k = 0; k < 12 && solution::Summary(s).Largest > 1e-9; ++k) {
    solution::BuildJacobian(s);
    solution::FactorAndForward(s);
    solution::BackSubstitute(s);
    solution::UpdateVoltages(s, 1.0L);
    solution::ComputeMismatch(s, 1, s.BusCount(), ctx);
  }
  solution::PolarFromRect(s);
  return solution::Summary(s).Largest;
}

double AngleGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 2 * std::numbers::pi);
  return std::min(d, 2 * std::numbers::pi - d);
}

struct TGap {
  double Vm = 0, Va = 0;
  int VmBus = 0, VaBus = 0;
};

TGap Compare(const model::PowerSystem& s, const TReference& ref) {
  TGap gap;
  for (int i = 1; i <= s.BusCount(); ++i) {
    if (!ref.Live[static_cast<std::size_t>(i)]) continue;
    const double dv =
        std::fabs(static_cast<double>(s.Bus(i).Voltage) - ref.Vm[static_cast<std::size_t>(i)]);
    const double da =
        AngleGap(static_cast<double>(s.Bus(i).Angle), ref.Va[static_cast<std::size_t>(i)]);
    if (dv > gap.Vm) gap = {dv, gap.Va, s.Bus(i).Number, gap.VaBus};
    if (da > gap.Va) {
      gap.Va = da;
      gap.VaBus = s.Bus(i).Number;
    }
  }
  return gap;
}

TEST(PolarCrossCheck, GeneratedNetworksSolveToTheIndependentSolution) {
  const int sizes[] = {10, 12, 16, 20, 25, 33, 40, 52, 64, 80, 100, 130, 170, 220, 300};
  std::uint64_t seed = 1;
  for (const int size : sizes) {
    for (int copy = 0; copy < (size <= 64 ? 3 : 1); ++copy, ++seed) {
      const TGenNetwork net = Generate(seed, size);
      SCOPED_TRACE(net.Name);
      TOpenedNetwork open;
      ASSERT_NO_THROW(OpenNetwork(net, open));
      model::PowerSystem& s = *open.System;
      const auto n1 = static_cast<std::size_t>(s.BusCount()) + 1;
      const std::vector<Complex> y = IndependentYbus(s);
      ASSERT_TRUE(SolvePolar(s, y).Converged) << "the network has no solution near its flat start";

      const int code = solution::SolveCommand(open.Settings.StartTime, &s, *open.Ctx);
      ASSERT_EQ(code, 0) << "after " << s.Iteration << " iterations";

      // Every admittance the program stores is the independent one rounded to 4 bytes (the
      // sum of the branches' contributions, rounded once).
      const std::vector<Complex> stored = ProgramYbus(s);
      for (int i = 1; i <= s.BusCount(); ++i) {
        double rowScale = 0;
        for (std::size_t k = 1; k < n1; ++k)
          rowScale = std::max(rowScale, std::abs(y[static_cast<std::size_t>(i) * n1 + k]));
        for (int k = 1; k <= s.BusCount(); ++k) {
          const std::size_t e = static_cast<std::size_t>(i) * n1 + static_cast<std::size_t>(k);
          ASSERT_LE(std::abs(stored[e] - y[e]), 1.2e-7 * std::abs(y[e]) + 1e-12 * rowScale)
              << "Y(" << s.Bus(i).Number << ", " << s.Bus(k).Number << ")";
        }
      }

      // Started from the program's answer, the reference first measures it against the
      // independent equations: within the solution tolerance, for the powers and for the
      // voltage of every held bus.
      const TReference ref = SolvePolar(s, y);
      ASSERT_TRUE(ref.Converged);
      for (int i = 1; i <= s.BusCount(); ++i)
        ASSERT_EQ(s.Bus(i).Energised != 0, ref.Live[static_cast<std::size_t>(i)])
            << "bus " << s.Bus(i).Number;
      EXPECT_LE(ref.StartLargest, 1.001 * solution::ConvergenceTolerance);
      EXPECT_LE(ref.StartHeldGap, 1.001 * solution::ConvergenceTolerance);

      // Past the tolerance, the program's own steps settle on the reference's fixed point.
      EXPECT_LE(Polish(s, *open.Ctx), 1e-7L);
      const TGap gap = Compare(s, ref);
      EXPECT_LE(gap.Vm, 1e-6) << "bus " << gap.VmBus;
      EXPECT_LE(gap.Va, 1e-6) << "bus " << gap.VaBus;
    }
  }
}

}  // namespace
}  // namespace ohmora::test
