#include "engine/script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace ohmora::engine {
namespace {

using test::TCaseFixture;

std::vector<TEvent*> Events(model::PowerSystem& system) {
  std::vector<TEvent*> all;
  if (TScriptEventList* list = FindScriptList(system))
    for (auto& e : *list) all.push_back(e.get());
  return all;
}

void Read(TCaseFixture& f, const std::string& text, Extended offset = -1) {
  util::TTextReader reader("lesson.scp", text);
  ReadScript(reader, f.System(), offset, f.Sink);
}

TEST(ReadScript, CommandsBecomeEventsDueAtTheirTimes) {
  TCaseFixture f("read-commands");
  const int bus2 = f.System().FindBus(2);
  const int gen2 = f.System().FindGenAtBus(bus2, '1');
  struct Row {
    const char* line;
    std::uint8_t object, field;
    Extended time;
    int index;
    Single value1, value2;
  };
  const Row rows[] = {
      {"0 08:30:00 GEN 2 1 MW 150", ObjGen, FldMW, 30600, gen2, 150, 0},
      {"0 1:00p SIMULATION PAUSE 0", ObjSimulation, FldPause, 13 * 3600, 0, 0, 0},
      {"0 12:30:15.5 LOAD 7 MW 85.5", ObjLoad, FldMW, 45015.5L, f.System().FindBus(7), 85.5F, 0},
      {"7 08:00:00 gen 2 1 mvrlimits -40 60", ObjGen, FldMvrLimits, 28800, gen2, -40, 60},
      {"0 08:00:00 AREA 2 AGC 1", ObjArea, FldAGC, 28800, 2, 1, 0},
      {"0 08:00:00 BUS 99 MW 10", ObjBus, FldMW, 28800, 0, 10, 0},
      {"0 08:00:00 WRBUS 5 VOLTPU", ObjWrBus, FldVoltPU, 28800, f.System().FindBus(5), 0, 0},
      {"0 08:00:00 GEN 2 1,OPEN", ObjGen, FldOpen, 28800, gen2, 0, 0},
      // A case script's "CONTINUE" is due at once, whatever its time.
      {"0 11:00:00 SIMULATION CONTINUE", ObjSimulation, FldContinue, -1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    ClearScript(f.System());
    Read(f, std::string(row.line) + "\n");
    const auto events = Events(f.System());
    ASSERT_EQ(events.size(), 1u) << row.line;
    const TEvent& e = *events[0];
    EXPECT_EQ(e.Object, row.object) << row.line;
    EXPECT_EQ(e.Field, row.field) << row.line;
    EXPECT_EQ(e.Time, row.time) << row.line;
    EXPECT_EQ(e.Index, row.index) << row.line;
    EXPECT_EQ(e.Value1, row.value1) << row.line;
    EXPECT_EQ(e.Value2, row.value2) << row.line;
    EXPECT_TRUE(e.FromScript) << row.line;
  }
}

TEST(ReadScript, LinesThatMakeNoEvent) {
  TCaseFixture f("read-no-event");
  const char* lines[] = {
      "0 08:00:00 SIMULATION VOLTPU",
      "0 08:00:00 SIMULATION VOLTKV",
      "0 08:00:00 TRANSACTION 1 1 MWFIRM 09:00:00 100 25",  // buyer and seller the same area
      "0 08:00:00 TRANSACTION 1 9 MWFIRM 09:00:00 100 25",  // no area 9
      "X 08:00:00 GEN 2 1 MW 5",  // not a number first: the time is taken as the object
      "0 08:00:00 FROBNICATE 2 1 MW 5",
      "0 08:00:00 WINDOW ACE 1 WIGGLE 1 2",
      "0 08:00:00",
  };
  for (const char* line : lines) {
    ClearScript(f.System());
    Read(f, std::string(line) + "\n");
    EXPECT_TRUE(Events(f.System()).empty()) << line;
  }
}

TEST(ReadScript, InjectedPastTimesAreDueAtOnce) {
  TCaseFixture f("read-injected");
  Read(f,
       "0 08:00:00 GEN 2 1 MW 10\n"
       "0 10:00:00 GEN 2 1 MW 20\n"
       "0 07:00:00 SIMULATION CONTINUE\n",
       9 * 3600);
  const auto events = Events(f.System());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->Time, 9 * 3600);
  EXPECT_EQ(events[0]->Value1, 10);
  EXPECT_EQ(events[1]->Time, 9 * 3600);
  EXPECT_EQ(events[1]->Field, FldContinue);
  EXPECT_EQ(events[2]->Time, 10 * 3600);
}

TEST(ReadScript, EqualTimesKeepFileOrder) {
  TCaseFixture f("read-order");
  Read(f,
       "0 09:00:00 GEN 2 1 MW 1\n"
       "0 09:00:00 GEN 2 1 MW 2\n"
       "0 08:00:00 GEN 2 1 MW 3\n"
       "0 09:00:00 GEN 2 1 MW 4\n");
  std::vector<Single> order;
  for (TEvent* e : Events(f.System())) order.push_back(e->Value1);
  EXPECT_EQ(order, (std::vector<Single>{3, 1, 2, 4}));
}

// Scripts joined from several lessons, and annotations (whose end events lie ahead of the next
// command), insert most events before the back of the list. Inserted in any order and released
// from anywhere, the list stays in time order with equal times in insertion order: checked
// against a stable sort of what remains.
TEST(ScriptEventList, OrderSurvivesAnyInsertionOrderAndRelease) {
  TScriptEventList list;
  struct Ref {
    Extended Time;
    int Serial;
  };
  std::vector<Ref> expected;
  std::mt19937 random(7);
  int serial = 0;
  auto insert = [&](Extended time) {
    auto e = std::make_unique<TEvent>(ObjSimulation, FldBeep, time);
    e->Index = serial;
    list.Insert(std::move(e));
    expected.push_back({time, serial++});
  };
  auto check = [&](const char* when) {
    std::vector<Ref> sorted = expected;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Ref& a, const Ref& b) { return a.Time < b.Time; });
    std::vector<int> want, got;
    for (const Ref& r : sorted) want.push_back(r.Serial);
    for (auto& e : list) got.push_back(e->Index);
    ASSERT_EQ(got, want) << when;
  };

  for (int i = 0; i < 400; ++i) insert(static_cast<Extended>(random() % 20));
  check("after inserting in random order");
  // Release the front (played events), the back and the middle, above all the last event of a
  // time, which is where the next event of that time is linked.
  for (int round = 0; round < 300; ++round) {
    auto it = list.begin();
    std::advance(it, static_cast<long>(random() % list.Count()));
    const int gone = (*it)->Index;
    list.Erase(it);
    std::erase_if(expected, [&](const Ref& r) { return r.Serial == gone; });
    insert(static_cast<Extended>(random() % 20));
  }
  check("after releasing and inserting again");
  while (!list.Empty()) list.Erase(list.begin());
  expected.clear();
  for (Extended t : {5.0L, 3.0L, 5.0L, -1.0L, 3.0L}) insert(t);
  check("after emptying the list");
  list.Clear();
  expected.clear();
  insert(2);
  insert(1);
  check("after clearing the list");
}

TEST(ReadScript, AnnotationComesWithItsEnd) {
  TCaseFixture f("read-annotate");
  Read(f, "0 08:00:00 SIMULATION ANNOTATE 1 2.5 18 10 20 'Line 1-5 opens now'\n");
  const auto events = Events(f.System());
  ASSERT_EQ(events.size(), 2u);
  auto* show = dynamic_cast<TTextEvent*>(events[0]);
  auto* end = dynamic_cast<TTextEvent*>(events[1]);
  ASSERT_TRUE(show && end);
  EXPECT_EQ(show->Field, FldAnnotate);
  EXPECT_EQ(show->Text, "Line 1-5 opens now");
  EXPECT_EQ(show->FontSize, 18);
  EXPECT_EQ(show->X, 10);
  EXPECT_EQ(show->Y, 20);
  EXPECT_EQ(end->Field, FldAnnotateEnd);
  EXPECT_EQ(end->Time, 28800 + 150);
  EXPECT_EQ(show->Slot, end->Slot);
}

// A class session's recording says after each line whose event it was; the reader gives it back
// to the line's events, and nothing else on a line is taken for it.
TEST(ReadScript, TheRecordingsCommentNamesWhoseTheEventWas) {
  struct Row {
    const char* Line;
    const char* Source;
  };
  const Row rows[] = {
      {"  0  08:00:00 GEN      2 1 MW 85  # team CENTRAL (area 2)", "team CENTRAL (area 2)"},
      {"0 08:00:00 GEN 2 1 MW 85 #instructor\r", "instructor"},
      {"0 08:00:00 GEN 2 1 MW 85", ""},
      {"0 08:00:00 GEN 2 1 MW 85   ", ""},
      {"0 08:00:00 SIMULATION ANNOTATE 1 2 16 5 5 'Watch #7'", ""},
      {"0 08:00:00 SIMULATION ANNOTATE 1 2 16 5 5 'Watch #7'  # instructor", "instructor"},
      {"0 08:00:00 GEN 2 1 MW 85  # a \x01 b", "a ? b"},
      {"0 08:00:00 GEN 2 1 MW 85  # team CENTRAL (area 2) offer, accepted by team WEST (area 1)",
       "team CENTRAL (area 2) offer, accepted by team WEST (area 1)"},
  };
  for (const Row& r : rows) {
    TCaseFixture f("read-source");
    Read(f, std::string(r.Line) + "\n0 08:01:00 GEN 2 1 MW 80\n");
    const auto events = Events(f.System());
    ASSERT_GE(events.size(), 2U) << r.Line;
    for (const TEvent* e : events)
      EXPECT_EQ(e->Source, e->Time == 8 * 3600 + 60 ? std::string() : std::string(r.Source))
          << r.Line << " / the event at " << static_cast<double>(e->Time);
  }
}

TEST(ReadScript, BranchesAndWindowsAndCaseFiles) {
  TCaseFixture f("read-branch");
  model::PowerSystem& s = f.System();
  Read(f,
       "0 08:00:00 BRANCH 5 1 1 IMPEDANCE 0.03 0.09\n"
       "0 08:00:01 BRANCH 1 7 1 OPEN\n"
       "0 08:00:02 WINDOW ONELINE Lesson.omd OPEN 1 2 3 4\n"
       "0 08:00:03 WINDOW ACE 1 RESIZE 30 40\n"
       "0 08:00:04 WINDOW ACE 1 YAXISSCALE -50 50 5\n"
       "0 08:00:05 WRCASE PTI Copy.raw\n");
  const auto events = Events(s);
  ASSERT_EQ(events.size(), 6u);
  // Named from its to end: the branch is found, and measured from the end named first.
  EXPECT_EQ(events[0]->Reference, s.FindLine(1, 5, 1));
  EXPECT_EQ(events[0]->Index, s.FindBus(5));
  EXPECT_EQ(events[0]->Value2, 0.09F);
  EXPECT_EQ(events[1]->Reference, nullptr);
  ASSERT_FALSE(f.Sink.Boxes.empty());
  EXPECT_EQ(f.Sink.Boxes.back().Text, "Line from bus 1 to bus 7 circuit 1 not found.");
  EXPECT_GE(f.Sink.Beeps, 1);

  auto* open = dynamic_cast<TFormEvent*>(events[2]);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Kind, "ONELINE");
  EXPECT_EQ(open->Identifier, "Lesson.omd");  // file names keep their case
  EXPECT_EQ(open->Height, 4);
  auto* resize = dynamic_cast<TFormEvent*>(events[3]);
  ASSERT_TRUE(resize);
  EXPECT_EQ(resize->Width, 30);
  EXPECT_EQ(resize->Height, 40);
  EXPECT_EQ(resize->X, 0);
  auto* axis = dynamic_cast<TFormEvent*>(events[4]);
  ASSERT_TRUE(axis);
  EXPECT_EQ(axis->X, -50);
  EXPECT_EQ(axis->Y, 50);
  EXPECT_EQ(axis->Width, 5);
  auto* file = dynamic_cast<TFileEvent*>(events[5]);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Field, FldPTI);
  EXPECT_EQ(file->FileName, "Copy.raw");
}

TEST(ReadScript, GeneratorIsTakenByItsId) {
  TCaseFixture f("read-gen-id");
  model::PowerSystem& s = f.System();
  const int bus2 = s.FindBus(2);
  // A second generator at bus 2.
  s.Gens.push_back(std::make_unique<model::GenRec>());
  const int second = s.GenCount();
  s.Gen(second).Id = '2';
  s.Gen(second).BusIndex = static_cast<std::int32_t>(bus2);
  s.Gen(second).BusNumber = 2;
  s.AttachGen(bus2, second);
  Read(f,
       "0 08:00:00 GEN 2 2 OPEN\n"
       "0 08:00:00 GEN 2 1 OPEN\n"
       "0 08:00:00 GEN 2 Z OPEN\n"
       "0 08:00:00 GEN 7 1 OPEN\n");
  const auto events = Events(s);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]->Index, second);
  EXPECT_EQ(events[1]->Index, s.FindGenAtBus(bus2, '1'));
  EXPECT_EQ(events[2]->Index, s.FindGenAtBus(bus2, '1'));  // an id the bus lacks: its first
  EXPECT_EQ(events[3]->Index, 0);                          // bus 7 has no generator
}

TEST(ReadScript, BadLinesAreSkippedAndReadingGoesOn) {
  TCaseFixture f("read-bad");
  std::string text =
      "0 08:00:00 GEN 2 1 MW abc\n"                    // line 1: a value that is not a number
      "0 08:00:01 GEN 2 1 MW 11\n"                     // line 2
      "0 08:00:02 BRANCH 1 2 x OPEN\n"                 // line 3: a circuit that is not a number
      "0 08:00:03 SIMULATION ANNOTATE 1 5 14 10 20\n"  // line 4: no text: it stays empty
      "0 08:00:04 GEN 2 1 MW 12 'a quote'\n";          // line 5: the annotation must not take it
  text += std::string("\x01\xff\x00 \xfe garbage", 13) + "\n";
  text += "0 08:00:05 " + std::string(100000, 'Q') + "\n";
  text += "0 08:00:06 GEN 2 1 MW " + std::string(300, '9') + "\n";
  text += "0 08:00:07 GEN 2 1 MW 13\n";
  text += "0 08:00:08 GEN 2 1 MW";  // the file ends where its value should be
  Read(f, text);

  std::vector<Single> values;
  int annotations = 0;
  for (TEvent* e : Events(f.System())) {
    if (e->Object == ObjGen) values.push_back(e->Value1);
    if (auto* t = dynamic_cast<TTextEvent*>(e); t && t->Field == FldAnnotate) {
      ++annotations;
      EXPECT_EQ(t->Text, "");
    }
  }
  EXPECT_EQ(values, (std::vector<Single>{11, 12, 13}));
  EXPECT_EQ(annotations, 1);

  auto logged = [&](const std::string& what) {
    for (const std::string& line : f.Sink.Log)
      if (line.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("lesson.scp, line 1:"));
  EXPECT_TRUE(logged("lesson.scp, line 3:"));
  EXPECT_TRUE(logged("lesson.scp, line 8:"));   // the 300-digit value
  EXPECT_TRUE(logged("lesson.scp, line 10:"));  // the value missing at the end of the file
  EXPECT_TRUE(logged("line skipped"));
  // Lines that are read but do nothing are named too, not only those that cannot be read.
  EXPECT_TRUE(logged("lesson.scp, line 6: the leading field"));  // the garbage line
  EXPECT_TRUE(logged("lesson.scp, line 7: unknown object word QQQ"));
}

TEST(ReadScript, CaseScriptIsReadWithTheCase) {
  TCaseFixture f("read-with-case", "0 08:00:00 GEN 2 1 MW 10\n0 08:10:00 BRANCH 1 2 1 OPEN\n");
  EXPECT_EQ(Events(f.System()).size(), 2u);
  ClearScript(f.System());
  EXPECT_TRUE(Events(f.System()).empty());
}

TEST(ReadInjected, ReadAtThePresentTimeAndDeleted) {
  TCaseFixture f("injected");
  f.Context.State.Time = 9 * 3600;
  const std::filesystem::path inu = f.Folder / "TWO.INU";  // any case of the extension
  test::WriteText(inu, "0 08:00:00 GEN 2 1 MW 42\n");
  TInjectedMemo memo;
  EXPECT_TRUE(ReadInjected(f.Context, memo));
  EXPECT_FALSE(std::filesystem::exists(inu));
  const auto events = Events(f.System());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->Time, 9 * 3600);
  EXPECT_FALSE(ReadInjected(f.Context, memo));
}

TEST(ResolveCaseFile, NamesFromScriptsStayInTheCaseFolder) {
  const std::string casePath = "/lessons/week1/TWO.omc";
  struct Row {
    const char* name;
    bool accepted;
    const char* resolved;
  };
  const Row rows[] = {
      {"copy.cf", true, "/lessons/week1/copy.cf"},
      {"out/copy.cf", true, "/lessons/week1/out/copy.cf"},
      {"out\\copy.cf", true, "/lessons/week1/out/copy.cf"},
      {"a..b.cf", true, "/lessons/week1/a..b.cf"},
      {"../copy.cf", false, ""},
      {"out/../../copy.cf", false, ""},
      {"..\\copy.cf", false, ""},
      {"..", false, ""},
      {"/etc/passwd", false, ""},
      {"\\\\server\\share\\x", false, ""},
      {"C:\\temp\\x.cf", false, ""},
      {"", false, ""},
  };
  for (const Row& row : rows) {
    std::filesystem::path resolved;
    std::string reason;
    EXPECT_EQ(ResolveCaseFile(casePath, row.name, resolved, reason), row.accepted) << row.name;
    if (row.accepted)
      EXPECT_EQ(resolved.lexically_normal().string(), row.resolved) << row.name;
    else
      EXPECT_FALSE(reason.empty()) << row.name;
  }
}

}  // namespace
}  // namespace ohmora::engine
