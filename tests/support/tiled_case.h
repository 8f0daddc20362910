#pragma once
// A large public-data network for tests and benchmarks: copies ("tiles") of a MATPOWER case
// written as one MATPOWER case, each copy an area of its own, neighbouring copies joined by a
// few tie lines. Five copies of the shared 2,383-bus Polish winter peak make 11,915 buses and
// 1,635 generators: a stand-in for a ten-thousand-bus public case, which the shared folder does
// not hold.
//
// Copy k (0-based) numbers its buses as the source's plus k times a power of ten above the
// largest source number, so the first copy keeps the source's numbers. Each tie joins a bus of
// one copy to the same bus of the next, between buses of the highest voltage level picked
// evenly through the file: both ends start at the same voltage and angle, so the ties carry
// almost nothing at first and every copy starts from the source's own solution. The later
// copies' slack buses become voltage-holding buses in the import, as in any case with more than
// one slack.
//
// Only the matrices that carry the network are copied (bus, gen, branch, gencost); the
// source's area table, if any, is not, since every copy is one area.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ohmora::test {

struct TTiledCase {
  int Buses = 0;
  int Generators = 0;
  int Branches = 0;  // the ties included
  int Ties = 0;
};

namespace tiled_detail {

using TRow = std::vector<std::string>;  // the row's values as the source writes them

// The rows of "mpc.NAME = [ ... ];": values separated by blanks or tabs, a row ended by ';' or
// the line end, '%' starting a comment. Empty when the matrix is not there.
inline std::vector<TRow> Matrix(const std::string& text, const std::string& name) {
  std::vector<TRow> rows;
  const std::string head = "mpc." + name + " = [";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return rows;
  const std::size_t end = text.find("];", at);
  if (end == std::string::npos) throw std::runtime_error("mpc." + name + " is not closed");
  std::istringstream body(text.substr(at + head.size(), end - at - head.size()));
  for (std::string line; std::getline(body, line);) {
    line = line.substr(0, line.find('%'));
    std::istringstream parts(line);
    TRow row;
    for (std::string value; parts >> value;) {
      while (!value.empty() && value.back() == ';') value.pop_back();
      if (!value.empty()) row.push_back(value);
    }
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

inline void WriteMatrix(std::ostream& out, const std::string& name, const std::vector<TRow>& rows) {
  out << "mpc." << name << " = [\n";
  for (const TRow& row : rows) {
    for (const std::string& value : row) out << '\t' << value;
    out << ";\n";
  }
  out << "];\n\n";
}

}  // namespace tiled_detail

// Writes `tiles` copies of the MATPOWER case `source` to `output` as one case. Throws
// std::runtime_error when the source cannot be read or lacks what a copy needs.
inline TTiledCase WriteTiledMatpowerCase(const std::filesystem::path& source,
                                         const std::filesystem::path& output, int tiles = 5,
                                         int tiesPerJoin = 3) {
  using tiled_detail::TRow;
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + source.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<TRow> buses = tiled_detail::Matrix(text, "bus");
  const std::vector<TRow> gens = tiled_detail::Matrix(text, "gen");
  const std::vector<TRow> branches = tiled_detail::Matrix(text, "branch");
  const std::vector<TRow> costs = tiled_detail::Matrix(text, "gencost");
  if (buses.empty() || gens.empty() || branches.empty())
    throw std::runtime_error(source.string() + " has no bus, gen or branch matrix");
  std::string baseMVA = "100";
  if (const std::size_t at = text.find("mpc.baseMVA"); at != std::string::npos) {
    std::istringstream value(text.substr(text.find('=', at) + 1));
    value >> baseMVA;
    while (!baseMVA.empty() && baseMVA.back() == ';') baseMVA.pop_back();
  }

  long long largest = 0;
  double topKV = 0;
  for (const TRow& b : buses) {
    if (b.size() < 13)
      throw std::runtime_error(source.string() + ": a bus row of fewer than 13 values");
    largest = std::max(largest, std::stoll(b[0]));
    topKV = std::max(topKV, std::stod(b[9]));
  }
  long long step = 10;
  while (step <= largest) step *= 10;
  // The tie buses: evenly through the file among those of the highest voltage.
  std::vector<long long> top;
  for (const TRow& b : buses)
    if (std::stod(b[9]) == topKV) top.push_back(std::stoll(b[0]));
  std::vector<long long> tieBuses;
  for (int t = 0; t < tiesPerJoin && !top.empty(); ++t)
    tieBuses.push_back(top[top.size() * static_cast<std::size_t>(2 * t + 1) /
                           static_cast<std::size_t>(2 * tiesPerJoin)]);

  auto renumber = [&](const std::string& number, int k) {
    return std::to_string(std::stoll(number) + k * step);
  };
  std::vector<TRow> allBuses, allGens, allBranches, allCosts;
  for (int k = 0; k < tiles; ++k) {
    for (TRow b : buses) {
      b[0] = renumber(b[0], k);
      b[6] = std::to_string(k + 1);  // the area
      allBuses.push_back(std::move(b));
    }
    for (TRow g : gens) {
      g[0] = renumber(g[0], k);
      allGens.push_back(std::move(g));
    }
    for (TRow r : branches) {
      r[0] = renumber(r[0], k);
      r[1] = renumber(r[1], k);
      allBranches.push_back(std::move(r));
    }
    for (const TRow& c : costs) allCosts.push_back(c);
  }
  // A 400 kV double circuit of some 100 km on a 100 MVA base: r, x, b per unit, 1,500 MVA.
  int ties = 0;
  for (int k = 0; k + 1 < tiles; ++k)
    for (const long long bus : tieBuses) {
      allBranches.push_back({std::to_string(bus + k * step), std::to_string(bus + (k + 1) * step),
                             "0.002", "0.02", "0.5", "1500", "1500", "1500", "0", "0", "1", "-360",
                             "360"});
      ++ties;
    }

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + output.string());
  std::string function = output.stem().string();  // a name MATLAB would take
  for (char& c : function)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  out << "function mpc = " << function << "\n";
  out << "%" << tiles << " copies of " << source.filename().string()
      << " joined by tie lines, each copy an area\n\n";
  out << "mpc.version = '2';\n\nmpc.baseMVA = " << baseMVA << ";\n\n";
  tiled_detail::WriteMatrix(out, "bus", allBuses);
  tiled_detail::WriteMatrix(out, "gen", allGens);
  tiled_detail::WriteMatrix(out, "branch", allBranches);
  if (!allCosts.empty()) tiled_detail::WriteMatrix(out, "gencost", allCosts);
  out.close();
  if (!out) throw std::runtime_error("cannot write " + output.string());
  return {static_cast<int>(allBuses.size()), static_cast<int>(allGens.size()),
          static_cast<int>(allBranches.size()), ties};
}

}  // namespace ohmora::test
