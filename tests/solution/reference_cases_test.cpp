// Every case of the shared reference folder, solved from its flat start, against the reference
// voltages: within 1e-4 pu in magnitude and 0.01 degree in angle at every energised bus.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solution_fixture.h"
#include "support/test_paths.h"

namespace ohmora::test {
namespace {

struct TRefBus {
  double Vm = 0, VaDeg = 0;
};

std::map<int, TRefBus> ReadReference(const std::filesystem::path& path) {
  std::map<int, TRefBus> ref;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header: number,vm,va_deg
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream s(line);
    std::string number, vm, va;
    std::getline(s, number, ',');
    std::getline(s, vm, ',');
    std::getline(s, va, ',');
    ref[std::stoi(number)] = {std::stod(vm), std::stod(va)};
  }
  return ref;
}

std::vector<std::filesystem::path> ReferenceCases() {
  std::vector<std::filesystem::path> cases;
  const auto folder = SharedDir() / "cases" / "reference";
  if (!std::filesystem::is_directory(folder)) return cases;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".omc") cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  return cases;
}

TEST(ReferenceCases, EveryEnergisedBusMatchesTheReferenceSolution) {
  OHMORA_REQUIRE_SHARED();
  const auto cases = ReferenceCases();
  ASSERT_FALSE(cases.empty()) << "no reference cases found";
  for (const auto& path : cases) {
    const std::string name = path.stem().string();
    auto refPath = path;
    refPath.replace_extension(".ref.csv");
    ASSERT_TRUE(std::filesystem::exists(refPath)) << name << ": no " << refPath.filename();
    const auto ref = ReadReference(refPath);

    TOpenCase open(path.string());
    const int code = open.Solve();
    ASSERT_EQ(code, 0) << name << ": solution code " << code << " after " << open.System->Iteration
                       << " iterations";
    EXPECT_LE(solution::Summary(*open.System).Largest, solution::ConvergenceTolerance) << name;

    int compared = 0;
    for (int i = 1; i <= open.System->BusCount(); ++i) {
      const model::BusRec& bus = open.System->Bus(i);
      if (!bus.Energised) continue;
      const auto it = ref.find(bus.Number);
      ASSERT_NE(it, ref.end()) << name << ": bus " << bus.Number << " missing from the reference";
      const double vm = static_cast<double>(bus.Voltage);
      const double va = static_cast<double>(bus.Angle) * Deg;
      EXPECT_NEAR(vm, it->second.Vm, 1e-4) << name << ", bus " << bus.Number << ", vm: actual "
                                           << vm << ", expected " << it->second.Vm;
      EXPECT_NEAR(va, it->second.VaDeg, 0.01)
          << name << ", bus " << bus.Number << ", va_deg: actual " << va << ", expected "
          << it->second.VaDeg;
      ++compared;
    }
    EXPECT_GT(compared, 0) << name;
  }
}

}  // namespace
}  // namespace ohmora::test
