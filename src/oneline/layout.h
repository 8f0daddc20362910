#pragma once
// A oneline display described as readable text: where each bus bar lies, which symbols, branches
// and value fields are drawn around it. `ohmora-omd build` turns such a layout into a ".omd"
// display file; `ohmora-omd auto` produces one from a case. The format is documented in
// tools/omd/README.md; in short, one statement per line:
//
//   display font=13 bold=yes background=255,255,0
//   bus 1 10,80 size=12
//   gen 1 @1:3 up
//   line 1 2 1 @1:9 @2:2 breakers=0.12,0.88 pie=0.5
//   field bus 1 voltage @1+0,-2
//
// World coordinates are those of the oneline window: 0..100 across and 0..100 up (y grows
// upward). A position is either "X,Y" or "@BUS[:D][+DX,DY]": the point D units along bus BUS's
// bar from its start (its middle when D is left out), optionally shifted by (DX, DY).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/types.h"

namespace ohmora::oneline {

struct TLayoutPoint {
  Single X = 0;
  Single Y = 0;
};

enum class TLayoutKind {
  Bus,
  Gen,
  Load,
  Cap,
  Line,
  Transformer,
  Breaker,
  Pie,
  BusField,
  LineField,
  TransformerField,
  Text,
  Link,
  Polyline,  // a plain drawing line (area borders, frames); no power symbol
};

// Symbol directions of generators, loads and capacitors (the stored orientation codes).
constexpr int DirRight = 1, DirUp = 2, DirLeft = 3, DirDown = 4;
// Bus bar and transformer orientations.
constexpr int BusHorizontal = 0, BusVertical = 1;
constexpr int TransformerVertical = 0, TransformerHorizontal = 1;

// Bus value field kinds, line field kinds and transformer field kinds as stored.
enum TBusFieldKind : int {
  FieldVoltage = 0,
  FieldLoadMW = 1,
  FieldLoadMvar = 2,
  FieldCapMvar = 3,
  FieldGenMW = 4,
  FieldGenMvar = 5,
  FieldGenScheduledMW = 6,
};

struct TLayoutItem {
  TLayoutKind Kind = TLayoutKind::Bus;
  int SourceLine = 0;  // line of the layout text it came from; 0 when generated

  std::int32_t Bus = 0;  // bus number: bus, generator, load, capacitor, bus field
  std::int32_t FromBus = 0, ToBus = 0, Circuit = 1;  // branch key

  // The position; a line's polyline has two or more points.
  std::vector<TLayoutPoint> Points;

  int Orientation = 0;  // bus: 0/1; gen, load, cap: 1..4; transformer: 0/1
  Single Size = 0;      // 0 takes the layout's default for the kind
  int LineWidth = 0;    // 0 takes the layout's default for the kind

  // Value fields (and a pie chart's style in ValueKind).
  int ValueKind = 0;
  int FieldWidth = 0;  // 0: the default for the kind of field
  int Decimals = -1;   // -1: the default
  Single Step = -1;    // -1: the default (per unit per press)
  bool HasUnit = false;
  std::string Unit;

  // Text, display links and plain lines (PenStyle in ValueKind: 0 solid .. 4 dash-dot-dot).
  std::string Text;
  std::string FileName;
  bool Box = false;
  TColor Color = 0;

  // A line's breakers and pie chart, as fractions of its path length.
  std::vector<Single> BreakersAt;
  Single PieAt = -1;  // below 0: none
};

struct TLayoutDisplay {
  int FontHeight = 13;
  bool Bold = true;
  int BackRed = 255, BackGreen = 255, BackBlue = 0;
  bool ScaleFonts = true;
  bool SnapToGrid = false;
  int GridX = 100, GridY = 100;
  int WidthPct = 100, HeightPct = 100;
  int ScreenHeight = 1000;  // the screen height the font height was chosen for
};

// Sizes and pens used when a statement gives none.
struct TLayoutDefaults {
  Single BusSize = 10;
  Single GenSize = 6;
  Single LoadSize = 5;
  Single CapSize = 5;
  Single TransformerSize = 6;
  Single BreakerSize = 1.6F;
  Single PieSize = 6;
  int BusWidth = 4;
  int SymbolWidth = 2;
  int LineWidth = 2;
};

struct TLayout {
  TLayoutDisplay Display;
  TLayoutDefaults Defaults;
  std::vector<TLayoutItem> Items;
};

// Reads a layout; throws TFileError naming the file, line, field and offending text.
TLayout ParseLayout(std::string_view text, const std::string& fileName);
TLayout ReadLayoutFile(const std::string& path);

// Writes a layout that ParseLayout reads back to the same items (positions absolute).
std::string WriteLayout(const TLayout& layout);

// The end points and middle of a bus bar as drawn: a horizontal bar runs L to the right of its
// point, a vertical one 1.5 L downward.
Single BusBarLength(int orientation, Single size);
TLayoutPoint PointOnBusBar(TLayoutPoint start, int orientation, Single size, Single along);

// The point at a fraction of a polyline's length, and the direction of the segment it lies on.
TLayoutPoint PointAlongPath(const std::vector<TLayoutPoint>& path, Single fraction,
                            TLayoutPoint* direction = nullptr);

// Defaults of value fields by kind.
int DefaultFieldWidth(TLayoutKind kind, int valueKind);
int DefaultDecimals(TLayoutKind kind, int valueKind);
Single DefaultStep(int busFieldKind);
std::string DefaultUnit(TLayoutKind kind, int valueKind);

}  // namespace ohmora::oneline
