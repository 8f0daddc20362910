#pragma once
// Message boxes and the message log, behind an interface the program provides: the desktop
// program shows modal boxes above the stay-on-top windows, the headless runner prints lines,
// tests record what was said.

#include <cstdio>
#include <string>
#include <vector>

namespace ohmora {

class TMessageSink {
 public:
  virtual ~TMessageSink() = default;
  // A modal message box with the given caption and an OK button.
  virtual void ShowBox(const std::string& text, const std::string& caption) = 0;
  // A modal message box with an OK button and no icon.
  virtual void ShowInfo(const std::string& text) { ShowBox(text, ""); }
  // One line of the message log (solver progress, limit switches, tap moves...).
  virtual void LogLine(const std::string& text) = 0;
  virtual void Beep() {}
  // Something the user must hear of though nothing stops: a file write that was refused or
  // failed, a script line that was refused. The engine says each such thing once per case load
  // (not once per step) and also writes it to the log. A program that shows these otherwise
  // than as a box (a status line, a warning on stderr) overrides this.
  virtual void Notice(const std::string& text) { ShowBox(text, "Warning"); }
};

// The message routine of the readers and the solution. Shows Text + " " + Caption when Level is 0
// or more, or when Fatal is set (with a beep first when Beep is set). A fatal message throws
// TFatalError after logging "Closing output files - halt requested"; the boundary that catches it
// closes the output files.
void Report(TMessageSink& sink, const std::string& text, const std::string& caption, bool beep,
            bool fatal, int level);

// Prints "caption: text" lines to a stream, or the text alone for a box without a caption (the
// runner uses stderr for boxes, and a log stream).
class TStreamSink : public TMessageSink {
 public:
  explicit TStreamSink(std::FILE* boxes, std::FILE* log = nullptr) : Boxes(boxes), Log(log) {}
  void ShowBox(const std::string& text, const std::string& caption) override;
  void LogLine(const std::string& text) override;

 private:
  std::FILE* Boxes;
  std::FILE* Log;
};

// Says nothing: for reads and replays whose messages nobody is to see (a recording checked or
// replayed by the grader, a case's script read for comparison).
class TSilentSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
  void Notice(const std::string&) override {}
};

// Keeps every message, for tests and for the runner's ordered output.
class TRecordingSink : public TMessageSink {
 public:
  struct Box {
    std::string Text, Caption;
  };
  void ShowBox(const std::string& text, const std::string& caption) override {
    Boxes.push_back({text, caption});
  }
  void LogLine(const std::string& text) override { Log.push_back(text); }
  void Beep() override { ++Beeps; }
  std::vector<Box> Boxes;
  std::vector<std::string> Log;
  int Beeps = 0;
};

// Keeps every message in the order it came, to be passed on to another sink later (or not at
// all): for work that is tried and may be tried again.
class TDeferredSink : public TMessageSink {
 public:
  void ShowBox(const std::string& text, const std::string& caption) override {
    Held.push_back({Kind::Box, text, caption});
  }
  void ShowInfo(const std::string& text) override { Held.push_back({Kind::Info, text, {}}); }
  void LogLine(const std::string& text) override { Held.push_back({Kind::Log, text, {}}); }
  void Beep() override { Held.push_back({Kind::Beep, {}, {}}); }
  void Notice(const std::string& text) override { Held.push_back({Kind::Notice, text, {}}); }
  // Passes every message held on, in order, and forgets them.
  void PassOn(TMessageSink& to) {
    for (const Message& m : Held) {
      switch (m.What) {
        case Kind::Box:
          to.ShowBox(m.Text, m.Caption);
          break;
        case Kind::Info:
          to.ShowInfo(m.Text);
          break;
        case Kind::Log:
          to.LogLine(m.Text);
          break;
        case Kind::Beep:
          to.Beep();
          break;
        case Kind::Notice:
          to.Notice(m.Text);
          break;
      }
    }
    Held.clear();
  }
  void Forget() { Held.clear(); }

 private:
  enum class Kind { Box, Info, Log, Beep, Notice };
  struct Message {
    Kind What;
    std::string Text, Caption;
  };
  std::vector<Message> Held;
};

}  // namespace ohmora
