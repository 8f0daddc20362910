// PSS/E raw data: what each edition's records become in the source network.

#include <gtest/gtest.h>

#include <cmath>

#include "import/raw_reader.h"
#include "util/errors.h"

namespace ohmora::import {
namespace {

const TSourceBranch* Branch(const TSourceNetwork& net, std::int64_t from, std::int64_t to) {
  for (const TSourceBranch& b : net.Branches)
    if (b.From == from && b.To == to) return &b;
  return nullptr;
}

const TSourceBus* Bus(const TSourceNetwork& net, std::int64_t number) {
  for (const TSourceBus& b : net.Buses)
    if (b.Number == number) return &b;
  return nullptr;
}

bool Noted(const TSourceNetwork& net, const std::string& part) {
  for (const std::string& n : net.Notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

// Revision 33: three buses, a load, a fixed shunt, a generator, a line with line shunts, a
// three-winding transformer (impedances between windings 0.1, 0.2 and 0.3 pu reactance), a
// two-terminal DC line of 40 MW and a switched shunt of 30 Mvar, in the order of the edition.
const char* const Rev33 =
    "0, 100.00, 33, 0, 0, 60 / a test\n"
    "first heading\n"
    "second heading\n"
    "1,'ONE',230,3,1,1,1,1.02,0\n"
    "2,'TWO',230,1,1,1,1,1.0,0\n"
    "3,'THREE',115,1,2,1,1,1.0,0\n"
    "0 / END OF BUS DATA, BEGIN LOAD DATA\n"
    "2,'1',1,1,1,80,20,0,0,0,0,1,1,0\n"
    "0 / END OF LOAD DATA, BEGIN FIXED SHUNT DATA\n"
    "3,'1',1,0,15\n"
    "0 / END OF FIXED SHUNT DATA, BEGIN GENERATOR DATA\n"
    "1,'1',100,0,300,-300,1.02,0,100,0,1,0,0,1,1,100,250,10\n"
    "0 / END OF GENERATOR DATA, BEGIN BRANCH DATA\n"
    "1,2,'1',0.01,0.1,0.02,100,100,100,0,0.01,0,0.02,1,1,0\n"
    "0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA\n"
    "1,2,3,'T',1,1,1,0,0,2,'XF',1,1,1\n"
    "0,0.1,100,0,0.2,100,0,0.3,100,1.01,-3\n"
    "1.05,0,0,150,150,150,0,0,1.1,0.9,1.1,0.9,33,0,0,0\n"
    "1,0,0,150,150,150,0,0,1.1,0.9,1.1,0.9,33,0,0,0\n"
    "0.98,0,0,150,150,150,0,0,1.1,0.9,1.1,0.9,33,0,0,0\n"
    "0 / END OF TRANSFORMER DATA, BEGIN AREA DATA\n"
    "1,1,0,10,'NORTH'\n"
    "2,0,0,10,'SOUTH'\n"
    "0 / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA\n"
    "'DC1',1,0,40,500,0,0,0,'I',0,20,1\n"
    "2,1,25,15,0,0,230,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n"
    "3,1,25,15,0,0,115,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n"
    "0 / END OF TWO-TERMINAL DC DATA, BEGIN VOLTAGE SOURCE CONVERTER DATA\n"
    "0 / END OF VOLTAGE SOURCE CONVERTER DATA, BEGIN IMPEDANCE CORRECTION DATA\n"
    "0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA\n"
    "0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA\n"
    "0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA\n"
    "0 / END OF ZONE DATA, BEGIN INTER-AREA TRANSFER DATA\n"
    "0 / END OF INTER-AREA TRANSFER DATA, BEGIN OWNER DATA\n"
    "0 / END OF OWNER DATA, BEGIN FACTS CONTROL DEVICE DATA\n"
    "1,2,0,1,0,0,1,1,1,1,1,1,1,0,0,0,0,0,0\n"
    "0 / END OF FACTS CONTROL DEVICE DATA, BEGIN SWITCHED SHUNT DATA\n"
    "2,1,0,1,1.1,0.9,0,100,'',30,1,30\n"
    "0 / END OF SWITCHED SHUNT DATA, BEGIN GNE DEVICE DATA\n"
    "0 / END OF GNE DEVICE DATA, BEGIN INDUCTION MACHINE DATA\n"
    "0 / END OF INDUCTION MACHINE DATA\n"
    "Q\n";

TEST(RawReader, ARevision33CaseBecomesItsNetwork) {
  const TSourceNetwork net = ReadRawCase(Rev33, "t.raw");
  EXPECT_EQ(net.Format, "PSS/E raw data, revision 33");
  ASSERT_EQ(net.Buses.size(), 4u);  // with the star bus
  const TSourceBus* two = Bus(net, 2);
  ASSERT_NE(two, nullptr);
  // Its load, and the 40 MW the DC line's rectifier takes there.
  EXPECT_DOUBLE_EQ(two->Pd, 80 + 40);
  // The rectifier's reactive power: 40 MW at a firing angle midway between 15 and 25 degrees.
  EXPECT_NEAR(two->Qd, 20 + 40 * std::tan(20 * M_PI / 180), 1e-9);
  EXPECT_DOUBLE_EQ(two->Bs, 30 + 0.02 * 100);  // switched shunt plus the line's shunt at its end
  EXPECT_DOUBLE_EQ(Bus(net, 3)->Bs, 15);
  EXPECT_DOUBLE_EQ(Bus(net, 3)->Pd, -40);  // the inverter delivers the DC line's power
  EXPECT_DOUBLE_EQ(Bus(net, 1)->Bs, 0.01 * 100);
  ASSERT_EQ(net.Gens.size(), 1u);
  EXPECT_DOUBLE_EQ(net.Gens[0].Pmax, 250);
  EXPECT_DOUBLE_EQ(net.Gens[0].Pmin, 10);

  // Star: windings' reactances (0.1 + 0.3 - 0.2) / 2 = 0.1, (0.1 + 0.2 - 0.3) / 2 = 0,
  // (0.2 + 0.3 - 0.1) / 2 = 0.2, each from its bus to the new bus 4 at its own ratio.
  const TSourceBus* star = Bus(net, 4);
  ASSERT_NE(star, nullptr);
  EXPECT_DOUBLE_EQ(star->Vm, 1.01);
  EXPECT_DOUBLE_EQ(star->Va, -3);
  struct TWinding {
    std::int64_t Bus;
    double X, Ratio;
  };
  for (const TWinding& w :
       {TWinding{1, 0.1, 1.05}, TWinding{2, 0.0, 1.0}, TWinding{3, 0.2, 0.98}}) {
    SCOPED_TRACE(w.Bus);
    const TSourceBranch* b = Branch(net, w.Bus, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->X, w.X, 1e-12);
    EXPECT_DOUBLE_EQ(b->Ratio, w.Ratio);
    EXPECT_TRUE(b->Transformer);
  }
  ASSERT_EQ(net.Areas.size(), 2u);
  EXPECT_EQ(net.Areas[1].Name, "SOUTH");
  EXPECT_TRUE(Noted(net, "three-winding"));
  EXPECT_TRUE(Noted(net, "two-terminal DC"));
  EXPECT_TRUE(Noted(net, "FACTS"));
}

// A two-terminal DC line's converters draw P tan(phi), phi from the firing (rectifier) or least
// extinction angle (inverter) and the overlap of the commutating reactance; a converter without
// angles holds its bus voltage through a unit of no MW.
TEST(RawReader, DCConvertersDrawTheirReactivePowerOrHoldTheirBusVoltage) {
  const std::string line = "'DC1',1,0,40,500,0,0,0,'I',0,20,1\n";
  const std::string rectifier = "2,1,25,15,0,0,230,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n";
  const std::string inverter = "3,1,25,15,0,0,115,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n";
  struct TCase {
    const char* What;
    std::string Rectifier, Inverter;
    double Q2, Q3;  // Mvar drawn at buses 2 and 3 beyond their loads
    bool Held3;     // bus 3 holds its voltage by a converter unit
  };
  const double deg = M_PI / 180;
  // Xc 10 ohm, E = 115 kV x 1 / 1 at 0.08 kA: cos(phi) = cos 15 - 10 x 0.08 / (sqrt 2 x 115).
  const double cosPhi = std::cos(15 * deg) - 10 * 0.08 / (std::sqrt(2.0) * 115);
  const std::vector<TCase> cases = {
      {"angles alone", rectifier, inverter, 40 * std::tan(20 * deg), 40 * std::tan(15 * deg),
       false},
      {"with the commutating reactance", rectifier,
       "3,1,25,15,0,10,115,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n", 40 * std::tan(20 * deg),
       40 * std::sqrt(1 - cosPhi * cosPhi) / cosPhi, false},
      {"no angles at the inverter", rectifier,
       "3,1,0,0,0,0,115,1,1,1.5,0.51,0.00625,0,0,0,'1',0\n", 40 * std::tan(20 * deg), 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string text = Rev33;
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, line.size() + rectifier.size() + inverter.size(),
                 line + c.Rectifier + c.Inverter);
    const TSourceNetwork net = ReadRawCase(text, "t.raw");
    EXPECT_NEAR(Bus(net, 2)->Qd, 20 + c.Q2, 1e-9);
    EXPECT_NEAR(Bus(net, 3)->Qd, c.Q3, 1e-9);
    EXPECT_EQ(net.Gens.size(), c.Held3 ? 2u : 1u);
    if (c.Held3) {
      const TSourceGen& g = net.Gens.back();
      EXPECT_EQ(g.Bus, 3);
      EXPECT_EQ(g.Type, "DC");
      EXPECT_EQ(g.Pmax, 0);
      EXPECT_EQ(g.Vg, 1.0);
      EXPECT_EQ(Bus(net, 3)->Type, 2);
      EXPECT_TRUE(Noted(net, "hold their bus voltage"));
    } else {
      EXPECT_TRUE(Noted(net, "P tan(phi)"));
    }
  }
}

TEST(RawReader, TheRevisionComesFromTheHeaderItsCommentOrTheCaller) {
  struct TCase {
    const char* Header;
    int Forced;
    int Revision;  // 0: refused
  };
  const std::vector<TCase> cases = {
      {" 0, 100.00, 33 / x", 0, 33},
      {" 0,   100.00        / PSS/E-29.0", 0, 29},
      {"0,    100.00, 30 / PSS(tm)E-30 RAW", 0, 30},
      {"  0  100.00", 0, RawLegacyRevision},
      {" 0, 100.00, 33 / x", 31, 31},
      {" 0, 100.00, 34 / x", 0, 0},
      {" 0, 100.00, 33 / x", 28, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Header);
    const std::string text = std::string(c.Header) + "\nt\nt\n1,'A',230,3,1,1,1,1.0,0\n0\nQ\n";
    if (c.Revision == 0) {
      EXPECT_THROW(ReadRawCase(text, "t.raw", c.Forced), TFileError);
      continue;
    }
    const std::string legacy =
        "\nt\nt\n    1 3     0.00     0.00     0.00     0.00   1 1.00000"
        "    0.0000 'A       ' 230.00   0\n 0\n";
    const TSourceNetwork net =
        ReadRawCase(c.Revision == RawLegacyRevision ? c.Header + legacy : text, "t.raw", c.Forced);
    EXPECT_EQ(net.Format, "PSS/E raw data, revision " + std::to_string(c.Revision));
    ASSERT_EQ(net.Buses.size(), 1u);
    EXPECT_EQ(net.Buses[0].Name, "A");
    EXPECT_EQ(net.Buses[0].Type, 3);
  }
}

// MATPOWER writes a phase shifter of no tap with a WINDV1 of 0 and reads it back as the
// nominal ratio; its own test case has one. The shift and the rating stay.
TEST(RawReader, AFirstWindingOfNoVoltageIsTheNominalRatio) {
  const std::string text =
      " 0, 100.00, 33 / x\nt\nt\n1,'A',345,3,1,1,1,1.0,0\n2,'B',345,1,1,1,1,1.0,0\n"
      "0 / END OF BUS DATA, BEGIN TRANSFORMER DATA\n"
      "1,2,0,1,1,1,1,0,0,2,'T1',1\n0.01,0.085,100\n0,0,5,250,250,250\n1,0\n0 /\n";
  const TSourceNetwork net = ReadRawCase(text, "t.raw");
  const TSourceBranch* b = Branch(net, 1, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(b->Ratio, 1);
  EXPECT_DOUBLE_EQ(b->Shift, 5);
  EXPECT_DOUBLE_EQ(b->RateA, 250);
  EXPECT_TRUE(Noted(net, "WINDV1 of 0"));
}

}  // namespace
}  // namespace ohmora::import
