#pragma once
// Branch symbols: the line drawn as a polyline along which dots run with the real power flow,
// the transformer drawn as two coils, and the breaker, a square the user presses to open or
// close the branch. A branch is named by its two bus numbers and its circuit, and found
// whichever end the display calls "from".
//
// Flow dots of a line. The dots sit at path distances DotPhase, DotPhase + DotSpacing, ... from
// the first point, a step carrying over into the next segment. Each redraw moves the phase by
//     clamp(0.1 P, -0.35, 0.35) x DotSpacing,   P = MW into the branch at the first point / 100,
// so 100 MW moves the dots 0.4 units at the default spacing of 4, 350 MW or more moves them
// 1.4 units, and the sign of the flow gives the direction. The direction can only be told when
// the first point lies on the bar of one of the branch's two buses, so a line that does not
// start on a bus shows no dots.

#include <cstdint>
#include <vector>

#include "oneline/symbols.h"

namespace ohmora::model {
class TTRLine;
}

namespace ohmora::oneline {

class TBranchObject : public TBasicPwrflowObject {
 public:
  TBranchObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus,
                std::int32_t toBus, std::int32_t circuit, Single size, int lineWidth,
                int orientation);
  // The symbol record, then FromBus, ToBus and Circuit (4 each): 63 bytes.
  TBranchObject(display::TByteReader& in, display::TNWin* window);
  ~TBranchObject() override;

  void Store(display::TByteWriter& out) override;
  // The first branch of the case's list joining the two bus numbers (either way round) whose
  // circuit byte equals the low 16 bits of Circuit.
  bool Link() override;

  std::int32_t FromBus = 0, ToBus = 0, Circuit = 1;
  model::TTRLine* Branch = nullptr;  // not stored
  std::int16_t DotRadius = 3;        // not stored; also a line's hit tolerance in pixels

  static constexpr std::size_t RecordBytes = 63;
};

class TLineObject : public TBranchObject {
 public:
  using TBranchObject::TBranchObject;
};

// One segment of a line: the offset of its end from its start.
struct TMLType {
  Single DX = 0, DY = 0;
};

class TMultiLineObject : public TLineObject {
 public:
  TMultiLineObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus,
                   std::int32_t toBus, std::int32_t circuit, int lineWidth);
  // The branch record, then the segment count (2) and each segment's DX, DY (4 each).
  TMultiLineObject(display::TByteReader& in, display::TNWin* window);

  void Store(display::TByteWriter& out) override;
  // The branch, then the buses whose bars lie under the first and the last point.
  bool Link() override;
  void Draw(display::TCanvas& c, bool erase) override;
  // The polyline is fixed, its dots live.
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Both; }
  // The dots move with the flow at the first point.
  void Animate() override;
  void DrawFixed(display::TCanvas& c) override;
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;
  // The start point and every vertex.
  void UpdateExtent() override;
  // Within DotRadius pixels of a segment.
  bool HitTest(Single px, Single py) override;
  void MoveTo(Single x, Single y) override;
  bool Act() override;

  virtual void DrawDots(display::TCanvas& c, bool erase);
  // The same, each dot told to area before it is drawn.
  void DrawDotsIn(display::TCanvas& c, display::TLiveArea* area);
  // Appends a segment ending at the world point.
  void AddPoint(Single x, Single y);
  // The path's vertices from (X, Y) to (EndX, EndY).
  std::vector<std::pair<Single, Single>> Vertices() const;
  // The real power (pu) flowing into the branch at the first point; 0 when it cannot be told.
  Single StartFlow() const;

  std::vector<TMLType> Segments;
  Single EndX = 0, EndY = 0;
  std::int32_t StartBusIndex = 0, EndBusIndex = 0;
  // The polyline in pixels as last drawn (kept to spare an allocation per drawing).
  std::vector<display::TPoint> ScreenPoints;

  // A stored record counts its segments in 16 bits.
  static constexpr std::size_t MaxSegments = 32767;

 private:
  // The index of the last bus symbol whose screen box, grown by 3 pixels, holds the point.
  int BusUnder(Single x, Single y);
  void DrawPolyline(display::TCanvas& c, bool erase);
  bool DotsShown() const;
};

class TTransformerObject : public TLineObject {
 public:
  using TLineObject::TLineObject;
  // Orientation 0: vertical, from (X, Y) down L; 1: horizontal, from (X, Y) right L.
  void Draw(display::TCanvas& c, bool erase) override;
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;
  void UpdateExtent() override;
  bool Act() override;
};

class TCBObject : public TBranchObject {
 public:
  TCBObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus, std::int32_t toBus,
            std::int32_t circuit, Single size);
  TCBObject(display::TByteReader& in, display::TNWin* window);

  // The branch is in service; true when not linked.
  virtual bool IsClosed() const;
  // Red when closed; a hollow lime square when open, crossed while a forced outage lasts.
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  // A square of half-width 0.5 L, as many pixels high as wide.
  void UpdateExtent() override;
  // Left closes an open branch not locked out; right opens a closed one. Anywhere on the square.
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;
  void DblClick(int x, int y) override;

 private:
  void Switch(bool close);
};

}  // namespace ohmora::oneline
