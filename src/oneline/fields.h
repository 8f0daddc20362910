#pragma once
// Value fields and line pie charts. A value field takes its number from the model at every
// draw: it wipes its old text in the window colour, sets the number, then draws, so a change of
// width leaves no trace. Bus fields are also controls: a left or right press raises or lowers
// the quantity by ClickStep, and a held button repeats five-fold steps at every refresh.
// Transformer fields step the tap or phase of their device.
//
// What is shown follows the display mode (10 + 2 detail + per-unit flag):
//   bus fields       every mode, except bus voltages above 13 (minimal detail);
//   line fields      only up to 11 (complete detail);
//   transformer      every mode;
//   pie charts       every mode, except below 80 % loading at 14 and above (minimal).
//
// Pie charts. The loading is the flow at the metered (from) end over the branch's MVA rating r:
//     style 0 (MVA):  sqrt(P^2 + Q^2) / r, negative when P < 0
//     style 1 (MW):   P / r          style 2 (Mvar):  Q / r
// and the sector spans 2 pi x loading from three o'clock, counter-clockwise for a positive
// loading (power into the line), clockwise for a negative one; at 100 % or more the chart
// becomes a red disc with the percentage.

#include <cstdint>

#include "display/text_objects.h"
#include "util/types.h"

namespace ohmora::model {
class PowerSystem;
class TTRLine;
}  // namespace ohmora::model

namespace ohmora::oneline {

class TPwrflowOneline;

// Every value field and pie chart is live in the layered repaint (display/layers.h): it tells
// the box of the text or the chart it is about to draw and draws it, with no old text to wipe
// (the layer under it is copied back first).

// Shared access of the value fields to their window.
TPwrflowOneline* OnelineOf(const display::TScreenObject& obj);

class TBusAnaObject : public display::TAnalogObject {
 public:
  TBusAnaObject(Single x, Single y, display::TNWin* window, std::string unitText,
                std::int32_t busNumber, int fieldWidth, int decimals, int valueKind,
                Single clickStep);
  // The analog record, then ValueKind (2) and ClickStep (4): 306 bytes.
  TBusAnaObject(display::TByteReader& in, display::TNWin* window);

  void Store(display::TByteWriter& out) override;
  // The bus index (kinds 0-3) or the generator with id '1' at the bus (kinds 4-6).
  bool Link() override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  bool Edit() override { return false; }
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void LeftHold(int x, int y) override;
  void RightHold(int x, int y) override;
  // A linked field in run mode steps its quantity on either button.
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;
  // One change of the quantity by d per unit.
  void ApplyStep(Single d);

  std::int16_t ValueKind = 0;
  Single ClickStep = 0;
  static constexpr std::size_t RecordBytes = 306;

 private:
  bool Linked() const;
  bool Shown() const { return !(PokeMode > 13 && ValueKind <= 0); }
  // Value (and the unit and decimals of a voltage) from the model; returns the decimals to
  // restore after drawing.
  std::int16_t TakeValue();
};

class TLineAnaObject : public display::TAnalogObject {
 public:
  TLineAnaObject(Single x, Single y, display::TNWin* window, std::string unitText,
                 std::int32_t fromBus, std::int32_t toBus, std::int32_t circuit, int fieldWidth,
                 int decimals, int valueKind);
  // The analog record, then FromBus, ToBus, Circuit (4 each), ValueKind (2), ClickStep (4):
  // 318 bytes.
  TLineAnaObject(display::TByteReader& in, display::TNWin* window);

  void Store(display::TByteWriter& out) override;
  // The branch between the two buses with the circuit; the flow is metered at FromBus.
  bool Link() override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  bool Edit() override { return false; }

  std::int32_t FromBus = 0, ToBus = 0, Circuit = 1;
  std::int16_t ValueKind = 0;
  Single ClickStep = 0;                 // stored, not used
  model::TTRLine* Branch = nullptr;     // not stored
  std::int32_t MeteredBus = 0;          // not stored: the index of the FromBus bus
  static constexpr std::size_t RecordBytes = 318;

 protected:
  // Wipes the old text unless the buffer was just cleared.
  void WipeOldText(display::TCanvas& c);
  // (P, Q) into the branch at the metered bus, pu.
  void MeteredFlow(Single& p, Single& q) const;
  // Value from the model; false when the field is not shown at the present detail.
  virtual bool TakeValue();
  // The text as TTextObject draws it, told to area first.
  void DrawText(display::TCanvas& c, display::TLiveArea& area);
};

class TTransAnaObject : public TLineAnaObject {
 public:
  using TLineAnaObject::TLineAnaObject;
  // Tap ratio, phase angle (degrees) or tap position "R"/"L" at every detail level.
  void Draw(display::TCanvas& c, bool erase) override;
  void LeftDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void RightDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void LeftHold(int x, int y) override;
  void RightHold(int x, int y) override;
  bool TakesPress(display::TMouseButton button, Single x, Single y) const override;

 protected:
  bool TakeValue() override;

 private:
  void Step(int direction);
};

class TLinePieChartObject : public TLineAnaObject {
 public:
  TLinePieChartObject(Single x, Single y, display::TNWin* window, std::int32_t fromBus,
                      std::int32_t toBus, std::int32_t circuit, Single pieSize, int style);
  // The line field record, then PieSize (4): 322 bytes.
  TLinePieChartObject(display::TByteReader& in, display::TNWin* window);

  void Store(display::TByteWriter& out) override;
  void Draw(display::TCanvas& c, bool erase) override;
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void UpdateExtent() override;
  // PieRadius := Round(0.25 PieSize / UnitsPerPixelX) pixels, and that radius in world units.
  void ComputePieRadius();

  Single PieSize = 0;
  Single LoadFraction = 0.5F;  // of the last draw
  Single PieAngle = 3.14159265F;
  std::int16_t PieRadius = 0;
  Single PieRadiusX = 0, PieRadiusY = 0;
  static constexpr std::size_t RecordBytes = 322;

 private:
  void DrawChart(display::TCanvas& c, bool erase, display::TLiveArea* area);
};

}  // namespace ohmora::oneline
