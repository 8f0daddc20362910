#pragma once
// Small case files written to a private temporary folder, and a builder for a three-bus network
// whose sections a test replaces one at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "model/case_reader.h"
#include "support/test_paths.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::test {

// Three buses in one area: 1 the slack (North), 2 a generator (Middle), 3 a load (South), a
// triangle of lines. Every section is a string a test may replace.
struct TCaseText {
  std::string Title = "CASE three-bus test network\n";
  std::string Buses =
      "    1 North    100   1   1 3 1.05 0.0   0.0   0.0  150.0  10.0  138.0 1.05   50.0  -50.0 "
      "0.0 0.0\n"
      "    2 Middle   100   1   1 2 1.00 0.0  50.0  20.0   60.0   5.0  138.0 1.02   40.0  -30.0 "
      "0.0 0.0\n"
      "    3 South    100   1   1 0 1.00 0.0 150.0  40.0    0.0   0.0  138.0 1.00    0.0    0.0 "
      "0.0 0.2\n";
  std::string Branches =
      "    1     2  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n"
      "    2     3  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n"
      "    1     3  1  1   1 0  0.01 0.05 0.02  100 110 120 0 0 0 0 0 0 0 0 0\n";
  std::string Areas = "  1     1  North          0.0   1.00    AREA1\n";
  std::string Ties;
  std::string Tail;  // DYNAMICS, CHANGES, OPTIONS ...
  bool WithAreaSection = true;

  std::string Text() const {
    std::string s = Title + "BUS DATA FOLLOWS\n" + Buses + "-9999\nBRANCH DATA FOLLOWS\n" +
                    Branches + "-9999\n";
    if (WithAreaSection) s += "INTERCHANGE DATA FOLLOWS\n" + Areas + "-9\n";
    s += "TIE LINES FOLLOW\n" + Ties + "-999\nEND OF DATA\n" + Tail;
    return s;
  }
};

// Reads a case from text with options; fails the test on a rejection.
struct TReadResult {
  std::unique_ptr<model::PowerSystem> System;
  model::TSimSettings Settings;
  TRecordingSink Sink;
};

inline std::unique_ptr<TReadResult> ReadText(const std::string& text, bool readOptions = true,
                                             const std::string& name = "CASE.omc") {
  TTempFolder folder;
  auto result = std::make_unique<TReadResult>();
  const std::string path = folder.Write(name, text);
  result->System = model::ReadCase(path, readOptions, result->Settings, result->Sink);
  return result;
}

// The rejection a text gets; a default-constructed error (empty Message) when it loads.
inline TFileError RejectionOf(const std::string& text, TRecordingSink* sink = nullptr) {
  TTempFolder folder;
  const std::string path = folder.Write("BAD.omc", text);
  model::TSimSettings settings;
  TRecordingSink localSink;
  try {
    model::ReadCase(path, true, settings, sink ? *sink : localSink);
  } catch (const TFileError& e) {
    return e;
  }
  return TFileError("", "");
}

}  // namespace ohmora::test
