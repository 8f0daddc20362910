/*
 * Checks where messages end up: boxes and log lines on two separate streams for TStreamSink, and
 * the choice Report makes between showing a box, beeping and throwing. The first test writes to
 * temporary files and reads them back; the second drives Report against a TRecordingSink made
 * fresh for each row, so counts do not carry over.
 */
#include "util/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/errors.h"

namespace ohmora {
namespace {

std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string s;
  // c is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(StreamSink, BoxesAreCaptionAndTextOrTheTextAlone) {
  std::FILE* boxes = std::tmpfile();
  std::FILE* log = std::tmpfile();
  ASSERT_NE(boxes, nullptr);
  ASSERT_NE(log, nullptr);
  TStreamSink sink(boxes, log);
  sink.ShowBox("Line from     1 to     9 not found ", "Error");
  // A caption-less box once came out as ": text".
  sink.ShowInfo("Line from bus 1 to bus 9 circuit 1 not found.");
  sink.LogLine("Closing output files - halt requested");
  EXPECT_EQ(Contents(boxes),
            "Error: Line from     1 to     9 not found \n"
            "Line from bus 1 to bus 9 circuit 1 not found.\n");
  EXPECT_EQ(Contents(log), "Closing output files - halt requested\n");
  std::fclose(boxes);
  std::fclose(log);
}

TEST(Report, ShowsTextAndCaptionByLevelAndThrowsWhenFatal) {
  struct Row {
    const char* name;
    bool beep, fatal;
    int level;
    int boxes, beeps;
    bool throws;
  };
  // A negative level suppresses the box and its beep, but not a fatal report: that one beeps, logs
  // the halt line and throws, without a box.
  const Row rows[] = {
      {"level 0 is shown", false, false, 0, 1, 0, false},
      {"a negative level is not shown", true, false, -1, 0, 0, false},
      {"a beep comes with the box", true, false, 2, 1, 1, false},
      {"fatal whatever the level", true, true, -1, 0, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRecordingSink sink;
    bool threw = false;
    try {
      Report(sink, "Tap on transformer", "Info", row.beep, row.fatal, row.level);
    } catch (const TOhmoraError& e) {
      threw = true;
      EXPECT_EQ(e.Text, "Tap on transformer");
      EXPECT_EQ(e.Caption, "Info");
      // The halt line must already be in the log when the exception arrives; the size check also
      // guards the index below.
      ASSERT_EQ(sink.Log.size(), 1u);
      EXPECT_EQ(sink.Log[0], "Closing output files - halt requested");
    }
    EXPECT_EQ(threw, row.throws);
    ASSERT_EQ(static_cast<int>(sink.Boxes.size()), row.boxes);
    if (row.boxes > 0) {
      EXPECT_EQ(sink.Boxes[0].Text, "Tap on transformer Info");
    }
    EXPECT_EQ(sink.Beeps, row.beeps);
  }
}

}  // namespace
}  // namespace ohmora
