#pragma once
// The area display: a small window of the workspace on which every control area is a box stating
// the price at which it would sell, and the price at which it would buy, one power block; every
// pair of areas joined by tie lines is a line between their boxes, and value fields show the
// actual and the scheduled interchange between two areas with an arrow for its direction.
//
// Trading. A right-button release on the sell line of one box and on the buy line of another
// proposes a firm transaction between the two; a dialog prefilled with amount, price and times
// confirms it, and the transaction is put into the case's event list as a "TRANSACTION"
// "MWFIRM" event, which the transaction machinery carries out from its start time. A left click
// on a box cancels a half-made choice.
//
// Block prices. For an area on economic dispatch:
//   C0 = cost of the area's dispatch as it stands,
//   C+ = cost with its scheduled export raised by one block B, C- = lowered by one block,
//   sell price = (C+ - C0) / B, buy price = (C0 - C-) / B      ($ per pu-hour),
// each rounded to a multiple of 10 (half to even). The three dispatches run on a copy of the
// dispatch state: a repaint never moves a generator nor changes what the next step does.
//
// The window is built from the case file's layout block and found under the name "AREA_0".

#include <cstdint>
#include <functional>
#include <string>

#include "display/text_objects.h"
#include "display/window.h"
#include "model/area_display_def.h"
#include "model/power_system.h"
#include "model/settings.h"
#include "windows/desktop.h"
#include "windows/power_trans.h"

namespace ohmora::windows {

// What BlockPrices finds for one area; prices in $ per pu-hour, -100 when there is none.
struct TBlockPrices {
  Single Buy = -100, Sell = -100;
  // The area's dispatch result before any block moved: 1 not enough generation (must buy),
  // 2 excess generation (must sell), 0 neither.
  std::uint8_t Indicator = 0;
};
TBlockPrices BlockPrices(model::PowerSystem& system, const model::TSimSettings& settings,
                         int areaIndex, Single block);
// A price rounded to a multiple of 10, ties to even (1226 -> 1230, 1225 -> 1220).
Single RoundBlockPrice(Single price);
// The price a trade is proposed at, from the buyer's buy price and the seller's sell price: a
// missing side is taken as twice the seller's or half the buyer's; when the buyer would pay no
// more than the seller asks, the side that waited accepts the other's price; otherwise the two
// meet half way.
Single ProposedPrice(Single buyPrice, Single sellPrice, bool buyerFirst);
// "Sell  50 MW @ 12.30$/MWH" and "Buy   50 MW @ 12.30$/MWH" for a block in pu and a price in $
// per pu-hour.
std::string SellLineText(Single block, Single price);
std::string BuyLineText(Single block, Single price);

class TOMAreaWin;

// One box per area.
class TAreaObject : public display::TPokeObject {
 public:
  TAreaObject(int areaNumber, Single x, Single y, int pokeMode, TOMAreaWin* window);
  // LinkRef := the area's index; true when the case has it.
  bool Link() override;
  void UpdateExtent() override;
  void Draw(display::TCanvas& c, bool erase) override;
  // The box is fixed in the layered repaint, its three lines (prices, states) live.
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Both; }
  void DrawFixed(display::TCanvas& c) override;
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;
  void LeftUp(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void LeftDrag(display::TShiftState shift, int x, int y) override;
  void RightUp(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void DblClick(int x, int y) override;

  Single BoxWidth = 0, BoxHeight = 0;
  TColor BoxColor = 0xFFFFFF;
  TColor NormalColor = 0x000000;
  TColor DimColor = 0xFF9696;  // red 150, green 150, blue 255
  TColor SelectedColor = 0x0000FF;
  int BoxPenWidth = 2;
  bool SellEnabled = false, BuyEnabled = false;
  // The prices the last draw found, rounded, and the must-trade indicator.
  TBlockPrices Prices;
  // The three lines as last drawn.
  std::string Lines[3];
  TColor LineColors[3] = {0, 0, 0};

 private:
  TOMAreaWin* Area() const;
  void DrawBox(display::TCanvas& c, bool erase);
  void DrawLines(display::TCanvas& c, bool erase, display::TLiveArea* area);
};

// A line between the boxes of two areas joined by tie lines.
class TInterAreaTieObject : public display::TPokeObject {
 public:
  TInterAreaTieObject(int firstArea, int secondArea, int pokeMode, TOMAreaWin* window);
  bool Link() override;
  void UpdateExtent() override;
  bool HitTest(Single x, Single y) override;
  void Draw(display::TCanvas& c, bool erase) override;
  // Drawn dotted grey when every tie is out: live.
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void LeftDrag(display::TShiftState, int, int) override {}

  int SecondArea = 0;
  int SecondIndex = 0;
  TAreaObject* First = nullptr;
  TAreaObject* Second = nullptr;
  Single X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int TiePenWidth = 4;
  // Whether some tie line between the two areas was in service at the last draw.
  bool AnyInService = false;
};

// The actual (kind 0) or scheduled (kind 1) interchange from area A to area B, in MW.
class TInterAreaFlowObject : public display::TAnalogObject {
 public:
  TInterAreaFlowObject(int kind, int fieldWidth, int decimals, int areaA, int areaB, Single x,
                       Single y, int pokeMode, TOMAreaWin* window);
  bool Link() override;
  void Draw(display::TCanvas& c, bool erase) override;
  display::TLayerUse LayerUse() const override { return display::TLayerUse::Live; }
  void DrawLive(display::TCanvas& c, display::TLiveArea& area) override;
  void DrawArrow(display::TCanvas& c, bool erase);
  void DblClick(int x, int y) override;
  void LeftDrag(display::TShiftState shift, int x, int y) override;

  // The flow from A to B (pu) as the model has it now; 0 when the tie or an area is missing.
  Single Flow() const;

  int SecondArea = 0;
  int FlowKind = 0;
  TInterAreaTieObject* Tie = nullptr;
  TColor TextBackColor;
  Single LastArrowAngle = 0;
  bool ArrowDrawn = false;

 private:
  TOMAreaWin* Area() const;
};

class TOMAreaWin : public display::TNWin {
 public:
  TOMAreaWin(display::TWindowHost& host, engine::TSimContext* context);

  // The boxes and fields of the layout block, then Rebuild.
  void Build(const model::TAreaDisplayDef& layout);
  // Boxes for every area of the case (and none for areas it lacks), the tie lines anew, every
  // object linked.
  void Rebuild();
  void UpdateDisplay(Single t) override;
  model::PowerSystem* Case() const;
  TAreaObject* BoxOf(int areaNumber) const;

  // A right-button choice on a box's sell or buy line (area indices).
  void ChooseSeller(int areaIndex);
  void ChooseBuyer(int areaIndex);
  void ClearChoice();
  // With a buyer and a seller chosen: the dialog, then the event; both choices cleared after.
  void CompleteTrade();

  engine::TSimContext* Context;
  int LayoutMode = 10;  // 10 run; 1 arranging
  std::int16_t SelectedBuyer = 0, SelectedSeller = 0;
  bool BuyerFirst = false;

  // What the form provides: the modal transaction dialog (true on OK, the fields edited in
  // place), the area information dialog of an area number, the transactions list of two area
  // indices. Without them trades and double clicks do nothing.
  std::function<bool(TTransactionFields&)> AskTrade;
  std::function<void(int areaNumber)> OpenAreaInformation;
  std::function<void(int areaA, int areaB)> OpenTransactions;
};

inline constexpr const char* AreaDisplayCaption = "Area Transactions/Information Display";
inline constexpr TColor AreaDisplayColor = 0xFFFF00;  // aqua

// Registers the window kind "AREA" (identifier "0"): the area display, built from
// the case's layout block; not available when the case has none.
void RegisterAreaDisplay(TDesktop& desktop);

// Options > Area Transactions/Information: "WINDOW AREA 0 OPEN" through the executor, so that
// it is recorded; the message of a case without a layout block comes from there.
void OpenAreaDisplay(TDesktop& desktop);

}  // namespace ohmora::windows
