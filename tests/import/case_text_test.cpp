// What the import writes reads back as written: area and zone names of every length the source
// formats allow, names of cases with blanks, titles holding control characters.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "import/import_job.h"
#include "model/case_reader.h"
#include "support/run_runner.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test.
fs::path Folder(const std::string& name) {
  const fs::path folder = test::BinaryDir() / "tests" / "case-text" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Two areas joined by one line, area 2 exporting 40 MW to area 1's load; the second area and
// the second zone named as given.
std::string TwoAreas(const std::string& name, const std::string& title = "two areas") {
  return " 0, 100.00, 33 / PSS/E-33\n" + title +
         "\n\n"
         "1,'WEST',345,3,1,1,1,1.0,0\n"
         "2,'EAST',345,2,2,2,1,1.0,0\n"
         "0 / END OF BUS DATA, BEGIN LOAD DATA\n"
         "1,'1',1,1,1,100,20\n"
         "2,'1',1,2,2,20,5\n"
         "0 / END OF LOAD DATA, BEGIN FIXED SHUNT DATA\n"
         "0 / END OF FIXED SHUNT DATA, BEGIN GENERATOR DATA\n"
         "1,'1',60,0,300,-300,1.0,0,100,0,1,0,0,1,1,100,300,0\n"
         "2,'1',60,0,300,-300,1.0,0,100,0,1,0,0,1,1,100,300,0\n"
         "0 / END OF GENERATOR DATA, BEGIN BRANCH DATA\n"
         "1,2,'1',0.01,0.1,0.02,250,250,250\n"
         "0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA\n"
         "0 / END OF TRANSFORMER DATA, BEGIN AREA DATA\n"
         "1,1,0,10,'WEST'\n"
         "2,2,0,10,'" +
         name +
         "'\n"
         "0 / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA\n"
         "0 / END OF TWO-TERMINAL DC DATA, BEGIN VSC DC LINE DATA\n"
         "0 / END OF VSC DC LINE DATA, BEGIN IMPEDANCE CORRECTION DATA\n"
         "0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA\n"
         "0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA\n"
         "0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA\n"
         "1,'INLAND'\n"
         "2,'" +
         name +
         "'\n"
         "0 / END OF ZONE DATA\n"
         "Q\n";
}

struct TReadBack {
  std::unique_ptr<model::PowerSystem> System;
  model::TSimSettings Settings;
};

TReadBack ImportAndRead(const fs::path& source, const fs::path& output, TAreaGrouping grouping,
                        TOnelineWriter oneline = {}) {
  TImportRequest request;
  request.Source = source.string();
  request.Output = output.string();
  request.Options.Grouping = grouping;
  request.Oneline = std::move(oneline);
  ImportCase(request);
  TReadBack r;
  TSilentSink sink;
  r.System = model::ReadCase(output.string(), /*readOptions=*/true, r.Settings, sink);
  return r;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// RAW names areas and zones in 12 characters; our cases keep 8. Whatever the length, the area
// record reads back with its own schedule and tolerance: a name of 11 characters once shifted
// the record (its last digit read as the schedule), one of 12 was refused.
TEST(ImportedCaseText, AreaAndZoneNamesOfEveryLengthReadBackWithTheirSchedules) {
  const fs::path folder = Folder("names");
  const std::string full = "EAST_COGEN12";
  for (const TAreaGrouping grouping : {TAreaGrouping::Areas, TAreaGrouping::Zones}) {
    Extended reference = 0;
    Single tolerance = 0;
    for (std::size_t length = 0; length <= full.size(); ++length) {
      const std::string name = full.substr(0, length);
      SCOPED_TRACE((grouping == TAreaGrouping::Areas ? "area name \"" : "zone name \"") + name +
                   "\"");
      const fs::path source = folder / ("n" + std::to_string(length) + ".raw");
      std::ofstream(source) << TwoAreas(name);
      TReadBack r;
      ASSERT_NO_THROW(r = ImportAndRead(source, folder / "n.omc", grouping));
      ASSERT_EQ(r.System->AreaCount(), 2);
      const model::AreaRec& east = r.System->Area(2);
      EXPECT_EQ(Trimmed(east.Name), name.empty() ? "Area_2" : name.substr(0, 8));
      // The schedule is the solved interchange and the tolerance the area's L10 bound, the
      // same whatever the area is called.
      if (length == 0) {
        reference = east.ScheduledExport;
        tolerance = east.Tolerance;
      }
      EXPECT_EQ(east.ScheduledExport, reference);
      EXPECT_EQ(east.Tolerance, tolerance);
      EXPECT_GT(east.Tolerance * 100, 0.4F);
      EXPECT_GT(east.ScheduledExport * 100, 30);
    }
  }
}

// The shared case whose zone and area names run to 12 characters: every area's schedule reads
// back as the interchange its script keeps, which the case checker confirms.
TEST(ImportedCaseText, TheSharedCaseWithLongAreaNamesChecksClean) {
  OHMORA_REQUIRE_SHARED();
  const fs::path folder = Folder("psse3");
  for (const char* grouping : {"areas", "zones"}) {
    SCOPED_TRACE(grouping);
    const fs::path output = folder / (std::string(grouping) + ".omc");
    const auto imported = test::RunProgram(
        test::ImportPath(), test::Quoted(test::SharedDir() / "cases/matpower/t_psse_case3.raw") +
                                " -o " + test::Quoted(output) + " --areas " + grouping);
    ASSERT_EQ(imported.Status, 0) << imported.Out << imported.Err;
    const auto checked = test::RunRunner(test::Quoted(output) + " --check");
    EXPECT_EQ(checked.Status, 0) << checked.Out;
    EXPECT_EQ(checked.Out.find("differs"), std::string::npos) << checked.Out;
  }
}

// A case named with a blank names its display so that it reads back: the display is found and
// the case opens with it.
TEST(ImportedCaseText, ACaseNameWithBlanksNamesItsDisplayInQuotes) {
  const fs::path folder = Folder("blank");
  std::ofstream(folder / "two.raw") << TwoAreas("EAST");
  const TReadBack r = ImportAndRead(
      folder / "two.raw", folder / "lesson 1.omc", TAreaGrouping::Areas,
      [](const std::string&, const std::string&, int) { return std::vector<std::uint8_t>{0}; });
  EXPECT_EQ(r.Settings.MainOneline, "lesson 1.omd");
  EXPECT_TRUE(fs::exists(folder / "lesson 1.omd"));
  // Through the programs, with the display they draw: the checker finds it.
  const auto imported =
      test::RunProgram(test::ImportPath(), test::Quoted(folder / "two.raw") + " -o " +
                                               test::Quoted(folder / "lesson 2.omc"));
  ASSERT_EQ(imported.Status, 0) << imported.Out << imported.Err;
  const auto checked = test::RunRunner(test::Quoted(folder / "lesson 2.omc") + " --check");
  EXPECT_EQ(checked.Status, 0) << checked.Out;
  EXPECT_EQ(checked.Out.find("oneline"), std::string::npos) << checked.Out;
  // A name the case could not quote is refused before anything is written.
  TImportRequest request;
  request.Source = (folder / "two.raw").string();
  request.Output = (folder / "say \"hi\".omc").string();
  EXPECT_THROW(ImportCase(request), TFileError);
  EXPECT_FALSE(fs::exists(request.Output));
}

// A title with a carriage return in it (a RAW heading line) stays on the case's first line: it
// once ended that line, and what followed was read as a bus record.
TEST(ImportedCaseText, ATitleWithControlCharactersStaysOnItsLine) {
  const fs::path folder = Folder("title");
  std::ofstream(folder / "t.raw", std::ios::binary) << TwoAreas("EAST", "Lesson\r%\x01 two");
  const TReadBack r = ImportAndRead(folder / "t.raw", folder / "t.omc", TAreaGrouping::Areas);
  EXPECT_EQ(r.System->BusCount(), 2);
  std::ifstream in(folder / "t.omc", std::ios::binary);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "CASE Lesson %  two");
}

}  // namespace
}  // namespace ohmora::import
