#pragma once
// The whole import of a source held in text, checked as the fuzz target of the case builder and
// the regression test of its findings check it: the source is either refused with a message that
// names it (its file, and a line and field where it has them), or built into a case whose file
// and script read back as the programs read them, every line as it looks. "The imported case does
// not read back" is the builder's own fault, never an acceptable refusal.

#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <sstream>
#include <string>

#include "engine/script.h"
#include "import/case_builder.h"
#include "import/import_job.h"
#include "import/matpower_reader.h"
#include "import/raw_reader.h"
#include "model/case_reader.h"
#include "util/errors.h"
#include "util/findings.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace ohmora::fuzz {

// "" when the import of text (named sourceName, format guessed from its content) behaves; else
// what it did wrong.
inline std::string CheckCaseBuild(const std::string& text, const std::string& sourceName,
                                  import::TAreaGrouping grouping) {
  import::TImportedCase built;
  try {
    const import::TSourceNetwork net =
        import::GuessFormat(sourceName, text) == import::TSourceFormat::Matpower
            ? import::ReadMatpowerCase(text, sourceName)
            : import::ReadRawCase(text, sourceName, 0);
    import::TImportOptions options;
    options.Grouping = grouping;
    options.OnelineName = "FUZZ.omd";
    built = import::BuildCase(net, options, net.Title.empty() ? "FUZZ" : net.Title);
  } catch (const TFileError& e) {
    if (e.Message.empty() || e.File != sourceName)
      return "a refusal that does not name the source: " + e.Text;
    return {};
  } catch (const TOhmoraError& e) {
    if (e.Text.empty()) return "a refusal without a message";
    if (e.Text.find("does not read back") != std::string::npos)
      return "the builder wrote a case it cannot read: " + e.Text;
    return {};
  } catch (const std::exception& e) {
    return std::string("an exception that is no refusal: ") + e.what();
  }
  TSilentSink sink;
  model::TSimSettings settings;
  std::unique_ptr<model::PowerSystem> system;
  try {
    system = model::ReadCaseText(built.Text, "FUZZ.omc", /*readOptions=*/true, settings, sink);
  } catch (const TOhmoraError& e) {
    return "the case built does not read back: " + e.Text;
  }
  // Each area's schedule as the case holds it is the net of the firm sales its script makes
  // (what is left below 0.05 MW is not sold): a record read out of its fields breaks it.
  std::map<int, double> net;
  std::istringstream lines(built.Script);
  for (std::string line; std::getline(lines, line);) {
    int buyer = 0, seller = 0;
    double amount = 0;
    if (std::sscanf(line.c_str(), "%*d %*s TRANSACTION %d %d MWFIRM %*s %lf", &buyer, &seller,
                    &amount) == 3) {
      net[seller] += amount;
      net[buyer] -= amount;
    }
  }
  for (int a = 1; a <= system->AreaCount(); ++a) {
    const model::AreaRec& area = system->Area(a);
    const double scheduled = static_cast<double>(area.ScheduledExport) * 100;
    const double sold = net[area.Number];
    if (std::fabs(scheduled - sold) > 0.05 * system->AreaCount() + 1e-4 * std::fabs(sold))
      return "area " + std::to_string(area.Number) + " reads back a schedule of " +
             std::to_string(scheduled) + " MW where its script sells " + std::to_string(sold) +
             " MW";
  }
  if (built.Script.empty()) return {};
  TFindings findings;
  util::TTextReader script("FUZZ.scp", built.Script);
  engine::ReadScript(script, *system, -1, sink, &findings);
  if (!findings.All().empty())
    return "the script built does not read as it looks: " + findings.All().front().Text;
  return {};
}

}  // namespace ohmora::fuzz
