#pragma once
// The symbols of one bus and what hangs on it: the bus bar, and the switched capacitor, load and
// generator, each with a small square switch box the user presses to connect (left button) or
// disconnect (right button) it. All dimensions are multiples of the symbol size L in world units;
// boxes that must look square are made square in pixels from the window's units per pixel.
//
// Flow dots. A load's or generator's real power runs as dots along its lead: each redraw moves
// the dots by c x DotSpacing along the path, with c = clamp(0.1 p, -0.35, 0.35) and p in per
// unit (the load for a load, minus the output for a generator), so 1 pu (100 MW) moves them 0.4
// of a world unit at the default spacing of 4 and 3.5 pu or more moves them 0.35 of the spacing.
// Positive c runs away from the bus: towards the load's arrow tip, and towards the bus for a
// producing generator.
//
// A symbol keeps nothing of the model: it reads the model every time it draws.
//
// What is fixed and what is live (the layered repaint of display/layers.h): a bus bar, the
// leads and plates of a capacitor, the shaft of a load and the circle and lead of a generator
// never change; the flow dots, the switch boxes and the generator's glyph (it turns with the
// bus angle) are drawn at every step.

#include <cstdint>

#include "display/screen_object.h"
#include "util/types.h"

namespace ohmora::model {
class PowerSystem;
}

namespace ohmora::oneline {

class TPwrflowOneline;

// Base of every power-system symbol: a size, a pen width, an orientation and the flow dots.
class TBasicPwrflowObject : public display::TPokeObject {
 public:
  TBasicPwrflowObject(Single x, Single y, display::TNWin* window, std::int32_t number, Single size,
                      int lineWidth, int orientation);
  // The poke object record, then Size (4), LineWidth (2), Orientation (2), a reserved word (2)
  // and a reserved byte: 51 bytes.
  TBasicPwrflowObject(display::TByteReader& in, display::TNWin* window);

  // Updates the box, then writes the record.
  void Store(display::TByteWriter& out) override;
  // LinkRef := the index of the bus numbered Number.
  bool Link() override;

  // The oneline window the symbol lies in, or null in any other window.
  TPwrflowOneline* Oneline() const;
  // The open case, or null.
  model::PowerSystem* Case() const;
  // The animation setting in force for this window (0 when it is not a oneline).
  int Animation() const;

  Single Size = 0;
  std::int16_t LineWidth = 1;
  std::int16_t Orientation = 0;
  std::int16_t ReservedWord = 0;
  std::uint8_t ReservedByte = 0;
  Single DotSpacing = 4.0F;  // not stored
  Single DotPhase = 0.0F;    // not stored

  static constexpr std::size_t RecordBytes = 51;

 protected:
  // Pen of LineWidth pixels, black or (erasing) the window colour.
  void SymbolPen(display::TCanvas& c, bool erase) const;
  void RestorePen(display::TCanvas& c) const;
  TColor Background() const;
  // Moves the dots by clamp(0.1 p, -0.35, 0.35) x DotSpacing when the animation is running.
  void AdvanceDots(Single perUnitPower);
  // Dots of radius `radius` pixels at DotPhase, DotPhase + DotSpacing, ... along A -> B, each
  // told to area (when given) before it is drawn.
  void DrawDotsAlong(display::TCanvas& c, Single ax, Single ay, Single bx, Single by, int radius,
                     display::TLiveArea* area);
  // DotPhase brought into the range the dots along A -> B are drawn from (see the .cpp).
  void WrapDotsAlong(Single ax, Single ay, Single bx, Single by);
  // The pixels of a world box grown by the symbol's pen and a pixel more.
  display::TRect PenRect(Single x1, Single y1, Single x2, Single y2) const;
  // Turns a press in pixels into the world point.
  Single WorldX(int px) const;
  Single WorldY(int py) const;
};

class TBusObject : public TBasicPwrflowObject {
 public:
  using TBasicPwrflowObject::TBasicPwrflowObject;
  // Orientation 1: a bar from (X, Y) down 1.5 L; any other: a bar from (X, Y) right L.
  void Draw(display::TCanvas& c, bool erase) override;
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;
  // Orientation 0 horizontal, anything else vertical, half a pen thick in whole world units.
  void UpdateExtent() override;
  bool Act() override;
};

// A shunt element switched at its bus, with a switch box.
class TSwitchedBusObject : public TBasicPwrflowObject {
 public:
  using TBasicPwrflowObject::TBasicPwrflowObject;
  virtual bool IsClosed() const { return true; }
  // The fixed part lies in the symbol's box, grown by its pen.
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;

  // The box as last drawn (world units) and the direction sign of the orientation.
  Single BoxHalfWidth = 0, BoxHalfHeight = 0;
  Single BoxX = 0, BoxY = 0;
  Single Sign = 1;

 protected:
  // s = +1 for orientations 1 and 2 (right, up), -1 for 3 and 4.
  Single DirectionSign() const { return Orientation == 3 || Orientation == 4 ? -1.0F : 1.0F; }
  bool Horizontal() const { return Orientation == 1 || Orientation == 3; }
  bool Vertical() const { return Orientation == 2 || Orientation == 4; }
  // The switch box: half-width 0.05 L, as many pixels high as wide; red when closed, a hollow
  // lime square when open.
  void DrawSwitchBox(display::TCanvas& c, bool erase, Single bx, Single by,
                     display::TLiveArea* area = nullptr);
  // Whether the world point lies in the box drawn last (geometry recomputed for the present
  // transform when nothing has been drawn yet).
  bool InBox(Single px, Single py) const;
  void PlaceBox(Single bx, Single by);
  // Hands a "CLOSE" or "OPEN" event of this element to the executor with a new solution.
  void Switch(std::uint8_t object, bool close, std::int32_t index);
};

class TCapObject : public TSwitchedBusObject {
 public:
  using TSwitchedBusObject::TSwitchedBusObject;
  TCapObject(display::TByteReader& in, display::TNWin* window);
  // The symbol record, then a reserved real: 55 bytes.
  void Store(display::TByteWriter& out) override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Both; }
  void DrawFixed(display::TCanvas& c) override;
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void UpdateExtent() override;
  // The bus's capacitor is connected; true when not linked.
  bool IsClosed() const override;
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  // In run mode the switch box takes either button.
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;
  bool Act() override;

  Single ReservedReal = 0;
  static constexpr std::size_t RecordBytes = 55;

 private:
  void SwitchBoxCentre(Single& bx, Single& by) const;
  // The leads and plates; false for an orientation that draws nothing.
  bool DrawPlates(display::TCanvas& c, bool erase);
};

class TLoadObject : public TSwitchedBusObject {
 public:
  using TSwitchedBusObject::TSwitchedBusObject;
  TLoadObject(display::TByteReader& in, display::TNWin* window);
  // The symbol record, then two reserved reals: 59 bytes.
  void Store(display::TByteWriter& out) override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Both; }
  // The dots move with the bus's load.
  void Animate() override;
  void DrawFixed(display::TCanvas& c) override;
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void UpdateExtent() override;
  // The bus's load is connected; true when not linked.
  bool IsClosed() const override;
  // Left anywhere on the symbol connects; right in the switch box disconnects (elsewhere on the
  // symbol the right button opens its context menu).
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;
  bool Act() override;

  Single ReservedReal1 = 0, ReservedReal2 = 0;
  static constexpr std::size_t RecordBytes = 59;

 private:
  // The arrow's tip and the switch box's centre; false for an orientation that draws nothing.
  bool Geometry(Single& tipX, Single& tipY, Single& bx, Single& by) const;
  void DrawArrow(display::TCanvas& c, bool erase);
  void DrawSwitching(display::TCanvas& c, bool erase, display::TLiveArea* area);
};

class TGenObject : public TSwitchedBusObject {
 public:
  using TSwitchedBusObject::TSwitchedBusObject;
  TGenObject(display::TByteReader& in, display::TNWin* window);
  // The symbol record, then the rotor angle: 55 bytes.
  void Store(display::TByteWriter& out) override;
  // LinkRef := the generator with id '1' at the bus numbered Number (or the first generator of
  // the table on that bus number with id '1').
  bool Link() override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Both; }
  // The dots move with the machine's output.
  void Animate() override;
  // The circle and the lead.
  void DrawFixed(display::TCanvas& c) override;
  // The glyph, the dots and the switch box.
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void UpdateExtent() override;
  // The generator is in service; true when not linked.
  bool IsClosed() const override;
  // In the switch box: left puts it in service, right takes it out.
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;
  // In run mode the generator menu; in edit mode Edit.
  void DblClick(int x, int y) override;
  bool Act() override;

  // The machine circle with the glyph turned by the bus voltage angle, centred on (cx, cy).
  virtual void DrawMachine(display::TCanvas& c, bool erase, Single cx, Single cy);

  Single RotorAngle = 0;  // stored; the bus angle at the last draw
  Single RotorCos = 1, RotorSin = 0;
  std::int16_t MachineRadius = 0;  // pixels
  Single MachineRadiusX = 0, MachineRadiusY = 0;
  static constexpr std::size_t RecordBytes = 55;

  // Whether the generator has a switch box: not when it feeds the slack bus.
  bool HasSwitchBox() const;

 private:
  void ComputeRadius();
  void SwitchBoxCentre(Single& bx, Single& by) const;
  bool LinkedGen() const;
  // The lead's end and the machine's centre at the present radius; false for an orientation
  // that draws nothing.
  bool Geometry(Single& leadX, Single& leadY, Single& cx, Single& cy) const;
  // The parts of DrawMachine: the circle, and the glyph turned by the bus angle.
  void DrawCircle(display::TCanvas& c, bool erase, Single cx, Single cy);
  void DrawGlyph(display::TCanvas& c, bool erase, Single cx, Single cy);
  void DrawLead(display::TCanvas& c, bool erase);
  void DrawSwitching(display::TCanvas& c, bool erase, display::TLiveArea* area);
};

}  // namespace ohmora::oneline
