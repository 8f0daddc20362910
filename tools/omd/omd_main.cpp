// ohmora-omd: oneline display files from layouts, for whole cases, and a listing of what a
// display file holds. See README.md beside this file for the layout format.
//
// Exit status: 0 done, 1 a file could not be read or written (the message on stderr), 2 a usage
// error (an option the case does not fit included: --around a bus it lacks, --area without
// buses).
//
// What the tool writes follows the programs' rules (engine/case_files.h): never the case, its
// script, the layout or display it reads, never through a symbolic link, into a folder or into
// a folder laid out read-only; `auto` may replace the case's own display, which is what it is
// for. A write that fails (a full disk) is an error naming the file and the reason.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "autodisplay/auto_display.h"
#include "display/lines.h"
#include "display/recording.h"
#include "engine/case_files.h"
#include "engine/context.h"
#include "engine/session.h"
#include "model/case_reader.h"
#include "oneline/auto_layout.h"
#include "oneline/branches.h"
#include "oneline/display_builder.h"
#include "oneline/fields.h"
#include "oneline/layout.h"
#include "oneline/oneline_window.h"
#include "oneline/symbols.h"
#include "snapshot/snapshot.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/output_file.h"

namespace {

using namespace ohmora;
using namespace ohmora::oneline;

struct TSize {
  int Width = 1600, Height = 1000;
};

// "WxH", each from 100 to 20000 pixels; a picture (render) at most MaxSnapshotPixels in all.
bool ParseSize(const std::string& text, TSize& size, bool picture) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X'))
    return false;
  if (w < 100 || h < 100 || w > 20000 || h > 20000) return false;
  if (picture && static_cast<long long>(w) * h > ohmora::snapshot::MaxSnapshotPixels) return false;
  size = {w, h};
  return true;
}

// An option that does not fit the case: a usage error (exit 2), said before anything is drawn.
struct TUsageError {
  std::string Text;
};

// Refuses (TFileError) to write output when the rules of the programs forbid it: one of the
// case's files (the case and script of casePath, when given, and its display unless display is
// allowed) or one of the inputs, a link, a folder, a folder laid out read-only.
void CheckOutput(const std::string& output, const std::string& casePath,
                 const std::vector<std::string>& inputs, bool displayAllowed = false) {
  engine::TCaseFiles files;
  if (!casePath.empty()) {
    TStreamSink sink(stderr);
    model::TSimSettings settings;
    std::string mainOneline;
    try {
      model::ReadCase(casePath, /*readOptions=*/true, settings, sink);
      mainOneline = settings.MainOneline;
    } catch (const TOhmoraError&) {
      // An unreadable case is said when it is read for the job.
    }
    files = engine::CaseFilesOf(casePath, mainOneline);
  }
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (std::filesystem::exists(output, ec) && std::filesystem::equivalent(output, input, ec))
      throw TFileError("Not written: " + output + " is the file being read", output);
  }
  const std::string problem = engine::UserOutputProblem(
      files, output, displayAllowed ? engine::TMayReplace::Display : engine::TMayReplace::Nothing);
  if (!problem.empty()) throw TFileError("Not written: " + problem, output);
}

int Build(const std::string& layoutPath, const std::string& output, const TSize& size) {
  CheckOutput(output, {}, {layoutPath});
  const TLayout layout = ReadLayoutFile(layoutPath);
  WriteDisplayFile(layout, output, size.Width, size.Height);
  return 0;
}

struct TAutoArgs {
  std::string CasePath, Output, LayoutOut, Engine;
  int Area = 0, MaxBuses = 0, Around = 0;
  bool NoFields = false, NoLineFields = false, NoLabels = false, NoPies = false,
       NoBreakers = false;
};

int Auto(const TAutoArgs& a, const TSize& size) {
  CheckOutput(a.Output, a.CasePath, {}, /*displayAllowed=*/true);
  if (!a.LayoutOut.empty()) {
    CheckOutput(a.LayoutOut, a.CasePath, {a.Output});
    std::error_code ec;
    if (std::filesystem::weakly_canonical(a.LayoutOut, ec) ==
        std::filesystem::weakly_canonical(a.Output, ec))
      throw TUsageError{"--layout-out " + a.LayoutOut + " names the display file itself"};
  }
  TStreamSink sink(stderr);
  model::TSimSettings settings;
  std::unique_ptr<model::PowerSystem> system =
      model::ReadCase(a.CasePath, /*readOptions=*/true, settings, sink);
  // Options the case does not fit would draw something else than asked: the whole network for
  // a bus it lacks.
  if (a.Around != 0 && system->FindBus(a.Around) == 0)
    throw TUsageError{"--around " + std::to_string(a.Around) + ": the case has no bus " +
                      std::to_string(a.Around)};
  if (a.Area != 0) {
    bool any = false;
    for (int i = 1; i <= system->BusCount() && !any; ++i) any = system->Bus(i).AreaNumber == a.Area;
    if (!any)
      throw TUsageError{"--area " + std::to_string(a.Area) + ": the case has no bus in area " +
                        std::to_string(a.Area)};
    const int around = a.Around != 0 ? system->FindBus(a.Around) : 0;
    if (around != 0 && system->Bus(around).AreaNumber != a.Area)
      throw TUsageError{"--around " + std::to_string(a.Around) + ": the bus is not in area " +
                        std::to_string(a.Area)};
  }
  ohmora::autodisplay::TAutoDisplayChoice choice;
  choice.Area = a.Area;
  choice.MaxBuses = a.MaxBuses;
  choice.Around = a.Around;
  choice.Engine = a.Engine;
  TAutoLayoutOptions& options = choice.Layout;
  options.BusFields = options.SymbolFields = !a.NoFields;
  options.LineFields = !a.NoFields && !a.NoLineFields;
  options.Labels = !a.NoLabels;
  options.PieCharts = !a.NoPies;
  options.Breakers = !a.NoBreakers;
  options.TargetWidth = size.Width;
  options.TargetHeight = size.Height;
  std::vector<int> buses;
  const TLayout layout = ohmora::autodisplay::AutoDisplayLayout(*system, choice, buses);

  if (!a.LayoutOut.empty()) {
    util::TOutputFile out;
    if (!(out.Open(a.LayoutOut) &&
          out.Write("# Laid out by ohmora-omd auto from " + a.CasePath + "\n" +
                    WriteLayout(layout)) &&
          out.Close()))
      throw TFileError("The layout file cannot be written: " + out.Problem(), a.LayoutOut);
  }
  WriteDisplayFile(layout, a.Output, size.Width, size.Height);
  std::fprintf(stderr, "%zu buses, %zu layout items -> %s\n", buses.size(), layout.Items.size(),
               a.Output.c_str());
  return 0;
}

std::string Describe(display::TScreenObject& obj) {
  char buf[512];
  const std::type_info& t = typeid(obj);
  auto branchKey = [&](std::int32_t f, std::int32_t to, std::int32_t c) {
    return std::to_string(f) + "-" + std::to_string(to) + " ckt " + std::to_string(c);
  };
  std::string what;
  if (auto* ana = dynamic_cast<TBusAnaObject*>(&obj))
    what = "bus field " + std::to_string(ana->Number) + " kind " + std::to_string(ana->ValueKind) +
           " \"" + ana->Text + "\"";
  else if (auto* pie = dynamic_cast<TLinePieChartObject*>(&obj))
    what = "pie chart " + branchKey(pie->FromBus, pie->ToBus, pie->Circuit);
  else if (auto* la = dynamic_cast<TLineAnaObject*>(&obj))
    what = std::string(t == typeid(TTransAnaObject) ? "transformer field " : "line field ") +
           branchKey(la->FromBus, la->ToBus, la->Circuit) + " kind " + std::to_string(la->ValueKind);
  else if (auto* ml = dynamic_cast<TMultiLineObject*>(&obj))
    what = "line " + branchKey(ml->FromBus, ml->ToBus, ml->Circuit) + ", " +
           std::to_string(ml->Segments.size()) + " segments";
  else if (auto* xf = dynamic_cast<TTransformerObject*>(&obj))
    what = "transformer " + branchKey(xf->FromBus, xf->ToBus, xf->Circuit);
  else if (auto* cb = dynamic_cast<TCBObject*>(&obj))
    what = "breaker " + branchKey(cb->FromBus, cb->ToBus, cb->Circuit);
  else if (dynamic_cast<TBusObject*>(&obj))
    what = "bus " + std::to_string(static_cast<TBusObject&>(obj).Number);
  else if (dynamic_cast<TGenObject*>(&obj))
    what = "generator at " + std::to_string(static_cast<TGenObject&>(obj).Number);
  else if (dynamic_cast<TLoadObject*>(&obj))
    what = "load at " + std::to_string(static_cast<TLoadObject&>(obj).Number);
  else if (dynamic_cast<TCapObject*>(&obj))
    what = "capacitor at " + std::to_string(static_cast<TCapObject&>(obj).Number);
  else if (auto* link = dynamic_cast<TOnelinePokeObject*>(&obj))
    what = "display link \"" + link->Text + "\" -> " + link->FileName;
  else if (auto* info = dynamic_cast<TOneLineDisplayInfo*>(&obj))
    what = "settings: font " + std::to_string(info->SavedFontHeight) + " for " +
           std::to_string(info->SavedHeightPct) + " % of " +
           std::to_string(info->SavedScreenHeight) + " pixels";
  else if (auto* line = dynamic_cast<display::TLine*>(&obj))
    what = "polyline of " + std::to_string(line->Points.size()) + " points";
  else if (auto* text = dynamic_cast<display::TTextObject*>(&obj))
    what = "text \"" + text->Text + "\"";
  else
    what = t.name();
  std::snprintf(buf, sizeof buf, "%8.3f %8.3f  %s", static_cast<double>(obj.X),
                static_cast<double>(obj.Y), what.c_str());
  return buf;
}

int List(const std::string& path) {
  display::TRecordingHost host(1600, 1000);
  TPwrflowOneline window(host, nullptr);
  host.Attach(&window);
  window.SetPlacement(100, 100, 0, 0);
  const TDisplayReadResult r = window.ReadDisplay(path);
  if (!r.Found) throw TFileError("The display file does not exist", path);
  int n = 0;
  for (auto& obj : window.Objects) std::printf("%5d %s\n", ++n, Describe(obj).c_str());
  if (!r.Error.empty()) {
    std::fprintf(stderr, "Error: %s\n", r.Error.c_str());
    return 1;
  }
  return 0;
}

// The display drawn as a PNG, linked to the case (solved) when one is given.
int Render(const std::string& displayPath, const std::string& casePath, const std::string& output,
           const TSize& size, int mode, int animation) {
  CheckOutput(output, casePath, {displayPath});
  TStreamSink sink(stderr);
  engine::TSimContext context(sink);
  if (!casePath.empty()) engine::LoadCase(context, casePath, /*readOptions=*/true);
  if (mode >= 10) context.Settings.DisplayMode = mode;
  if (animation >= 0) context.Settings.ShowAnimatedFlows = animation;
  auto snap = ohmora::snapshot::OpenSnapshot(displayPath, casePath.empty() ? nullptr : &context, size.Width,
                                size.Height);
  if (!snap) throw TFileError("The display file does not exist", displayPath);
  snap->RepaintStill();
  if (std::string why; !snap->SavePng(output, &why))
    throw TFileError("The picture cannot be written: " + why, output);
  if (snap->Read.Error.empty()) return 0;
  // With a case the damage went to its message sink when the display was read; without one
  // nobody has said why the picture is incomplete.
  if (casePath.empty()) std::fprintf(stderr, "Error: %s\n", snap->Read.Error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Ohmora oneline display files"};
  app.require_subcommand(1);
  std::string sizeText = "1600x1000";

  std::string layoutPath, buildOutput;
  CLI::App* build = app.add_subcommand("build", "a display file from a text layout");
  build->add_option("layout", layoutPath, "layout file")->required();
  build->add_option("-o,--output", buildOutput, "display file to write (.omd)")->required();
  build->add_option("--size", sizeText, "window the display is meant for, WxH");

  TAutoArgs autoArgs;
  CLI::App* autoCmd = app.add_subcommand("auto", "a complete display for a case");
  autoCmd->add_option("case", autoArgs.CasePath, "simulation case (.omc)")->required();
  autoCmd->add_option("-o,--output", autoArgs.Output, "display file to write (.omd)")->required();
  autoCmd->add_option("--layout-out", autoArgs.LayoutOut, "also write the layout as text");
  autoCmd->add_option("--area", autoArgs.Area, "only the buses of this area number");
  autoCmd->add_option("--max-buses", autoArgs.MaxBuses, "at most this many buses, breadth first")
      ->check(CLI::Range(1, model::MXBus));
  autoCmd->add_option("--around", autoArgs.Around, "the bus number to start from");
  autoCmd->add_option("--engine", autoArgs.Engine, "graph layout: neato or sfdp")
      ->check(CLI::IsMember({"neato", "sfdp"}));
  autoCmd->add_flag("--no-fields", autoArgs.NoFields, "no value fields");
  autoCmd->add_flag("--no-line-fields", autoArgs.NoLineFields, "no line flow fields");
  autoCmd->add_flag("--no-labels", autoArgs.NoLabels, "no bus names");
  autoCmd->add_flag("--no-pies", autoArgs.NoPies, "no pie charts");
  autoCmd->add_flag("--no-breakers", autoArgs.NoBreakers, "no breakers");
  autoCmd->add_option("--size", sizeText, "window the display is meant for, WxH");

  std::string listPath;
  CLI::App* list = app.add_subcommand("list", "what a display file holds");
  list->add_option("display", listPath, "display file (.omd)")->required();

  std::string renderDisplay, renderCase, renderOutput;
  CLI::App* render = app.add_subcommand("render", "a display drawn as a PNG picture");
  render->add_option("display", renderDisplay, "display file (.omd)")->required();
  render->add_option("--case", renderCase, "simulation case to show live values of (solved)");
  render->add_option("-o,--output", renderOutput, "picture to write (.png)")->required();
  render->add_option("--size", sizeText,
                     "picture size, WxH (at most " +
                         std::to_string(ohmora::snapshot::MaxSnapshotPixels) + " pixels)");
  int renderMode = 0, renderAnimation = -1;
  render->add_option("--mode", renderMode, "display mode 10..15 in place of the case's")
      ->check(CLI::Range(10, 15));
  render->add_option("--animation", renderAnimation, "animated flows 0..2 in place of the case's")
      ->check(CLI::Range(0, 2));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  TSize size;
  if (!ParseSize(sizeText, size, /*picture=*/static_cast<bool>(*render))) {
    std::fprintf(stderr, "Error: --size is written WxH, each from 100 to 20000 pixels%s\n",
                 static_cast<bool>(*render)
                     ? (" and at most " + std::to_string(ohmora::snapshot::MaxSnapshotPixels) +
                        " pixels in all (about 500 MB while it is drawn)")
                           .c_str()
                     : "");
    return 2;
  }
  try {
    if (*build) return Build(layoutPath, buildOutput, size);
    if (*autoCmd) return Auto(autoArgs, size);
    if (*list) return List(listPath);
    if (*render) return Render(renderDisplay, renderCase, renderOutput, size, renderMode,
                                renderAnimation);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "Error: %s\n", e.Text.c_str());
    return 2;
  } catch (const TOhmoraError& e) {
    std::fprintf(stderr, "Error: %s\n", e.Text.c_str());
    return 1;
  }
  return 2;
}
