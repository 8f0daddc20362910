#include "oneline/display_builder.h"

#include <algorithm>

#include "display/lines.h"
#include "display/recording.h"
#include "oneline/branches.h"
#include "oneline/fields.h"
#include "oneline/symbols.h"

namespace ohmora::oneline {

namespace {

Single Or(Single v, Single fallback) { return v > 0 ? v : fallback; }
int Or(int v, int fallback) { return v > 0 ? v : fallback; }

}  // namespace

void BuildObjects(const TLayout& layout, TPwrflowOneline& w) {
  const TLayoutDisplay& d = layout.Display;
  const TLayoutDefaults& f = layout.Defaults;
  w.BackRed = static_cast<std::uint8_t>(d.BackRed);
  w.BackGreen = static_cast<std::uint8_t>(d.BackGreen);
  w.BackBlue = static_cast<std::uint8_t>(d.BackBlue);
  w.WindowColor = display::RGBColor(d.BackRed, d.BackGreen, d.BackBlue);
  w.FontBold = d.Bold;
  w.ScaleFonts = d.ScaleFonts;
  w.SnapToGrid = d.SnapToGrid;
  w.GridX = static_cast<std::int16_t>(d.GridX);
  w.GridY = static_cast<std::int16_t>(d.GridY);
  w.AddObject(std::make_unique<TOneLineDisplayInfo>(&w));

  for (const TLayoutItem& it : layout.Items) {
    const TLayoutPoint p = it.Points.empty() ? TLayoutPoint{} : it.Points.front();
    switch (it.Kind) {
      case TLayoutKind::Bus:
        w.Add<TBusObject>(p.X, p.Y, &w, it.Bus, Or(it.Size, f.BusSize), Or(it.LineWidth, f.BusWidth),
                          it.Orientation);
        break;
      case TLayoutKind::Gen:
        w.Add<TGenObject>(p.X, p.Y, &w, it.Bus, Or(it.Size, f.GenSize),
                          Or(it.LineWidth, f.SymbolWidth), it.Orientation);
        break;
      case TLayoutKind::Load:
        w.Add<TLoadObject>(p.X, p.Y, &w, it.Bus, Or(it.Size, f.LoadSize),
                           Or(it.LineWidth, f.SymbolWidth), it.Orientation);
        break;
      case TLayoutKind::Cap:
        w.Add<TCapObject>(p.X, p.Y, &w, it.Bus, Or(it.Size, f.CapSize),
                          Or(it.LineWidth, f.SymbolWidth), it.Orientation);
        break;
      case TLayoutKind::Line: {
        auto& line = w.Add<TMultiLineObject>(p.X, p.Y, &w, it.FromBus, it.ToBus, it.Circuit,
                                             Or(it.LineWidth, f.LineWidth));
        for (std::size_t k = 1; k < it.Points.size(); ++k) line.AddPoint(it.Points[k].X, it.Points[k].Y);
        for (Single at : it.BreakersAt) {
          const TLayoutPoint b = PointAlongPath(it.Points, at);
          w.Add<TCBObject>(b.X, b.Y, &w, it.FromBus, it.ToBus, it.Circuit, f.BreakerSize);
        }
        if (it.PieAt >= 0) {
          const TLayoutPoint c = PointAlongPath(it.Points, it.PieAt);
          w.Add<TLinePieChartObject>(c.X, c.Y, &w, it.FromBus, it.ToBus, it.Circuit, f.PieSize, 0);
        }
        break;
      }
      case TLayoutKind::Transformer:
        w.Add<TTransformerObject>(p.X, p.Y, &w, it.FromBus, it.ToBus, it.Circuit,
                                  Or(it.Size, f.TransformerSize), Or(it.LineWidth, f.LineWidth),
                                  it.Orientation);
        break;
      case TLayoutKind::Breaker:
        w.Add<TCBObject>(p.X, p.Y, &w, it.FromBus, it.ToBus, it.Circuit, Or(it.Size, f.BreakerSize));
        break;
      case TLayoutKind::Pie:
        w.Add<TLinePieChartObject>(p.X, p.Y, &w, it.FromBus, it.ToBus, it.Circuit,
                                   Or(it.Size, f.PieSize), it.ValueKind);
        break;
      case TLayoutKind::BusField:
        w.Add<TBusAnaObject>(p.X, p.Y, &w, it.HasUnit ? it.Unit : DefaultUnit(it.Kind, it.ValueKind),
                             it.Bus, Or(it.FieldWidth, DefaultFieldWidth(it.Kind, it.ValueKind)),
                             it.Decimals >= 0 ? it.Decimals : DefaultDecimals(it.Kind, it.ValueKind),
                             it.ValueKind, it.Step >= 0 ? it.Step : DefaultStep(it.ValueKind));
        break;
      case TLayoutKind::LineField:
        w.Add<TLineAnaObject>(p.X, p.Y, &w, it.HasUnit ? it.Unit : DefaultUnit(it.Kind, it.ValueKind),
                              it.FromBus, it.ToBus, it.Circuit,
                              Or(it.FieldWidth, DefaultFieldWidth(it.Kind, it.ValueKind)),
                              it.Decimals >= 0 ? it.Decimals : DefaultDecimals(it.Kind, it.ValueKind),
                              it.ValueKind);
        break;
      case TLayoutKind::TransformerField:
        w.Add<TTransAnaObject>(p.X, p.Y, &w, it.HasUnit ? it.Unit : DefaultUnit(it.Kind, it.ValueKind),
                               it.FromBus, it.ToBus, it.Circuit,
                               Or(it.FieldWidth, DefaultFieldWidth(it.Kind, it.ValueKind)),
                               it.Decimals >= 0 ? it.Decimals : DefaultDecimals(it.Kind, it.ValueKind),
                               it.ValueKind);
        break;
      case TLayoutKind::Text: {
        auto& t = w.Add<display::TTextObject>(p.X, p.Y, &w, it.Text, 0, 0);
        t.Color = it.Color;
        break;
      }
      case TLayoutKind::Polyline: {
        auto& line = w.Add<display::TDeluxeLine>(&w, it.Color, Or(it.LineWidth, 1), 0, 0,
                                                 static_cast<display::TPenStyle>(it.ValueKind));
        for (const TLayoutPoint& q : it.Points) line.AddPoint(nullptr, q.X, q.Y, false);
        break;
      }
      case TLayoutKind::Link: {
        auto& l = w.Add<TOnelinePokeObject>(p.X, p.Y, &w, it.Text, it.FileName, it.Box, 0);
        l.Color = it.Color;
        break;
      }
    }
  }
}

std::vector<std::uint8_t> BuildDisplayBytes(const TLayout& layout, int width, int height) {
  width = std::clamp(width, 100, 20000);
  height = std::clamp(height, 100, 20000);
  // A window filling a screen of the target size: the stored boxes are those of that window.
  display::TRecordingHost host(width, height);
  TPwrflowOneline window(host, nullptr);
  host.Attach(&window);
  window.SetPlacement(100, 100, 0, 0);
  window.RecalcTransform();
  BuildObjects(layout, window);
  // The settings record keeps the font of the layout for the window and screen it names.
  window.FontHeight = static_cast<std::int16_t>(layout.Display.FontHeight);
  window.WidthPct = static_cast<Single>(layout.Display.WidthPct);
  window.HeightPct = static_cast<Single>(layout.Display.HeightPct);
  host.ScreenH = layout.Display.ScreenHeight;
  display::TByteWriter out;
  window.StoreAll(out);
  return out.Bytes();
}

void WriteDisplayFile(const TLayout& layout, const std::string& path, int width, int height) {
  display::TByteWriter out;
  for (std::uint8_t b : BuildDisplayBytes(layout, width, height)) out.WriteU8(b);
  out.SaveToFile(path);
}

}  // namespace ohmora::oneline
