#include "report/grade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>

#include "engine/area_sample.h"
#include "engine/context.h"
#include "engine/script.h"
#include "engine/session.h"
#include "util/errors.h"
#include "util/format.h"
#include "util/text.h"
#include "util/text_reader.h"

namespace ohmora::report {

namespace {

namespace fs = std::filesystem;

// The recording's events as the step plays them; no injected input beside the case is read (it
// belongs to whoever runs the case there).
class TReplayPlayer : public engine::TScriptPlayer {
 public:
  void ReadInjected(engine::TSimContext&) override {}
  void PlayDue(engine::TSimContext& context) override { engine::PlayEvents(context); }
};

// Output requests served by writing nothing: the replay leaves no file beside the case.
class TDiscardOutput : public engine::TOutputWriter {
 public:
  void WriteDue(engine::TSimContext& context) override {
    engine::TScriptEventList* list = engine::FindScriptList(*context.System);
    if (!list) return;
    for (auto it = list->begin(); it != list->end() && (*it)->Time <= context.State.Time;)
      it = engine::IsOutputRequest((*it)->Object) ? list->Erase(it) : std::next(it);
  }
};

// How far past the case's end time a recording's command may lie (a last step runs up to half a
// step beyond it, and a desktop session's steps may be long).
constexpr Extended EndTimeMargin = 600;

std::string Clock(Extended t) {
  return util::FormatTime(t, 0, true, false, true);
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// A context holding the case as a replay opens it: nothing beside the case touched.
void LoadForReplay(engine::TSimContext& context, const std::string& casePath,
                   const std::string& script) {
  context.KeepCaseFolder = true;
  context.ScriptPath = script;
  engine::LoadCase(context, casePath, /*readOptions=*/true);
}

TGradeRow Replay(const std::string& casePath, const std::string& recording,
                 const TGradeOptions& options) {
  TGradeRow row;
  row.Recording = recording;
  TSilentSink sink;
  engine::TSimContext context(sink);
  TReportCard card;
  context.Observer = &card;
  engine::TLogHost host(context);
  try {
    LoadForReplay(context, casePath, recording);
  } catch (const TOhmoraError& e) {
    row.Refused = "the case could not be opened with it: " + e.Text;
    return row;
  }
  context.Random.Seed(options.Seed);
  context.Host = &host;
  context.Scripts = std::make_unique<TReplayPlayer>();
  context.Output = std::make_unique<TDiscardOutput>();
  engine::TRunOptions run;
  run.StepSeconds = options.StepSeconds;
  run.Until = options.Until;
  try {
    const engine::TRunResult result = engine::RunHeadless(context, run);
    if (result.ClockStuck) row.Refused = "the replay stopped: the step does not move the clock";
  } catch (const TOhmoraError& e) {
    // A step that fails ends the session as the desktop ends it: as a blackout, with its words.
    card.Blackout(context.State.Time, e.Text);
  }
  context.Host = nullptr;
  row.Card = card.Snapshot();
  row.Blackout = !row.Card.System.Blackouts.empty();
  return row;
}

// The rank key: a blackout, then the standards missed, then the home area's total cost.
std::tuple<int, int, double> RankKey(const TGradeRow& row) {
  const TAreaCard* a = row.Card.Headline();
  int missed = 0;
  double cost = 0;
  if (a) {
    if (std::isfinite(a->CPS1) && a->CPS1 < 100) ++missed;
    if (std::isfinite(a->CPS2) && a->CPS2 < 90) ++missed;
    cost = a->TotalCost;
  }
  return {row.Blackout ? 1 : 0, missed, cost};
}

}  // namespace

std::vector<std::string> RecordingsIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (util::UpperCase(entry.path().extension().string()) == ".SCP")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string RecordingProblem(const engine::TSimContext& c, const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "not a file that can be read";
  if (fs::file_size(path, ec) == 0) return "empty: the file holds nothing";
  try {
    const util::TTextReader reader = util::TTextReader::FromFile(path);
    if (reader.LooksBinary()) return "binary: not a text file, so not a recording";
  } catch (const TFileError& e) {
    return "cannot be read: " + e.Message;
  }
  TSilentSink quiet;
  TFindings findings;
  engine::TScriptEventList list;
  engine::ReadScriptFileInto(path, *c.System, list, -1, quiet, &findings);
  for (const TFinding& f : findings.All()) {
    const bool foreign = f.Text.find("is not in the case") != std::string::npos ||
                         f.Text.find("has no generator") != std::string::npos;
    if (foreign)
      return "foreign: line " + std::to_string(f.Line) + ": " + f.Text +
             "; it was recorded on another case";
  }
  if (list.Empty()) {
    // Nothing but blanks reads as no line at all.
    std::string text;
    try {
      util::TTextReader reader = util::TTextReader::FromFile(path);
      while (!reader.SeekEof()) {
        text = std::string(reader.CurrentLineText());
        if (!Blank(text)) break;
        reader.SkipLine();
      }
    } catch (const TFileError&) {
    }
    if (Blank(text)) return "empty: no script line in it";
    return "not a script: none of its lines is a command";
  }
  Extended latest = c.Settings.StartTime;
  for (const auto& event : list)
    if (event->Field != engine::FldAnnotateEnd) latest = std::max(latest, event->Time);
  if (latest > c.Settings.EndTime + EndTimeMargin)
    return "foreign: its commands run to " + Clock(latest) + ", past the case's end time " +
           Clock(c.Settings.EndTime) + "; it was recorded on another case";
  return {};
}

std::vector<TGradeRow> GradeRecordings(const std::string& casePath,
                                       const std::vector<std::string>& recordings,
                                       const TGradeOptions& options) {
  std::vector<TGradeRow> rows(recordings.size());
  std::vector<std::size_t> toReplay;
  {
    TSilentSink sink;
    engine::TSimContext check(sink);
    LoadForReplay(check, casePath, {});
    for (std::size_t i = 0; i < recordings.size(); ++i) {
      rows[i].Recording = recordings[i];
      rows[i].Refused = RecordingProblem(check, recordings[i]);
      if (rows[i].Refused.empty()) toReplay.push_back(i);
    }
  }

  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const auto jobs = static_cast<unsigned>(std::min<std::size_t>(
      options.Jobs > 0 ? options.Jobs : cores, std::max<std::size_t>(1, toReplay.size())));
  std::atomic<std::size_t> next{0};
  std::mutex progress;
  std::size_t done = 0;
  auto work = [&] {
    for (;;) {
      const std::size_t k = next++;
      if (k >= toReplay.size()) return;
      const std::size_t i = toReplay[k];
      rows[i] = Replay(casePath, recordings[i], options);
      if (options.Progress) {
        std::lock_guard<std::mutex> lock(progress);
        options.Progress(++done, toReplay.size());
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  RankRows(rows);
  return rows;
}

void RankRows(std::vector<TGradeRow>& rows) {
  std::vector<TGradeRow*> graded;
  for (TGradeRow& r : rows) {
    r.Rank = 0;
    if (r.Refused.empty()) graded.push_back(&r);
  }
  std::stable_sort(graded.begin(), graded.end(), [](const TGradeRow* x, const TGradeRow* y) {
    return RankKey(*x) < RankKey(*y);
  });
  for (std::size_t k = 0; k < graded.size(); ++k)
    graded[k]->Rank = k > 0 && RankKey(*graded[k]) == RankKey(*graded[k - 1])
                          ? graded[k - 1]->Rank
                          : static_cast<int>(k) + 1;
}

namespace {

struct TColumn {
  const char* Head;
  const char* Key;  // CSV and JSON name
  std::function<std::string(const TGradeRow&)> Text;
  std::function<double(const TGradeRow&)> Value;  // for CSV and JSON; null: the text
};

const TAreaCard& Home(const TGradeRow& r) {
  static const TAreaCard none;
  const TAreaCard* a = r.Card.Headline();
  return a ? *a : none;
}

std::vector<TColumn> Columns() {
  auto area = [](const char* head, const char* key, int decimals, double TAreaCard::*field) {
    return TColumn{head, key,
                   [=](const TGradeRow& r) { return CardNumber(Home(r).*field, decimals); },
                   [=](const TGradeRow& r) { return Home(r).*field; }};
  };
  auto money = [](const char* head, const char* key, double TAreaCard::*field) {
    return TColumn{head, key, [=](const TGradeRow& r) { return CardMoney(Home(r).*field); },
                   [=](const TGradeRow& r) { return Home(r).*field; }};
  };
  auto count = [](const char* head, const char* key, auto get) {
    return TColumn{head, key, [=](const TGradeRow& r) { return std::to_string(get(r)); },
                   [=](const TGradeRow& r) { return static_cast<double>(get(r)); }};
  };
  return {
      area("CPS1 %", "cps1_percent", 1, &TAreaCard::CPS1),
      area("CPS2 %", "cps2_percent", 1, &TAreaCard::CPS2),
      area("beyond tol %", "share_beyond_tolerance_percent", 1, &TAreaCard::ShareBeyondTolerance),
      TColumn{"f min Hz", "lowest_frequency_hz",
              [](const TGradeRow& r) { return CardNumber(r.Card.System.MinFrequency, 3); },
              [](const TGradeRow& r) { return r.Card.System.MinFrequency; }},
      TColumn{"f max Hz", "highest_frequency_hz",
              [](const TGradeRow& r) { return CardNumber(r.Card.System.MaxFrequency, 3); },
              [](const TGradeRow& r) { return r.Card.System.MaxFrequency; }},
      money("cost $", "generation_cost", &TAreaCard::GenerationCost),
      area("above opt %", "above_optimum_percent", 1, &TAreaCard::PercentAboveOptimum),
      area("overload min", "overload_minutes", 1, &TAreaCard::OverloadMinutes),
      count("heat trips", "trips_by_heating",
            [](const TGradeRow& r) { return Home(r).HeatingTrips; }),
      area("inadv MWh", "inadvertent_mwh", 2, &TAreaCard::InadvertentMWh),
      money("penalty $", "inadvertent_penalty", &TAreaCard::InadvertentPenalty),
      count("trades", "transactions_made",
            [](const TGradeRow& r) { return Home(r).TransactionsMade; }),
      count("actions", "actions", [](const TGradeRow& r) { return Home(r).ActionsTotal; }),
      money("total $", "total_cost", &TAreaCard::TotalCost),
      TColumn{"blackout", "blackout",
              [](const TGradeRow& r) { return std::string(r.Blackout ? "yes" : "no"); },
              [](const TGradeRow& r) { return r.Blackout ? 1.0 : 0.0; }},
  };
}

std::string NameOf(const TGradeRow& r) {
  return fs::path(r.Recording).filename().string();
}

std::vector<const TGradeRow*> TableOrder(const std::vector<TGradeRow>& rows) {
  std::vector<const TGradeRow*> order;
  for (const TGradeRow& r : rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const TGradeRow* x, const TGradeRow* y) {
    const int rx = x->Rank > 0 ? x->Rank : 1 << 30, ry = y->Rank > 0 ? y->Rank : 1 << 30;
    return rx < ry;
  });
  return order;
}

}  // namespace

void WriteGradeTable(std::ostream& out, const std::vector<TGradeRow>& rows, TCardFormat format) {
  const std::vector<TColumn> columns = Columns();
  const std::vector<const TGradeRow*> order = TableOrder(rows);
  if (format == TCardFormat::Csv) {
    out << "rank,recording,refused";
    for (const TColumn& c : columns) out << "," << c.Key;
    out << "\n";
    for (const TGradeRow* r : order) {
      out << (r->Rank > 0 ? std::to_string(r->Rank) : "") << "," << engine::CsvField(r->Recording)
          << "," << engine::CsvField(r->Refused);
      for (const TColumn& c : columns) {
        const double v = r->Refused.empty() ? c.Value(*r) : NotAvailable;
        char buffer[40] = "";
        if (std::isfinite(v)) std::snprintf(buffer, sizeof buffer, "%.10g", v);
        out << "," << buffer;
      }
      out << "\n";
    }
    return;
  }
  if (format == TCardFormat::Json) {
    out << "[";
    for (std::size_t k = 0; k < order.size(); ++k) {
      const TGradeRow& r = *order[k];
      out << (k ? ",\n" : "\n") << "  {\"rank\": " << (r.Rank > 0 ? std::to_string(r.Rank) : "null")
          << ", \"recording\": " << JsonString(r.Recording);
      if (!r.Refused.empty()) {
        out << ", \"refused\": " << JsonString(r.Refused) << "}";
        continue;
      }
      for (const TColumn& c : columns) {
        const double v = c.Value(r);
        char buffer[40] = "null";
        if (std::isfinite(v)) std::snprintf(buffer, sizeof buffer, "%.10g", v);
        out << ", " << JsonString(c.Key) << ": " << buffer;
      }
      out << "}";
    }
    out << (order.empty() ? "]\n" : "\n]\n");
    return;
  }
  // Text: right-aligned columns after the rank and the recording's name.
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> heads = {"rank", "recording"};
  for (const TColumn& c : columns) heads.push_back(c.Head);
  std::vector<std::size_t> widths;
  for (const std::string& h : heads) widths.push_back(h.size());
  for (const TGradeRow* r : order) {
    if (!r->Refused.empty()) continue;
    std::vector<std::string> line = {std::to_string(r->Rank), NameOf(*r)};
    for (const TColumn& c : columns) line.push_back(c.Text(*r));
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    cells.push_back(std::move(line));
  }
  auto write = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::string pad(widths[i] - line[i].size(), ' ');
      out << (i ? "  " : "") << (i == 1 ? line[i] + pad : pad + line[i]);
    }
    out << "\n";
  };
  write(heads);
  for (const auto& line : cells) write(line);
  for (const TGradeRow* r : order)
    if (!r->Refused.empty()) out << "refused  " << NameOf(*r) << ": " << r->Refused << "\n";
}

}  // namespace ohmora::report
