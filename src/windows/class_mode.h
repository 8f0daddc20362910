#pragma once
// What the main window asks of a class session it takes part in (windows/class_session.h): a
// desktop that hosts one (it runs the session's simulation, as the instructor) or one joined to
// a server (it shows the server's case and never steps it). While it lasts the user's actions go
// to the session (engine::TActionForwarder), and the Simulation Control commands are the
// session's to carry out or refuse.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classroom/protocol.h"
#include "engine/context.h"

namespace ohmora::windows {

class TClassMode : public engine::TActionForwarder {
 public:
  // This desktop runs the session's simulation.
  virtual bool Hosting() const = 0;
  virtual bool Instructor() const = 0;
  // Start/Restart, Pause, Continue: true when the session carried the command out or refused
  // it (saying why); false leaves it to the main window as it stands.
  virtual bool StartCommand() = 0;
  virtual bool PauseCommand() = 0;
  virtual bool ContinueCommand() = 0;
  // " - class session: team CENTRAL (area 2)", for the main window's caption.
  virtual std::string CaptionNote() const = 0;

  // --- What the Class Session window shows and does ---
  struct TTeamRow {
    int Area = 0;  // area number
    std::string Name, Code, State;  // the code only where this desktop knows it (the host)
  };
  virtual std::string Title() const = 0;
  virtual std::vector<TTeamRow> Teams() const = 0;
  virtual std::vector<classroom::TOfferInfo> Offers() const = 0;
  // The team's area number; 0 for the instructor.
  virtual int OwnArea() const = 0;
  // The report cards' table; null before the first simulated minute.
  virtual const classroom::TCards* Cards() const = 0;
  // What the session has said, oldest first.
  virtual const std::vector<std::string>& Messages() const = 0;
  virtual void Answer(std::int64_t offer, bool accept) = 0;
  // The instructor's script line and annotation; an empty result when sent.
  virtual std::string Inject(const std::string& line) = 0;
  virtual std::string Annotate(const std::string& text, double minutes) = 0;

  // Anything above changed: the window redraws.
  std::function<void()> Changed;
};

}  // namespace ohmora::windows
