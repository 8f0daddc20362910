// The runner's --score: the session's report card in its three forms, and what it will not
// write.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_runner.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Quoted;
using ohmora::test::RunRunner;
using ohmora::test::Slurp;

fs::path DemoFolder(const std::string& name) {
  const auto folder = ohmora::test::BinaryDir() / "tests" / "score" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(ohmora::test::SourceDir() / "cases" / "demo" / f, folder / f);
  return folder;
}

TEST(Score, TheCardInItsThreeForms) {
  const fs::path folder = DemoFolder("forms");
  const std::string demo = Quoted(folder / "DEMO.omc") + " --seed 3 --until 08:30:00";
  const auto text = RunRunner(demo + " --score -");
  ASSERT_EQ(text.Status, 0) << text.Err;
  // After the runner's own closing lines.
  const std::size_t frequency = text.Out.find("Frequency: ");
  const std::size_t card = text.Out.find("Session report card: DEMO.omc, 08:00:00 to 08:30:10");
  ASSERT_NE(card, std::string::npos) << text.Out;
  EXPECT_LT(frequency, card);
  for (const char* row : {"CPS1 (%)", "CPS2 (%)", "at the economic optimum", "trips by heating",
                          "inadvertent energy (MWh)", "Generator trips:", "Blackouts: none"})
    EXPECT_NE(text.Out.find(row, card), std::string::npos) << row;
  EXPECT_NE(text.Out.find("Area 2 CENTRAL: cost "), std::string::npos);

  const auto json = RunRunner(demo + " --score " + Quoted(folder / "card.JSON"));
  ASSERT_EQ(json.Status, 0) << json.Err;
  const std::string j = Slurp(folder / "card.JSON");
  EXPECT_EQ(j.rfind("{\n  \"case\": \"DEMO.omc\"", 0), 0U) << j.substr(0, 80);
  EXPECT_NE(j.find("\"cps1_percent\": "), std::string::npos);
  EXPECT_NE(j.find("\"series\": "), std::string::npos);

  const auto csv = RunRunner(demo + " --score " + Quoted(folder / "card.csv"));
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  const std::string c = Slurp(folder / "card.csv");
  EXPECT_EQ(c.rfind("scope,id,name,figure,unit,value\n", 0), 0U);
  EXPECT_NE(c.find("\narea,2,CENTRAL,cps1,%,"), std::string::npos);
}

TEST(Score, RefusesWhatItCannotWrite) {
  const fs::path folder = DemoFolder("refused");
  const std::string demo = Quoted(folder / "DEMO.omc") + " --until 08:01:00";
  const auto both = RunRunner(demo + " --trace - --score -");
  EXPECT_EQ(both.Status, 2);
  EXPECT_NE(both.Err.find("only one of them"), std::string::npos) << both.Err;
  const std::string before = Slurp(folder / "DEMO.scp");
  const auto over = RunRunner(demo + " --score " + Quoted(folder / "DEMO.scp"));
  EXPECT_EQ(over.Status, 2);
  EXPECT_EQ(Slurp(folder / "DEMO.scp"), before);
}

}  // namespace
