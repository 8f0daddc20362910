#pragma once
// Recording: every executed event written as one line of script, in the syntax the script reader
// reads, so that a recording plays back as the same changes at the same times, and a recording
// made while a script plays is itself a script.
//
//   "  0  " + time + " " + object + " " + identifiers + field + values
//
// The time has one decimal of seconds while the speed-up is below 5 (steps are then shorter than
// a second), none otherwise. Identifiers are external numbers: a bus number in 6 characters, a
// generator's bus number and id, a branch's from and to numbers (6) and circuit (3), an area
// number (3). Each field carries the values the executor uses and the reader reads back, in
// fixed widths; values that no width fits are never run together with their neighbour.
//
// The output writer uses the same head (time, object, identifiers, field) with the quantities it
// measures as values, so an output file reads like a script of the plain object words.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "model/power_system.h"
#include "model/settings.h"

namespace ohmora::engine {

// One formatted value of a line. A glued value follows its predecessor without the separating
// blank (its width supplies one); when it fills its width a blank is put in all the same.
struct TLineValue {
  std::string Text;
  bool Glued = false;
};
using TLineValues = std::vector<TLineValue>;

// The value as the shortest fixed-point text that reads back to the same 4-byte real (values
// whose format the line layout leaves free: "GEN" "MW", "AREA" "AGC", "SIMULATION" "SPEED"...).
std::string FreeValue(Single value);

// The line of an event, without its line end; empty when the event is not written: the end of an
// annotation, or an event whose bus, generator, branch or area does not exist.
std::string RecordLine(const TEvent& event, const model::PowerSystem& system,
                       const model::TSimSettings& settings);

// The same line with the given values in place of the event's own (the output writer). The
// object written is the event's object code as it stands.
std::string RecordLineWith(const TEvent& event, const model::PowerSystem& system,
                           const model::TSimSettings& settings, const TLineValues& values);

// Writes the event's line to the file ("\n" ends it); false when nothing was written.
bool RecordEvent(const TEvent& event, const model::PowerSystem& system,
                 const model::TSimSettings& settings, std::FILE* file);

// The recording state of the program: an open script file, and optionally a listener that sees
// every line (the runner's event trace). Active while either is present.
class TRecorder {
 public:
  TRecorder() = default;
  ~TRecorder() { Stop(); }
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Creates (overwrites) the script file, following no symbolic link and writing nothing but a
  // plain file or a device; false (Problem says why) when it cannot be created so.
  bool Start(const std::filesystem::path& file);
  // Closes the file; a line that could not be written, or a failed close, leaves Failed set.
  void Stop();
  bool Recording() const { return File != nullptr; }
  const std::filesystem::path& FilePath() const { return Path; }

  std::function<void(const std::string&)> Listener;
  bool Active() const { return File != nullptr || static_cast<bool>(Listener); }
  // What the file's line says of the event after it, as a comment ("  # " + the text), when it
  // says anything: a class session names the team each event came from. The reader skips the
  // rest of a line after its command, so a commented recording plays back as it stands.
  std::function<std::string(const TEvent&)> Comment;

  // Writes the event's line to the file and hands it to the listener.
  void Record(const TEvent& event, const model::PowerSystem& system,
              const model::TSimSettings& settings);

  // True once a line of the recording since the last Start could not be written (a full disk):
  // the recording is incomplete. Problem says why.
  bool Failed() const { return WriteFailed; }
  const std::string& Problem() const { return Why; }

 private:
  void CheckWrite(bool ok);
  std::FILE* File = nullptr;
  std::filesystem::path Path;
  bool WriteFailed = false;
  std::string Why;
};

}  // namespace ohmora::engine
