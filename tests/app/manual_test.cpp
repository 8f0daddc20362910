// The manual cannot drift from the program: every file example it quotes is a file under
// docs/examples, every example case checks clean and runs to its end writing the output the
// manual shows, and every option the manual lists for the runner and the grader is one it knows.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/case_check.h"
#include "engine/script.h"
#include "model/case_reader.h"
#include "support/run_runner.h"
#include "util/messages.h"
#include "windows/menu_table.h"

namespace {

namespace fs = std::filesystem;
using ohmora::test::Slurp;

fs::path Docs() {
  return ohmora::test::SourceDir() / "docs";
}
fs::path Examples() {
  return Docs() / "examples";
}

std::vector<fs::path> FilesUnder(const fs::path& root, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      files.push_back(entry.path());
  return files;
}

struct TBlock {
  fs::path Page;
  long Line = 0;
  std::string Language, Text;
};

// The fenced code blocks of the manual's pages.
std::vector<TBlock> CodeBlocks() {
  std::vector<TBlock> blocks;
  for (const fs::path& page : FilesUnder(Docs(), ".md")) {
    std::ifstream in(page);
    long number = 0;
    TBlock* open = nullptr;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.rfind("```", 0) == 0) {
        if (open) {
          open = nullptr;
        } else {
          blocks.push_back({page, number, line.substr(3), {}});
          open = &blocks.back();
        }
      } else if (open) {
        open->Text += line + "\n";
      }
    }
  }
  return blocks;
}

TEST(Manual, EveryQuotedFileIsAnExampleFile) {
  ASSERT_TRUE(fs::is_directory(Examples())) << Examples();
  // The languages that stand for a file of ours; a block in another (console, text) is prose.
  const std::map<std::string, std::string> extensions = {
      {"omc", ".omc"}, {"scp", ".scp"}, {"inu", ".inu"}, {"out", ".out"}, {"layout", ".layout"}};
  int quoted = 0;
  for (const TBlock& block : CodeBlocks()) {
    const auto kind = extensions.find(block.Language);
    if (kind == extensions.end()) continue;
    ++quoted;
    bool found = false;
    for (const fs::path& file : FilesUnder(Examples(), kind->second))
      found |= Slurp(file).find(block.Text) != std::string::npos;
    EXPECT_TRUE(found) << block.Page.filename().string() << ":" << block.Line << ": this "
                       << block.Language << " block is in no " << kind->second
                       << " file under docs/examples:\n"
                       << block.Text;
  }
  EXPECT_GT(quoted, 0) << "the manual quotes no example";
}

TEST(Manual, ExampleCasesCheckCleanAndTheirScriptsAndInputsToo) {
  const std::vector<fs::path> cases = FilesUnder(Examples(), ".omc");
  ASSERT_FALSE(cases.empty());
  for (const fs::path& c : cases) {
    const ohmora::TFindings findings = ohmora::engine::CheckCase(c.string());
    for (const std::string& line : ohmora::engine::FindingLines(findings)) ADD_FAILURE() << line;
    // Every other script beside it (a lesson to replay with --script) fits the case as well,
    // and so does injected input, read on top of the case's own script while it runs.
    for (const auto& entry : fs::directory_iterator(c.parent_path())) {
      const fs::path& p = entry.path();
      if (p.extension() == ".scp" && p.stem() != c.stem()) {
        const ohmora::TFindings other = ohmora::engine::CheckCase(c.string(), {p.string(), {}});
        for (const std::string& line : ohmora::engine::FindingLines(other)) ADD_FAILURE() << line;
      } else if (p.extension() == ".inu") {
        ohmora::TRecordingSink sink;
        ohmora::model::TSimSettings settings;
        auto system = ohmora::model::ReadCase(c.string(), true, settings, sink);
        ohmora::TFindings injected;
        EXPECT_TRUE(ohmora::engine::ReadScriptFile(p.string(), *system, settings.StartTime, sink,
                                                   &injected));
        for (const std::string& line : ohmora::engine::FindingLines(injected))
          ADD_FAILURE() << line;
      }
    }
  }
}

// Numbers compared to the last digit the file shows, give or take one: the run is the same on
// every machine, up to the rounding of its last digits.
void ExpectSameOutput(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string el, al;
  int line = 0;
  while (std::getline(e, el)) {
    ++line;
    ASSERT_TRUE(std::getline(a, al)) << "line " << line << " is missing: " << el;
    std::istringstream et(el), at(al);
    std::string ew, aw;
    while (et >> ew) {
      ASSERT_TRUE(at >> aw) << "line " << line << ": " << al;
      char* end = nullptr;
      const double ev = std::strtod(ew.c_str(), &end);
      if (*end != '\0' || ew.find_first_of("0123456789") == std::string::npos ||
          ew.find(':') != std::string::npos) {
        EXPECT_EQ(ew, aw) << "line " << line << ": " << al;
        continue;
      }
      const std::size_t dot = ew.find('.');
      const int decimals = dot == std::string::npos ? 0 : static_cast<int>(ew.size() - dot - 1);
      EXPECT_NEAR(std::strtod(aw.c_str(), nullptr), ev, std::pow(10.0, -decimals) * 1.01)
          << "line " << line << ": " << al << " against " << el;
    }
  }
  EXPECT_FALSE(std::getline(a, al)) << "more output than the manual shows: " << al;
}

TEST(Manual, ExampleCasesRunToTheirEndWritingTheOutputShown) {
  for (const fs::path& c : FilesUnder(Examples(), ".omc")) {
    SCOPED_TRACE(c.string());
    const fs::path copy =
        ohmora::test::BinaryDir() / "tests" / "manual" / c.parent_path().filename();
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(c.parent_path()))
      fs::copy_file(entry.path(), copy / entry.path().filename());
    const ohmora::test::TRunnerRun run =
        ohmora::test::RunRunner(ohmora::test::Quoted(copy / c.filename()) + " --seed 1");
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Endtime Reached - Simulation Completed"), std::string::npos) << run.Out;
    fs::path out = c;
    out.replace_extension(".out");
    if (fs::exists(out)) {
      fs::path written = copy / c.filename();
      written.replace_extension(".out");
      ExpectSameOutput(Slurp(out), Slurp(written));
    }
  }
}

// The student's guide names menus, items and keys that the program has: every "Menu > Item" is a
// row of the menu table, every key is a menu's shortcut or one the windows take, every shortcut
// of the menus is in the guide, and every picture it shows is there.
TEST(Manual, TheStudentsGuideNamesTheProgramsOwnMenusAndKeys) {
  namespace w = ohmora::windows;
  std::string page = Slurp(Docs() / "desktop.md");
  ASSERT_FALSE(page.empty()) << "docs/desktop.md";
  // A path may wrap in the page's text.
  page = std::regex_replace(page, std::regex(R"(\s+)"), " ");
  auto plain = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
    return s;
  };
  std::map<std::string, std::vector<std::string>> menus;
  std::set<std::string> keys(std::begin(w::WindowKeys), std::end(w::WindowKeys));
  for (const w::TMenuItem& item : w::MenuTable) {
    if (*item.Caption && std::string(item.Caption) != "-")
      menus[plain(item.Menu)].push_back(plain(item.Caption));
    if (*item.Shortcut) {
      keys.insert(item.Shortcut);
      EXPECT_NE(page.find(item.Shortcut), std::string::npos)
          << item.Shortcut << " (" << item.Caption << ") is not in the guide";
    }
  }
  int paths = 0;
  for (const auto& [menu, items] : menus) {
    const std::string lead = menu + " > ";
    for (std::size_t at = page.find(lead); at != std::string::npos; at = page.find(lead, at + 1)) {
      ++paths;
      const std::string rest = page.substr(at + lead.size(), 60);
      const bool known = std::any_of(items.begin(), items.end(), [&](const std::string& i) {
        return rest.compare(0, i.size(), i) == 0;
      });
      EXPECT_TRUE(known) << "\"" << lead << rest << "\": no such item of the " << menu << " menu";
    }
  }
  EXPECT_GT(paths, 15) << "the guide names the menu items it explains";
  const std::regex key(R"(Ctrl\+(\+|-|[A-Z0-9])|\bF[0-9]+\b)");
  for (auto k = std::sregex_iterator(page.begin(), page.end(), key); k != std::sregex_iterator();
       ++k)
    EXPECT_TRUE(keys.count(k->str())) << k->str() << " is no key of the program";
  const std::regex picture(R"(\]\((images/[^)]+)\))");
  int pictures = 0;
  for (auto p = std::sregex_iterator(page.begin(), page.end(), picture);
       p != std::sregex_iterator(); ++p, ++pictures)
    EXPECT_TRUE(fs::exists(Docs() / (*p)[1].str())) << (*p)[1].str();
  EXPECT_GE(pictures, 8);
}

// The options the manual's command-line tables list are the programs' own.
TEST(Manual, EveryOptionItListsForTheRunnerTheGraderAndTheServerIsKnown) {
  const std::string page = Slurp(Docs() / "programs.md");
  ASSERT_FALSE(page.empty());
  const struct {
    const char* section;  // the heading names the program
    std::filesystem::path program;
  } programs[] = {{"ohmora-run", ohmora::test::RunnerPath()},
                  {"ohmora-grade", ohmora::test::GraderPath()},
                  {"ohmora-serve", ohmora::test::ServerPath()}};
  for (const auto& p : programs) {
    // The class session's server is built only with QtWebSockets.
    if (p.program == ohmora::test::ServerPath() && !fs::exists(p.program)) continue;
    const std::string help = ohmora::test::RunProgram(p.program, "--help").Out;
    ASSERT_FALSE(help.empty()) << p.section;
    std::istringstream in(page);
    bool inSection = false;
    int listed = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("## ", 0) == 0) inSection = line.find(p.section) != std::string::npos;
      if (!inSection || line.rfind("| `-", 0) != 0) continue;
      // Every "--word" or "-w" of the row's first cell.
      const std::string cell = line.substr(1, line.find('|', 1) - 1);
      for (std::size_t at = cell.find('-'); at != std::string::npos; at = cell.find('-', at + 2)) {
        if (at > 0 && cell[at - 1] != '`') continue;
        std::size_t end = at + 1;
        while (end < cell.size() &&
               (std::isalnum(static_cast<unsigned char>(cell[end])) || cell[end] == '-'))
          ++end;
        const std::string option = cell.substr(at, end - at);
        ++listed;
        EXPECT_NE(help.find(option), std::string::npos)
            << option << " is not in " << p.section << " --help";
      }
    }
    EXPECT_GT(listed, 5) << p.section;
  }
}

}  // namespace
