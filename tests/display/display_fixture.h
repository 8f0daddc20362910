#pragma once
// A headless drawing window on a recording host: a 1000 x 800 screen and a client area the test
// chooses, with the default view 0..100 in both directions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/display.h"

namespace ohmora::display::test {

struct TMessageLog : TWindowListener {
  struct TEntry {
    TWindowMessage Message;
    long First, Second;
    int TagDuringCall;
  };
  void WindowMessage(TBWin& sender, TWindowMessage message, long first, long second) override {
    Entries.push_back({message, first, second, sender.Tag});
  }
  void HoldTicksWanted(TBWin&, bool held) override { Holds.push_back(held); }
  std::vector<TEntry> Entries;
  std::vector<bool> Holds;
};

class WindowFixture : public ::testing::Test {
 protected:
  // Client of w x h pixels; the window is built, then attached, then sized, as the platform
  // does when it shows a new window.
  void MakeWindow(int w = 400, int h = 300) {
    Win = std::make_unique<TNWin>(Host);
    Host.Attach(Win.get());
    Host.ResizeClient(w, h);
    Win->RecalcTransform();
    Win->Listener = &Log;
  }
  void SetUp() override { MakeWindow(); }
  void TearDown() override { Win.reset(); }

  TRecordingHost Host;
  TMessageLog Log;
  std::unique_ptr<TNWin> Win;
};

// A poke object that counts what it receives and whose box is set by the test.
class TProbe : public TPokeObject {
 public:
  TProbe(TNWin* w, Single x1, Single y1, Single x2, Single y2, int mode = 0)
      : TPokeObject(x1, y1, w, mode, 0) {
    Extent = {x1, y1, x2, y2};
  }
  void LeftDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++Downs;
    TPokeObject::LeftDown(b, s, x, y);
  }
  void RightDown(TMouseButton b, TShiftState s, int x, int y) override {
    ++RightDowns;
    TPokeObject::RightDown(b, s, x, y);
  }
  void LeftUp(TMouseButton b, TShiftState s, int x, int y) override {
    ++Ups;
    TPokeObject::LeftUp(b, s, x, y);
  }
  void RightUp(TMouseButton, TShiftState, int, int) override { ++RightUps; }
  void LeftDrag(TShiftState s, int x, int y) override {
    ++Drags;
    TPokeObject::LeftDrag(s, x, y);
  }
  void Hover(TShiftState, int, int) override { ++Hovers; }
  void LeftHold(int, int) override { ++LeftHolds; }
  void RightHold(int, int) override { ++RightHolds; }
  void DblClick(int x, int y) override {
    ++DblClicks;
    TPokeObject::DblClick(x, y);
  }
  bool Edit() override {
    ++Edits;
    return true;
  }
  bool Act() override {
    ++Acts;
    return true;
  }
  void Draw(TCanvas& c, bool erase) override {
    ++(erase ? Erases : Draws);
    TPokeObject::Draw(c, erase);
  }
  int Downs = 0, RightDowns = 0, Ups = 0, RightUps = 0, Drags = 0, Hovers = 0, LeftHolds = 0,
      RightHolds = 0, DblClicks = 0, Edits = 0, Acts = 0, Draws = 0, Erases = 0;
};

}  // namespace ohmora::display::test
