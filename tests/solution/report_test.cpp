// The power flow report's text, and the bus table the runner writes.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "solution_fixture.h"

namespace ohmora::test {
namespace {

// 1 slack; 2 a load with a capacitor, fed through a 1.05 transformer from 1; 3 a generator bus
// whose only generator is out of service, on a line from 2; an open second circuit 1-3.
struct TReportNet : TNet {
  TReportNet() {
    Bus(1, 3, 0, 0, 0, 1.0);
    Bus(2, 0, 50, 20);
    Bus(3, 2, 10, 0, 20, 1.0);
    System.Bus(2).CapacitorB = 0.1F;
    System.Gen(System.Bus(3).Gens.front()).InService = false;
    Transformer = &Line(1, 2, 0.005, 0.08);
    Transformer->TapRatio = 1.05F;
    Line(2, 3, 0.01, 0.1, 0.02);
    Line(1, 3, 0.01, 0.1, 0.02, 2, false);
    Open();
  }
  std::vector<std::string> Block(int bus) const {
    std::vector<std::string> lines;
    solution::BusReportBlock(lines, bus, System, Ctx);
    return lines;
  }
  model::TTRLine* Transformer = nullptr;
};

TEST(PowerFlowReport, BlocksShowEachBusesFiguresAndFlows) {
  TReportNet net;
  ASSERT_EQ(net.Solve(), 0);

  const std::vector<std::string> b1 = net.Block(1);
  ASSERT_EQ(b1.size(), 5u);
  EXPECT_EQ(b1[0], "BUS     1 B1       138.0  MW    MVR  1.000   0.0  1");
  EXPECT_TRUE(std::regex_match(
      b1[1], std::regex(R"( GENERATION          [ -]{1,3}\d+\.\d[ -]{1,4}\d+\.\d)")))
      << b1[1];
  // The transformer from this bus shows its tap; the open circuit its zero flow and "OP".
  EXPECT_TRUE(std::regex_match(
      b1[2], std::regex(R"( TO     2 B2        1 +\d+\.\d +-?\d+\.\d +\d+  1\.050  0\.0)")))
      << b1[2];
  EXPECT_EQ(b1[3], " TO     3 B3        2    0.0    0.0    0         OP");
  EXPECT_EQ(b1[4], " ");

  const std::vector<std::string> b2 = net.Block(2);
  ASSERT_EQ(b2.size(), 6u);
  EXPECT_TRUE(std::regex_match(b2[1], std::regex(R"( SHUNT \[GEN = \+\]         0\.0 +\d+\.\d)")))
      << b2[1];
  EXPECT_EQ(b2[2], " LOAD                   50.0   20.0");
  // Seen from its to end the transformer shows no tap fields.
  EXPECT_TRUE(
      std::regex_match(b2[3], std::regex(R"( TO     1 B1        1 +-\d+\.\d +-?\d+\.\d +\d+)")))
      << b2[3];
  EXPECT_EQ(b2[5], " ");

  const std::vector<std::string> b3 = net.Block(3);
  EXPECT_EQ(b3[1], " GENERATION             0.0    0.0   (OPEN)");
  EXPECT_EQ(b3[2], " LOAD                   10.0    0.0");
  EXPECT_EQ(b3.back(), " ");
  // Solved: no block has a mismatch line.
  for (int bus = 1; bus <= 3; ++bus)
    for (const std::string& line : net.Block(bus))
      EXPECT_NE(line.rfind("Mismatch", 0), 0u) << "bus " << bus << ": " << line;
}

TEST(PowerFlowReport, AnUnsolvedBusShowsItsMismatch) {
  TReportNet net;  // at the flat start the load is not yet met
  const std::vector<std::string> b3 = net.Block(3);
  ASSERT_GE(b3.size(), 2u);
  const std::string& mismatch = b3[b3.size() - 2];
  EXPECT_TRUE(
      std::regex_match(mismatch, std::regex(R"(Mismatch              [ -]+\d+\.\d [ -]+\d+\.\d)")))
      << mismatch;
}

TEST(BusCsv, HeaderAndOneRowPerBusInTableOrder) {
  TReportNet net;
  ASSERT_EQ(net.Solve(), 0);
  std::ostringstream out;
  solution::WriteBusCsv(out, net.System);
  std::istringstream in(out.str());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "number,type,energised,vm,va_deg");
  const std::regex row(R"((\d+),(\d),([01]),(\d+\.\d{6,}),(-?\d+\.\d+))");
  for (int i = 1; i <= net.System.BusCount(); ++i) {
    ASSERT_TRUE(std::getline(in, line));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    EXPECT_EQ(std::stoi(m[1]), net.B(i).Number);
    EXPECT_EQ(std::stoi(m[2]), net.B(i).Type);
    EXPECT_NEAR(std::stod(m[4]), static_cast<double>(net.B(i).Voltage), 1e-8);
    EXPECT_NEAR(std::stod(m[5]), static_cast<double>(net.B(i).Angle) * Deg, 1e-6);
  }
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
}  // namespace ohmora::test
