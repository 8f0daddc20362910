/*
 * Shows the areas of a power system as boxes joined by tie lines, with flow fields between them,
 * and lets the user arrange a block sale between two areas. Build places the layout's boxes and
 * flows, then Rebuild fits them to the present case and makes the ties anew, since ties and flows
 * hold plain pointers to other screen objects. Drawing a box prices one block by trial dispatches
 * and records which of its lines may be chosen. A right click on such a line goes to ChooseSeller
 * or ChooseBuyer, and once both sides are known CompleteTrade asks for the terms and queues a
 * transaction event. The form at the end connects the window to the desktop, its dialogs and the
 * recorded window commands.
 */
#include "windows/area_display.h"

#include <QDialog>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "cost/cost_model.h"
#include "dispatch/area_dispatch.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/host.h"
#include "platform/drawing_widget.h"
#include "solution/solution.h"
#include "util/format.h"
#include "util/geometry.h"
#include "util/text.h"
#include "windows/list_windows.h"
#include "windows/mdi_child.h"
#include "windows/placement.h"

namespace ohmora::windows {

using display::TCanvas;
using display::TMouseButton;
using display::TShiftState;

namespace {

// Spaces alone are skipped, not tabs. An all-blank text runs b up to the size, where substr still
// gives an empty string.
std::string TrimLeft(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// Bus numbers count from 1, so a generator whose BusIndex is 0 or beyond the bus count belongs to
// no area instead of reading outside the bus list.
bool GenInArea(const model::PowerSystem& s, const model::GenRec& g, int areaIndex) {
  return g.BusIndex >= 1 && g.BusIndex <= s.BusCount() && s.Bus(g.BusIndex).AreaIndex == areaIndex;
}

// The generation cost of the area at the dispatch targets.
double AreaTargetCost(const model::PowerSystem& s, int areaIndex) {
  // Summed in double because BlockPrices takes the difference of two such totals, which lie close
  // together when the block is small against the area's generation.
  double sum = 0;
  for (int g = 1; g <= s.GenCount(); ++g) {
    const model::GenRec& gen = s.Gen(g);
    if (GenInArea(s, gen, areaIndex)) sum += dispatch::Cost(gen, gen.DispatchTarget);
  }
  return sum;
}

// Whether the branch joins a bus of area a and a bus of area b.
bool Joins(const model::PowerSystem& s, const model::TTRLine& l, int a, int b) {
  // A branch end that names no bus of the case joins nothing; the test must come before the Bus
  // lookups below.
  if (l.FromBus < 1 || l.ToBus < 1 || l.FromBus > s.BusCount() || l.ToBus > s.BusCount())
    return false;
  const int fa = s.Bus(l.FromBus).AreaIndex, ta = s.Bus(l.ToBus).AreaIndex;
  // The direction of the branch does not matter: from area 1 to area 2 or the reverse, Joins(s, l,
  // 1, 2) is true.
  return (fa == a && ta == b) || (fa == b && ta == a);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Prices

TBlockPrices BlockPrices(model::PowerSystem& s, const model::TSimSettings& settings, int areaIndex,
                         Single block) {
  // Prices a block by experiment: dispatch at the present export, then at one block more and one
  // block less, and divide the change in cost by the block. With costs of 5000 now, 6800 for one
  // block more and 3300 for one block less, a block of 1 gives Sell 1800 and Buy 1700. The
  // dispatch works on the live case, so what it changes here is saved first and put back at the
  // end.
  TBlockPrices r;
  if (areaIndex < 1 || areaIndex > s.AreaCount()) return r;
  model::AreaRec& area = s.Area(areaIndex);
  // Only economic dispatch offers a price: the participation targets follow the control error,
  // not a price, and an area off control offers nothing (its box says so either way).
  if (area.ControlStatus != 2) return r;

  // The copy the three dispatches work on: the targets, the result, lambda and the export.
  std::vector<Single> targets(static_cast<std::size_t>(s.GenCount()) + 1);
  // Generators count from 1, so element 0 of the copy stays unused and the indices match those of
  // the case.
  for (int g = 1; g <= s.GenCount(); ++g)
    targets[static_cast<std::size_t>(g)] = s.Gen(g).DispatchTarget;
  const std::uint8_t result = area.DispatchResult;
  const Single lambda = area.Lambda;
  const Single exportBefore = area.ScheduledExport;

  dispatch::EconomicDispatch(s, settings, areaIndex);
  const double c0 = AreaTargetCost(s, areaIndex);
  // The result at the unchanged export tells the caller why there is no price. Unless it is 0 the
  // area cannot meet its present schedule, and the trials with a changed export are skipped.
  r.Indicator = area.DispatchResult;
  if (r.Indicator == 0) {
    area.ScheduledExport = exportBefore + block;
    dispatch::EconomicDispatch(s, settings, areaIndex);
    const double cPlus = AreaTargetCost(s, areaIndex);
    // A price is set only when the dispatch with the larger export succeeded; otherwise Sell keeps
    // its initial value, which the box reads as not able to sell. The test on block also keeps the
    // division from a zero divisor.
    if (block > 0 && area.DispatchResult == 0) r.Sell = static_cast<Single>((cPlus - c0) / block);
    area.ScheduledExport = exportBefore - block;
    // Cleared so that a failure with the larger export is not taken for the result of the smaller
    // one.
    area.DispatchResult = 0;
    dispatch::EconomicDispatch(s, settings, areaIndex);
    const double cMinus = AreaTargetCost(s, areaIndex);
    if (block > 0 && area.DispatchResult == 0) r.Buy = static_cast<Single>((c0 - cMinus) / block);
  }

  // From here on everything is put back. A return added between the first dispatch and this point
  // would leave the case with a trial schedule and trial targets.
  area.ScheduledExport = exportBefore;
  area.DispatchResult = result;
  area.Lambda = lambda;
  for (int g = 1; g <= s.GenCount(); ++g)
    s.Gen(g).DispatchTarget = targets[static_cast<std::size_t>(g)];
  return r;
}

// Rounds to the nearest 10, which the lines show as 0.10 $/MWH, with ties going to the even ten:
// 1854 gives 1850, 1845 gives 1840 and 1855 gives 1860. A marker such as -100 stays -100, so it
// still reads as no price.
Single RoundBlockPrice(Single price) {
  return static_cast<Single>(util::RoundHalfEven(static_cast<Extended>(price) / 10) * 10);
}

// A negative argument means that side has no price, and one is made up from the other: a lone
// seller at 1800 gives a buyer's 3600 and a proposal of 2700, a lone buyer at 2000 gives a
// seller's 1000 and a proposal of 1500. When the buyer values the block above the seller's cost,
// the two split the gain: 2000 and 1800 give 1900. Otherwise the side chosen first takes the
// other's price: with 1500 and 1800, a buyer chosen first pays 1800, a seller chosen first gets
// 1500.
Single ProposedPrice(Single b, Single s, bool buyerFirst) {
  if (b < 0) b = 2 * s;
  if (s < 0) s = 0.5F * b;
  if (b <= s) return buyerFirst ? s : b;
  return (b + s) / 2;
}

// Block is in units of 100 MW and price in hundredths of a dollar per MWH, so a block of 1 at 1850
// reads as 100 MW at 18.50.
std::string SellLineText(Single block, Single price) {
  return "Sell " + util::FormatReal(100.0L * block, 3, 0) + " MW @ " +
         util::FormatReal(price / 100.0L, 5, 2) + "$/MWH";
}
// The second blank after "Buy" keeps the figures in line with those after "Sell " in the
// fixed-pitch font.
std::string BuyLineText(Single block, Single price) {
  return "Buy  " + util::FormatReal(100.0L * block, 3, 0) + " MW @ " +
         util::FormatReal(price / 100.0L, 5, 2) + "$/MWH";
}

// ---------------------------------------------------------------------------------------------
// TAreaObject

TAreaObject::TAreaObject(int areaNumber, Single x, Single y, int pokeMode, TOMAreaWin* window)
    : TPokeObject(x, y, window, pokeMode, areaNumber) {
  Layer = 1;
}

// The cast is sound because the constructor accepts no other kind of window; a null window stays
// null, and callers test for it.
TOMAreaWin* TAreaObject::Area() const {
  return static_cast<TOMAreaWin*>(Window);
}

// Turns the area's number into its index in the present case, 0 when there is none. The index is
// looked up again because a replaced case may hold the same area at another place.
bool TAreaObject::Link() {
  model::PowerSystem* s = Area() ? Area()->Case() : nullptr;
  LinkRef = s && s->AreaCount() > 0 ? s->FindArea(Number) : 0;
  return LinkRef > 0;
}

// X and Y are the centre of the box, so a change of size grows it equally to both sides.
void TAreaObject::UpdateExtent() {
  Extent = {X - BoxWidth / 2, Y - BoxHeight / 2, X + BoxWidth / 2, Y + BoxHeight / 2};
  NormalizeExtent();
}

// Does the groundwork for DrawLines: it finds the area again and sizes the box from the font,
// leaving LinkRef and Extent set. Erasing paints the same rectangle in the window's colour.
void TAreaObject::DrawBox(TCanvas& c, bool erase) {
  TOMAreaWin* w = Area();
  Link();
  c.SetFontBold(true);
  const TColor box = erase ? w->WindowColor : BoxColor;
  const display::TSize a = c.MeasureText("A");
  // Three and a half text heights hold the three lines with a margin. The size is converted from
  // pixels to world units and rounded to a whole unit: a text 16 pixels high at 0.2 units a pixel
  // gives 11.2, so 11. The absolute value is needed because the vertical scale may be negative,
  // world y growing upward.
  BoxHeight =
      static_cast<Single>(util::RoundHalfEven(3.5L * a.Height * std::fabs(w->UnitsPerPixelY())));
  // 25 widths of "A", measured as one text: a face whose advance is not a whole number of
  // pixels would otherwise leave the lines hanging over the box's edge.
  BoxWidth = static_cast<Single>(c.MeasureText(std::string(25, 'A')).Width) *
             std::fabs(w->UnitsPerPixelX());
  UpdateExtent();
  w->FilledRectW(c, Extent.X1, Extent.Y1, Extent.X2, Extent.Y2, BoxPenWidth, box, box);
}

// Works out the three lines, their colours and whether the area can sell or buy, then writes them.
// It relies on the LinkRef and Extent left by the last DrawBox, which DrawLive does not call. With
// live given, the rectangles about to be written on are reported there first.
void TAreaObject::DrawLines(TCanvas& c, bool erase, display::TLiveArea* live) {
  TOMAreaWin* w = Area();
  c.SetFontBold(true);
  // Off until proven otherwise, so an area that is missing, or not on economic dispatch, offers no
  // line that RightUp would accept.
  SellEnabled = BuyEnabled = false;
  model::PowerSystem* s = w->Case();
  engine::TSimContext* ctx = w->Context;
  if (LinkRef > 0 && s && ctx) {
    const model::AreaRec& area = s->Area(LinkRef);
    Lines[0] = TrimLeft(area.Name) + " Area";
    const Single block = ctx->Settings.PowerBlock;
    // This runs up to three dispatches for the area at every drawing. The rounded prices are kept
    // in Prices, where CompleteTrade later reads them, so the trade starts from the figures the
    // user saw.
    Prices = BlockPrices(*s, ctx->Settings, LinkRef, block);
    Prices.Buy = RoundBlockPrice(Prices.Buy);
    Prices.Sell = RoundBlockPrice(Prices.Sell);
    if (area.ControlStatus != 2) {
      Lines[1] = "Area must be on ED";
      Lines[2] = "control for transactions";
    } else {
      if (Prices.Sell >= 0) {
        Lines[1] = SellLineText(block, Prices.Sell);
        SellEnabled = true;
      } else if (Prices.Indicator == dispatch::DispatchExcess) {
        Lines[1] = "Excess gen! Must sell";
        SellEnabled = true;
      } else {
        Lines[1] = "Not able to sell";
      }
      if (Prices.Buy >= 0) {
        Lines[2] = BuyLineText(block, Prices.Buy);
        BuyEnabled = true;
      } else if (Prices.Indicator == dispatch::DispatchShort) {
        // The mirror case: too little generation leaves no price, but the area may still be chosen
        // as buyer.
        Lines[2] = "Not enough gen! Must buy";
        BuyEnabled = true;
      } else {
        Lines[2] = "Not able to buy";
      }
    }
  } else {
    Lines[0] = "Area " + std::to_string(Number);
    Lines[1] = Lines[2] = "";
  }

  for (TColor& col : LineColors) col = NormalColor;
  if (LinkRef > 0 && (w->SelectedBuyer != 0 || w->SelectedSeller != 0)) {
    // While a trade is half chosen, everything is dimmed except the chosen line and the lines that
    // could complete it. With area 2 chosen as seller, area 2 shows its sell line as selected, and
    // area 3 shows its buy line as normal if it can buy.
    for (TColor& col : LineColors) col = DimColor;
    if (w->SelectedSeller == LinkRef) LineColors[1] = SelectedColor;
    if (w->SelectedBuyer == LinkRef) LineColors[2] = SelectedColor;
    if (w->SelectedSeller != 0 && w->SelectedSeller != LinkRef && BuyEnabled)
      LineColors[2] = NormalColor;
    if (w->SelectedBuyer != 0 && w->SelectedBuyer != LinkRef && SellEnabled)
      LineColors[1] = NormalColor;
  }

  if (!erase) {
    // The lines are set in pixels from the box's top left corner: with a font height of 13 they
    // start 3 pixels in and stand 0, 13 and 26 pixels below the top.
    const int fh = w->FontHeight;
    const int x = w->WorldToScreenX(Extent.X1) + static_cast<int>(util::RoundToInt(0.25L * fh));
    // World y grows upward: the box's top edge is Y2.
    const int top = w->WorldToScreenY(Extent.Y2);
    // A clear brush lets the box's own fill show behind the letters; it is set back to solid for
    // whatever is drawn next.
    c.SetBrushStyle(display::TBrushStyle::Clear);
    for (int k = 0; k < 3; ++k) {
      if (live) {
        const display::TSize size = c.MeasureText(Lines[k]);
        live->Add(display::TRect{x, top + k * fh, x + size.Width, top + k * fh + size.Height}
                      .Inflated(3, 3));
      }
      c.SetFontColor(LineColors[k]);
      c.TextOut(x, top + k * fh, Lines[k]);
    }
    c.SetBrushStyle(display::TBrushStyle::Solid);
  }
}

void TAreaObject::Draw(TCanvas& c, bool erase) {
  if (!Area()) return;
  DrawBox(c, erase);
  DrawLines(c, erase, nullptr);
  c.SetPen(1, display::ColorBlack);
  c.SetFontBold(false);
}

// The part that stays the same while the simulation runs. DrawLive writes the changing lines over
// it, and Draw does both in one go.
void TAreaObject::DrawFixed(TCanvas& c) {
  if (!Area()) return;
  DrawBox(c, false);
  c.SetPen(1, display::ColorBlack);
  c.SetFontBold(false);
}

void TAreaObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!Area()) return;
  DrawLines(c, false, &area);
  c.SetPen(1, display::ColorBlack);
  c.SetFontBold(false);
}

// The margin takes in the half of the border pen that falls outside Extent, and two pixels more.
bool TAreaObject::FixedBounds(TCanvas&, std::vector<display::TRect>& out) {
  if (!Window) return false;
  out.push_back(Window->ScreenRectW(Extent.X1, Extent.Y1, Extent.X2, Extent.Y2,
                                    BoxPenWidth / 2 + 2));
  return true;
}

// A left click or the end of a drag also drops a half-made trade. The whole window is repainted
// because the choice decides the line colours in the other boxes too.
void TAreaObject::LeftUp(TMouseButton button, TShiftState shift, int x, int y) {
  TPokeObject::LeftUp(button, shift, x, y);
  if (TOMAreaWin* w = Area()) {
    w->ClearChoice();
    w->RepaintAll();
  }
}

// Boxes move in poke mode 2 alone. The whole window is repainted since the tie lines take their
// ends from the boxes' centres.
void TAreaObject::LeftDrag(TShiftState shift, int x, int y) {
  if (PokeMode != 2) return;
  TPokeObject::LeftDrag(shift, x, y);
  if (TOMAreaWin* w = Area()) w->RepaintAll();
}

void TAreaObject::RightUp(TMouseButton, TShiftState, int, int y) {
  TOMAreaWin* w = Area();
  if (!w) return;
  const Single wy = w->ScreenToWorldY(y);
  const Single h = Extent.Y2 - Extent.Y1;
  if (LinkRef > 0) {
    // World y grows upward, so the lowest line has the smallest y. For a box from 20 to 30, a
    // click at 24 lies between 23.8 and 27 and picks the seller line, one at 22 the buyer line,
    // and one at 28 hits the name and does nothing. The enabled flags are those of the last
    // drawing.
    if (wy < Extent.Y1 + 0.7F * h && wy >= Extent.Y1 + 0.38F * h && SellEnabled)
      w->ChooseSeller(LinkRef);
    else if (wy < Extent.Y1 + 0.38F * h && BuyEnabled)
      w->ChooseBuyer(LinkRef);
  }
  // The trade's dialog may have let the case be replaced; the window is still this one.
  w->RepaintAll();
}

void TAreaObject::DblClick(int, int) {
  // Lets go of the box first, so that opening another window does not leave a drag in progress.
  Grabbed = false;
  TOMAreaWin* w = Area();
  if (w && Link() && w->OpenAreaInformation) w->OpenAreaInformation(Number);
}

// ---------------------------------------------------------------------------------------------
// TInterAreaTieObject

TInterAreaTieObject::TInterAreaTieObject(int firstArea, int secondArea, int pokeMode,
                                         TOMAreaWin* window)
    : TPokeObject(0, 0, window, pokeMode, firstArea), SecondArea(secondArea) {
  // Looks up both boxes once and keeps plain pointers to them, so the boxes must already be in the
  // window. A box that is not found leaves its pointer null, and the tie is then not drawn.
  if (window) {
    First = window->BoxOf(firstArea);
    Second = window->BoxOf(secondArea);
  }
}

// Both ends must exist in the case. Each index is set by itself, so one may be valid even when the
// result is false.
bool TInterAreaTieObject::Link() {
  auto* w = static_cast<TOMAreaWin*>(Window);
  model::PowerSystem* s = w ? w->Case() : nullptr;
  LinkRef = s ? s->FindArea(Number) : 0;
  SecondIndex = s ? s->FindArea(SecondArea) : 0;
  return LinkRef > 0 && SecondIndex > 0;
}

// The ends follow the boxes when these have moved. X1 to Y2 keep their direction for drawing the
// line; Extent alone is put in order.
void TInterAreaTieObject::UpdateExtent() {
  if (First && Second) {
    X1 = First->X;
    Y1 = First->Y;
    X2 = Second->X;
    Y2 = Second->Y;
  }
  Extent = {X1, Y1, X2, Y2};
  NormalizeExtent();
}

// The enclosing rectangle of a slanting line is mostly empty, so after the base class's test the
// point must also lie close to the line itself.
bool TInterAreaTieObject::HitTest(Single x, Single y) {
  if (!TPokeObject::HitTest(x, y) || !Window) return false;
  return Window->PointNearSegment(X1, Y1, X2, Y2, x, y, 3);
}

void TInterAreaTieObject::Draw(TCanvas& c, bool erase) {
  if (!First || !Second || !Window) return;
  auto* w = static_cast<TOMAreaWin*>(Window);
  c.SetPen(display::TPen{TiePenWidth, erase ? Window->WindowColor : display::ColorBlack,
                         display::TPenStyle::Solid});
  // Erasing leaves the ends as they were, so it covers the line where it was last drawn, even if a
  // box has moved since.
  if (!erase) {
    UpdateExtent();
    Link();
    // The first area's tie list also holds ties to other areas, hence the test with Joins. One
    // branch in service between the two is enough for a solid line; with none it is dotted grey.
    AnyInService = false;
    if (model::PowerSystem* s = w->Case(); s && LinkRef > 0 && SecondIndex > 0)
      for (const model::TieRec& tie : s->Area(LinkRef).Ties)
        if (tie.Branch && tie.Branch->InService && Joins(*s, *tie.Branch, LinkRef, SecondIndex))
          AnyInService = true;
    if (!AnyInService) c.SetPen(display::TPen{TiePenWidth, 0x808080, display::TPenStyle::Dot});
  }
  Window->LineW(c, X1, Y1, X2, Y2);
  c.SetPen(display::TPen{1, display::ColorBlack, display::TPenStyle::Solid});
}

// The line is reported as a set of rectangles along its length, widened by half the pen and a
// margin, before it is painted.
void TInterAreaTieObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  if (!First || !Second || !Window) return;
  UpdateExtent();
  std::vector<display::TRect> rects;
  Window->StrokeRectsW(X1, Y1, X2, Y2, TiePenWidth / 2 + 2, rects);
  for (const display::TRect& r : rects) area.Add(r);
  Draw(c, false);
}

// ---------------------------------------------------------------------------------------------
// TInterAreaFlowObject

TInterAreaFlowObject::TInterAreaFlowObject(int kind, int fieldWidth, int decimals, int areaA,
                                           int areaB, Single x, Single y, int pokeMode,
                                           TOMAreaWin* window)
    : TAnalogObject(x, y, window, kind == 0 ? "MW (Actual)" : "MW (Sched)", pokeMode, areaA,
                    fieldWidth, decimals),
      SecondArea(areaB),
      FlowKind(kind),
      TextBackColor(window ? window->WindowColor : AreaDisplayColor) {}

TOMAreaWin* TInterAreaFlowObject::Area() const {
  return static_cast<TOMAreaWin*>(Window);
}

// Finds the tie line between the two areas, whichever of them it names first. Rebuild replaces the
// tie objects, so the pointer has to be looked up again and must not be kept across a rebuild.
bool TInterAreaFlowObject::Link() {
  Tie = nullptr;
  if (TOMAreaWin* w = Area())
    for (auto& obj : w->Objects)
      if (auto* t = dynamic_cast<TInterAreaTieObject*>(&obj))
        if ((t->Number == Number && t->SecondArea == SecondArea) ||
            (t->Number == SecondArea && t->SecondArea == Number))
          Tie = t;
  Text = FlowKind == 0 ? "MW (Actual)" : "MW (Sched)";
  return Tie != nullptr;
}

// The flow from the first area to the second in units of 100 MW, negative when it runs the other
// way; 0 when the case, the tie or an area is missing. Kind 0 sums the solved branch flows, any
// other kind the scheduled sales.
Single TInterAreaFlowObject::Flow() const {
  TOMAreaWin* w = Area();
  model::PowerSystem* s = w ? w->Case() : nullptr;
  if (!s || !Tie || !Tie->First || !Tie->Second) return 0;
  const int a = s->FindArea(Number), b = s->FindArea(SecondArea);
  if (a == 0 || b == 0) return 0;
  double flow = 0;
  if (FlowKind == 0) {
    // Out of area A at each tie's metered end: the tie list's sign turns a flow metered in the
    // other area into one seen from A.
    for (const model::TieRec& tie : s->Area(a).Ties) {
      if (!tie.Branch || !tie.Branch->InService || !Joins(*s, *tie.Branch, a, b)) continue;
      flow += tie.Sign * solution::BranchFlow(*s, *tie.Branch, tie.MeteredBus).P;
    }
  } else if (w->Context) {
    // Sales both ways are netted: the first area selling 1.0 and buying back 0.4 gives 0.6, shown
    // as 60 MW.
    for (const engine::TMWTransaction* t = w->Context->Transactions.Head(); t; t = t->Next) {
      if (t->Seller == a && t->Buyer == b) flow += t->Current;
      if (t->Seller == b && t->Buyer == a) flow -= t->Current;
    }
    // The script's sales already due are the schedule too, though only the next step puts them
    // in effect: a case opens with its day's sales (timed at midnight, or at the start) still
    // in its script, and the field reads the schedule from the moment it opens.
    const Extended now = w->Context->State.Time;
    if (engine::TScriptEventList* list = engine::FindScriptList(*s))
      for (const auto& e : *list) {
        if (e->Time > now) break;  // the list is in time order
        if (e->Object != engine::ObjTransaction ||
            (e->Field != engine::FldMWFirm && e->Field != engine::FldMWNonFirm))
          continue;
        const auto* t = dynamic_cast<const engine::TTransEvent*>(e.get());
        if (!t) continue;
        // The amount is reckoned from the event's own start, end and ramp time. In such an event
        // Index holds the buyer and Value1 the amount, just as CompleteTrade fills them in.
        const double mw = static_cast<double>(engine::AmountInEffect(
            e->Time, t->EndTime, e->Value1, now, w->Context->Settings.TransRampTime));
        if (t->Seller == a && e->Index == b) flow += mw;
        if (t->Seller == b && e->Index == a) flow -= mw;
      }
  }
  return static_cast<Single>(flow);
}

void TInterAreaFlowObject::Draw(TCanvas& c, bool erase) {
  TOMAreaWin* w = Area();
  if (!w) return;
  const display::TFont font = c.Font();
  c.SetBrushColor(TextBackColor);
  c.SetFontHeight(static_cast<int>(util::RoundToInt(1.25L * font.Height)));
  // The old arrow is wiped before the value and tie are renewed, in the same enlarged font,
  // because DrawArrow takes the arrow's size from the font.
  if (ArrowDrawn) DrawArrow(c, true);
  Link();
  // The sign must survive until DrawArrow has used it to choose the direction; after that the text
  // shows the plain amount. A flow of -0.35 gives an arrow toward the first area and the figure
  // 35.
  Value = Flow() * 100.0F;
  if (!erase) DrawArrow(c, false);
  Value = std::fabs(Value);
  TAnalogObject::Draw(c, erase);
  c.SetFont(font);
  c.SetFontBold(false);
}

void TInterAreaFlowObject::DrawLive(TCanvas& c, display::TLiveArea& area) {
  TOMAreaWin* w = Area();
  if (!w) return;
  // The text in the larger font, and the arrow's square (both directions, for its erasing):
  // half-length b about (X - a, Y - b), barbs as long again from the head.
  const display::TFont font = c.Font();
  c.SetFontHeight(static_cast<int>(util::RoundToInt(1.25L * font.Height)));
  // Set before TextRect so that the rectangle is measured with the figure about to be written.
  Value = std::fabs(Flow() * 100.0F);
  area.Add(TextRect(c));
  const Single half = c.Font().Height / 2.0F;
  const Single a = half * std::fabs(w->UnitsPerPixelX()), b = half * std::fabs(w->UnitsPerPixelY());
  const Single reachX = 2 * b * 1.01F, reachY = 2 * b * 1.01F;
  area.Add(w->ScreenRectW(X - a - reachX, Y - b - reachY, X - a + reachX, Y - b + reachY, 4));
  // Draw enlarges the font itself, so the original must be back first: a height of 13 becomes 16
  // here, and would become 20 if enlarged twice.
  c.SetFont(font);
  Draw(c, false);
}

// Draws the arrow half a text height to the left of and below the field's anchor, or wipes the one
// drawn last. Without a tie that has both its boxes there is no direction, and nothing is drawn.
void TInterAreaFlowObject::DrawArrow(TCanvas& c, bool erase) {
  TOMAreaWin* w = Area();
  if (!w || !Tie || !Tie->First || !Tie->Second) return;
  const TColor colour = erase ? w->WindowColor : Color;
  w->SetPen(c, 2, colour);
  const Single half = c.Font().Height / 2.0F;
  const Single a = half * std::fabs(w->UnitsPerPixelX()), b = half * std::fabs(w->UnitsPerPixelY());
  if (erase) {
    // Both directions are wiped about the remembered angle, which covers an arrow that has since
    // turned round.
    w->ArrowW(c, X - a, Y - b, b, LastArrowAngle, 0, true);
    w->ArrowW(c, X - a, Y - b, b, LastArrowAngle + std::numbers::pi_v<Single>, 0, true);
    ArrowDrawn = false;
  } else {
    // The tie may name the two areas in the opposite order, so the box with this field's first
    // area is found by number. The angle runs from that box to the other; a negative value turns
    // it by half a circle. With the boxes level and the second on the right, +35 points right and
    // -35 points left.
    const TAreaObject* from = Tie->First->Number == Number ? Tie->First : Tie->Second;
    const TAreaObject* to = from == Tie->First ? Tie->Second : Tie->First;
    Single phi = static_cast<Single>(util::ArcTan2(to->Y - from->Y, to->X - from->X));
    if (Value < 0) phi -= std::numbers::pi_v<Single>;
    w->ArrowW(c, X - a, Y - b, b, phi, 0, true);
    LastArrowAngle = phi;
    ArrowDrawn = true;
  }
  w->SetPen(c, 1, display::ColorBlack);
}

void TInterAreaFlowObject::DblClick(int, int) {
  Grabbed = false;
  TOMAreaWin* w = Area();
  // Only the scheduled flow has transactions behind it. The callback gets the areas' indices in
  // the case, not their numbers.
  if (FlowKind != 1 || !w || !w->OpenTransactions || !w->Case()) return;
  const int a = w->Case()->FindArea(Number), b = w->Case()->FindArea(SecondArea);
  if (a > 0 && b > 0) w->OpenTransactions(a, b);
}

void TInterAreaFlowObject::LeftDrag(TShiftState shift, int x, int y) {
  if (PokeMode != 2) return;
  TAnalogObject::LeftDrag(shift, x, y);
  if (TOMAreaWin* w = Area()) w->RepaintAll();
}

// ---------------------------------------------------------------------------------------------
// TOMAreaWin

TOMAreaWin::TOMAreaWin(display::TWindowHost& host, engine::TSimContext* context)
    : TNWin(host), Context(context) {
  // The font and layout values below are what the window has until Build takes them from a case;
  // the layering lets repaints during a run redraw the changing parts over the kept boxes.
  Layered = true;
  KeepFixedLayer = true;
  FontBold = true;
  FontFace = "Courier New";
  FontHeight = 13;
  WindowColor = AreaDisplayColor;
  WindowKey = "AREA_0";
}

// Asked for afresh at each use, since the context may get another case while this window stays
// open. Null when there is none.
model::PowerSystem* TOMAreaWin::Case() const {
  return Context ? Context->System.get() : nullptr;
}

// Searches by the area's number, not its index; null when the area has no box.
TAreaObject* TOMAreaWin::BoxOf(int areaNumber) const {
  for (auto& obj : Objects)
    if (auto* a = dynamic_cast<TAreaObject*>(&obj); a && a->Number == areaNumber) return a;
  return nullptr;
}

// Replaces everything in the window by what the layout describes. Ties are not part of the layout:
// Rebuild derives them from the case once the boxes stand.
void TOMAreaWin::Build(const model::TAreaDisplayDef& layout) {
  ClearObjects();
  LayoutMode = layout.LayoutMode;
  FontFace = layout.FontName;
  FontHeight = static_cast<std::int16_t>(layout.FontHeight);
  for (const model::TAreaBoxDef& box : layout.Areas)
    Add<TAreaObject>(box.Number, box.X, box.Y, LayoutMode, this);
  for (const model::TAreaFlowDef& f : layout.Flows)
    Add<TInterAreaFlowObject>(f.Kind, f.FieldWidth, f.Decimals, f.AreaA, f.AreaB, f.X, f.Y,
                              LayoutMode, this);
  Rebuild();
}

// Brings the objects into line with the present case while boxes that still have an area keep
// their places. The order matters: pointers to ties are dropped, old objects go, missing boxes are
// added, and the ties come last because their constructor looks the boxes up.
void TOMAreaWin::Rebuild() {
  model::PowerSystem* s = Case();
  // The object being dragged may be among those removed below.
  Captured = nullptr;
  // Boxes of areas the case lacks go, and every tie line: they are made anew below.
  std::vector<display::TScreenObject*> doomed;
  // Collected first and removed afterwards, so the list is not changed while it is being walked.
  for (auto& obj : Objects) {
    if (dynamic_cast<TInterAreaTieObject*>(&obj)) doomed.push_back(&obj);
    if (auto* a = dynamic_cast<TAreaObject*>(&obj); a && (!s || s->FindArea(a->Number) == 0))
      doomed.push_back(&obj);
  }
  for (auto& obj : Objects)
    if (auto* f = dynamic_cast<TInterAreaFlowObject*>(&obj)) f->Tie = nullptr;
  for (display::TScreenObject* obj : doomed) RemoveObject(obj, nullptr);
  if (!s) return;

  // A box the layout forgot goes somewhere in the middle of the view.
  std::mt19937 random(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Gives positions from 10 to 89 in both directions.
  std::uniform_int_distribution<int> spot(0, 79);
  for (int a = 1; a <= s->AreaCount(); ++a)
    if (!BoxOf(s->Area(a).Number))
      Add<TAreaObject>(s->Area(a).Number, static_cast<Single>(10 + spot(random)),
                       static_cast<Single>(10 + spot(random)), LayoutMode, this);

  // Taking j above i visits each pair once: three areas give 1-2, 1-3 and 2-3. However many
  // branches join a pair, it gets a single line.
  for (int i = 1; i <= s->AreaCount(); ++i)
    for (int j = i + 1; j <= s->AreaCount(); ++j) {
      bool joined = false;
      for (const model::TieRec& tie : s->Area(i).Ties)
        if (tie.Branch && Joins(*s, *tie.Branch, i, j)) joined = true;
      if (joined) Add<TInterAreaTieObject>(s->Area(i).Number, s->Area(j).Number, LayoutMode, this);
    }
  LinkAll();
}

void TOMAreaWin::UpdateDisplay(Single) {
  // From layout mode 10 up the objects are left as they stand, and just the repaint is done.
  if (LayoutMode < 10) Rebuild();
  RepaintLayered();
}

// Takes the area as seller. An area cannot trade with itself, so choosing the buyer's own line
// turns it into the seller. BuyerFirst is reset last because CompleteTrade still needs it for the
// price: buyer 2 then seller 3 reaches it with BuyerFirst true.
void TOMAreaWin::ChooseSeller(int areaIndex) {
  SelectedSeller = static_cast<std::int16_t>(areaIndex);
  if (SelectedBuyer == areaIndex) SelectedBuyer = 0;
  if (SelectedBuyer != 0) CompleteTrade();
  if (SelectedBuyer == 0) BuyerFirst = false;
}

// The mirror of ChooseSeller. If a seller is already waiting, BuyerFirst is still false from that
// choice, and the trade is completed at once.
void TOMAreaWin::ChooseBuyer(int areaIndex) {
  SelectedBuyer = static_cast<std::int16_t>(areaIndex);
  if (SelectedSeller == areaIndex) SelectedSeller = 0;
  if (SelectedSeller == 0)
    BuyerFirst = true;
  else
    CompleteTrade();
}

void TOMAreaWin::ClearChoice() {
  SelectedBuyer = SelectedSeller = 0;
}

// Turns the chosen pair into a transaction event. The choice is copied and cleared at the start,
// so every way out, a cancelled dialog included, leaves no half-made trade behind.
void TOMAreaWin::CompleteTrade() {
  model::PowerSystem* s = Case();
  const int buyer = SelectedBuyer, seller = SelectedSeller;
  ClearChoice();
  if (!s || !Context || !AskTrade || buyer < 1 || seller < 1 || buyer > s->AreaCount() ||
      seller > s->AreaCount())
    return;
  const Extended now = Context->State.Time;
  const Single block = Context->Settings.PowerBlock;
  const TAreaObject* b = BoxOf(s->Area(buyer).Number);
  const TAreaObject* sl = BoxOf(s->Area(seller).Number);
  // Uses the rounded prices each box stored when it was last drawn; -100 stands for a box that is
  // missing and counts as no price.
  const Single price =
      ProposedPrice(b ? b->Prices.Buy : -100, sl ? sl->Prices.Sell : -100, BuyerFirst);

  TTransactionFields form;
  form.Buyer = s->Area(buyer).Name;
  form.Seller = s->Area(seller).Name;
  form.StartTime = util::FormatTime(now, 0, true, false, false);
  form.EndTime = util::FormatTime(Context->Settings.EndTime, 0, true, false, false);
  form.Amount = util::FormatReal(100.0L * block, 3, 0);
  form.Price = util::FormatReal(price / 100.0L, 7, 2);
  if (!AskTrade(form)) return;

  // The dialog was modal, but a script or a restart may have moved things on meanwhile.
  s = Case();
  // The indices were checked against the case as it was before the dialog, so they are checked
  // again against the one there now.
  if (!s || buyer > s->AreaCount() || seller > s->AreaCount()) return;
  TMessageSink& sink = Context->Messages();
  // Control may also have changed while the dialog was open, and the sale needs both areas on
  // economic dispatch.
  for (int a : {buyer, seller})
    if (s->Area(a).ControlStatus != 2) {
      sink.ShowInfo("No transaction scheduled: area " + util::TrimTo(s->Area(a).Name, 0) +
                    " is no longer on economic dispatch control");
      return;
    }
  const Extended present = Context->State.Time;
  // Both start out as the present time, and a time entered that has already passed is moved up to
  // it, so no sale begins in the past.
  Extended start = present, end = present;
  util::ParseTime(form.StartTime, start);
  util::ParseTime(form.EndTime, end);
  if (start < present) start = present;
  if (end < present) end = present;
  Single v = 0;
  // Text that is not a number leaves the amount and price at the values offered, whereas a number
  // out of range ends the trade with a message.
  Single amount = block, paid = price;
  if (util::StrToReal(form.Amount, v)) {
    // Written as a negated comparison so that a NaN is refused as well. 250 MW is stored as 2.5.
    if (!(v > 0) || !std::isfinite(v / 100)) {
      sink.ShowBox(
          "\"Transaction Amount (MW)\": " + util::TrimTo(form.Amount, 0) + " is not an amount",
          "Transactions Options");
      return;
    }
    amount = v / 100;
  }
  if (util::StrToReal(form.Price, v)) {
    // Zero is allowed, a sale for nothing. The product is tested because a large but finite price
    // can exceed a Single once multiplied; 19.50 is stored as 1950.
    if (v < 0 || !std::isfinite(v * 100)) {
      sink.ShowBox(
          "\"Transaction Price ($/MWH)\": " + util::TrimTo(form.Price, 0) + " is not a price",
          "Transactions Options");
      return;
    }
    paid = v * 100;
  }
  // Index is the buyer, Value1 the amount in units of 100 MW and Value2 the price in hundredths.
  // TInterAreaFlowObject::Flow reads the parties and the amount back from the same fields.
  auto e = std::make_unique<engine::TTransEvent>(engine::ObjTransaction, engine::FldMWFirm, start);
  e->Index = buyer;
  e->Seller = seller;
  e->EndTime = end;
  e->Value1 = amount;
  e->Value2 = paid;
  engine::QueueUserEvent(std::move(e), *Context);
}

// ---------------------------------------------------------------------------------------------
// The form

namespace {

// A child of the workspace like every other window: a window of its own would have no caption
// where the window system draws none (nothing to move or close it by), and kept above the
// workspace it would hide the oneline even while the oneline is the active window.
class TOMAreaForm : public TMdiDrawingChild {
 public:
  explicit TOMAreaForm(TDesktop& desktop) : TMdiDrawingChild(desktop) {
    Sub->setWindowTitle(AreaDisplayCaption);
    setObjectName("AREA_0");
    Win = &Install<TOMAreaWin>(&desktop.Context());
    Win->Listener = &desktop.WindowListener();
    // The fields are written back only when the dialog is accepted; on false CompleteTrade drops
    // the trade.
    Win->AskTrade = [this](TTransactionFields& f) {
      TPowerTransOptions dialog(this);
      dialog.SetFields(f);
      // A trade not yet made has nothing to end.
      dialog.EndTransaction->hide();
      TDesktop::TModalScope scope(Desktop);
      if (dialog.exec() != QDialog::Accepted) return false;
      f = dialog.Fields();
      return true;
    };
    Win->OpenAreaInformation = [this](int areaNumber) {
      // A window command, so the opening is recorded and plays back.
      auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen,
                                                    Desktop.Context().State.Time);
      e->Kind = "AREAINFO";
      e->Identifier = std::to_string(areaNumber);
      e->KeepPlacement = true;
      engine::ExecuteNow(std::move(e), Desktop.Context(), false);
    };
    Win->OpenTransactions = [this](int a, int b) { OpenTransactionsList(Desktop, a, b); };
    // Activated in the workspace: a drag half made elsewhere is forgotten.
    QObject::connect(Sub, &QMdiSubWindow::aboutToActivate, this, [this] {
      // The case may have moved on while the window lay behind others, so its objects are brought
      // up to date before it is shown active.
      if (Win->LayoutMode < 10) Win->UpdateDisplay(0);
      Win->Captured = nullptr;
    });
    if (desktop.Context().System && desktop.Context().System->AreaDisplay)
      Win->Build(*desktop.Context().System->AreaDisplay);
  }

  TOMAreaWin& Window() { return *Win; }

  // --- TChildWindow ---
  void Refresh(bool) override {
    // A window nobody can see is skipped, which saves the trial dispatches that drawing each box
    // costs.
    if (isVisible() && Sub && !Sub->isMinimized()) Win->UpdateDisplay(static_cast<Single>(Desktop.Context().State.Time));
  }
  void CaseRestarted() override {
    // The chosen areas are indices into the case that was replaced, so they must go before
    // anything is drawn from the new one.
    Win->ClearChoice();
    // The case read again brings its layout block again: the boxes go back where it puts them.
    if (model::PowerSystem* s = Desktop.Context().System.get(); s && s->AreaDisplay)
      Win->Build(*s->AreaDisplay);
    else
      Win->Rebuild();
    Win->RepaintAll();
  }
  void PaintGrey(bool grey) override {
    Win->WindowColor = grey ? 0x646464 : AreaDisplayColor;
    Win->RepaintAll();
  }

  // --- TSimWindow ---
  std::string Kind() const override { return "AREA"; }
  std::string Identifier() const override { return "0"; }
  void BringToFront() override {
    if (!Sub) return;
    TProgrammaticChange own(*this);
    // Shown and restored first, so that the window is visible by the time it is made the active
    // one.
    if (Sub->isHidden()) Sub->show();
    if (Sub->isMinimized()) Sub->showNormal();
    Desktop.Workspace().setActiveSubWindow(Sub);
    Sub->raise();
  }
  void ShowAgain(const engine::TWindowPlacement& p) override {
    Place(p);
    BringToFront();
    Win->Rebuild();
    Win->RepaintAll();
  }
  void Close() override {
    if (!Sub) return;
    TProgrammaticChange own(*this);
    Sub->close();
  }
  void MoveTo(Single x, Single y) override {
    TProgrammaticChange change(*this);
    Win->SetLeftPct(x);
    Win->SetTopPct(y);
  }
  void ResizeTo(Single w, Single h) override {
    TProgrammaticChange change(*this);
    Win->SetWidthPct(w);
    Win->SetHeightPct(h);
  }
  // There are no axes here to scale.
  bool SetAxisScale(engine::TAxis, Single, Single, int) override { return false; }
  void Place(const engine::TWindowPlacement& p) {
    // A size of zero or less means no placement was given, and the window stays where it is.
    if (p.Width <= 0 || p.Height <= 0) return;
    TProgrammaticChange change(*this);
    Win->SetPlacement(p.Width, p.Height, p.X, p.Y);
  }

 private:
  TOMAreaWin* Win;
};

}  // namespace

// Teaches the desktop how to open this window. The handler keeps a pointer to the desktop and
// refuses when the case has no area layout. It hands the final place back through placement, after
// the window has been fitted into the workspace.
void RegisterAreaDisplay(TDesktop& desktop) {
  TDesktop* d = &desktop;
  desktop.RegisterWindowKind(
      "AREA", [d](const std::string&, engine::TWindowPlacement& placement, bool keepPlacement) {
        engine::TSimContext& c = d->Context();
        if (!c.System || !c.System->AreaDisplay) return engine::TOpenResult::NotAvailable;
        auto* form = new TOMAreaForm(*d);
        if (!keepPlacement) form->Place(placement);
        form->SubWindow()->show();
        {
          // Wholly inside the workspace, caption and all; at its stored size, where it covers
          // the fewest windows (the top right when that is free).
          const QSize room = d->Workspace().viewport()->size();
          QMdiSubWindow* sub = form->SubWindow();
          platform::TDrawingWidget::TProgrammaticChange own(*form);
          // Each dimension is limited by itself: a window of 900 x 500 in a room of 800 x 600
          // becomes 800 x 500.
          sub->resize(sub->size().boundedTo(room));
          const QSize size = sub->size();
          // With no stored place to honour, the top right corner is preferred: a window 400 wide
          // in a room of 1000 starts at x = 600. A stored place is passed with an empty list of
          // occupied places, so other windows do not push it aside.
          const QPoint preferred = keepPlacement ? QPoint(room.width() - size.width(), 0) : sub->pos();
          sub->move(FreePlace(QRect(QPoint(0, 0), room), size,
                              keepPlacement ? OccupiedPlaces(*d, form) : std::vector<QRect>{},
                              preferred));
        }
        form->Window().Rebuild();
        form->Window().RepaintAll();
        placement = form->Placement();
        d->AddChild(*form, engine::WindowName("AREA", "0"));
        return engine::TOpenResult::Opened;
      });
}

// Opens the window by way of a window event, as the area information window is opened, instead of
// creating the form directly. Does nothing without a case.
void OpenAreaDisplay(TDesktop& desktop) {
  engine::TSimContext& c = desktop.Context();
  if (!c.System) return;
  auto e = std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, c.State.Time);
  e->Kind = "AREA";
  e->Identifier = "0";
  e->KeepPlacement = true;
  engine::ExecuteNow(std::move(e), c, false);
}

}  // namespace ohmora::windows
