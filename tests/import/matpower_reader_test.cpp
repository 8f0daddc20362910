// MATPOWER case files in the MATLAB forms they are written in.

#include <gtest/gtest.h>

#include <limits>

#include "import/matpower_reader.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

// Comments of both kinds, a block comment, continuation lines, rows separated by ";" and by new
// lines, elements by blanks and commas, numbers as MATLAB writes them, a cell array of names,
// polynomial and piecewise-linear costs.
const char* const Forms =
    "function mpc = forms\n"
    "%FORMS a case in every form\n"
    "%{\n"
    "mpc.bus = [ this is not read ];\n"
    "%}\n"
    "mpc.version = '2';\n"
    "mpc.baseMVA = 1e2;\n"
    "mpc.bus = [\n"
    "\t1\t3\t0\t0\t0\t0\t1\t1.06\t0\t345\t1\t1.1\t0.9;  % the slack\n"
    "\t2,2,2.17E1,12.7,0,0,1,1.045,-4.98,345,1,1.1,0.9\n"
    "\t3 1 .5 -1. 0 19 2 1 0 ...\n"
    "\t  138 1 1.1 0.9; 4 1 +3 0 0 0 2 1 0 138 1 1.1 0.9\n"
    "];\n"
    "mpc.gen = [\n"
    "\t1 232.4 -16.9 Inf -Inf 1.06 100 1 332.4 0 0 0 0 0 0 0 0 0 0 0 0;\n"
    "\t2 40 42.4 50 -40 1.045 100 1 140 0 0 0 0 0 0 0 2.5 0 0 0 0;\n"
    "];\n"
    "mpc.branch = [\n"
    "\t1 2 0.01938 0.05917 0.0528 0 0 0 0 0 1 -360 360;\n"
    "\t2 3 0.04699 0.19797 0.0438 Inf 0 0 0.978 -2.5 1 -360 360;\n"
    "\t3 4 0 0.2 0 9900 0 0 0 0 0 -360 360;\n"
    "];\n"
    "mpc.gencost = [\n"
    "\t2 0 0 3 0.0430293 20 0;\n"
    "\t1 0 0 3 0 0 50 1000 140 3500;\n"
    "];\n"
    "mpc.bus_name = {\n"
    "\t'Bus One';\n"
    "\t'it''s two';\n"
    "\t'3';\n"
    "\t'FOUR';\n"
    "};\n";

TEST(MatpowerReader, ReadsEveryFormTheCaseFilesUse) {
  const TSourceNetwork net = ReadMatpowerCase(Forms, "forms.m");
  EXPECT_EQ(net.Title, "forms");
  EXPECT_EQ(net.BaseMVA, 100);
  ASSERT_EQ(net.Buses.size(), 4u);
  EXPECT_DOUBLE_EQ(net.Buses[1].Pd, 21.7);
  EXPECT_DOUBLE_EQ(net.Buses[2].Pd, 0.5);
  EXPECT_DOUBLE_EQ(net.Buses[2].Qd, -1);
  EXPECT_DOUBLE_EQ(net.Buses[2].Bs, 19);
  EXPECT_DOUBLE_EQ(net.Buses[2].BaseKV, 138);  // after the continuation
  EXPECT_DOUBLE_EQ(net.Buses[3].Pd, 3);        // a second row on the same line
  EXPECT_EQ(net.Buses[3].Area, 2);
  EXPECT_EQ(net.Buses[1].Name, "it's two");
  ASSERT_EQ(net.Gens.size(), 2u);
  EXPECT_EQ(net.Gens[0].Qmax, 9999);  // Inf: our widest limit
  EXPECT_EQ(net.Gens[0].Qmin, -9999);
  EXPECT_DOUBLE_EQ(net.Gens[1].RampMWPerMinute, 2.5);  // RAMP_AGC, MW per minute
  ASSERT_EQ(net.Branches.size(), 3u);
  EXPECT_EQ(net.Branches[1].RateA, 0);  // Inf: unlimited
  EXPECT_DOUBLE_EQ(net.Branches[1].Ratio, 0.978);
  EXPECT_DOUBLE_EQ(net.Branches[1].Shift, -2.5);
  EXPECT_TRUE(net.Branches[1].Transformer);
  EXPECT_FALSE(net.Branches[2].InService);
  // Costs: MATPOWER lists the highest power first; ours ascend.
  EXPECT_EQ(net.Gens[0].Cost.Kind, TSourceCost::TKind::Polynomial);
  EXPECT_EQ(net.Gens[0].Cost.Coefficients, (std::vector<double>{0, 20, 0.0430293}));
  EXPECT_EQ(net.Gens[1].Cost.Kind, TSourceCost::TKind::PiecewiseLinear);
  EXPECT_EQ(net.Gens[1].Cost.Points,
            (std::vector<std::pair<double, double>>{{0, 0}, {50, 1000}, {140, 3500}}));
}

}  // namespace
}  // namespace ohmora::import
