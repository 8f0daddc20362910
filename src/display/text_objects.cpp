#include "display/text_objects.h"

#include "display/numerics.h"
#include "display/window.h"
#include "util/format.h"

namespace ohmora::display {

namespace {

std::string Cut(std::string s) {
  if (s.size() > MaxShortString) s.resize(MaxShortString);
  return s;
}

}  // namespace

TTextObject::TTextObject(Single x, Single y, TNWin* window, std::string text, int pokeMode,
                         std::int32_t number)
    : TPokeObject(x, y, window, pokeMode, number), Text(Cut(std::move(text))) {}

TTextObject::TTextObject(TByteReader& in, TNWin* window)
    : TPokeObject(in, window), Text(in.ReadShortString("Text")) {}

void TTextObject::Store(TByteWriter& out) {
  TPokeObject::Store(out);
  out.WriteShortString(Text);
}

std::string TTextObject::GetText() {
  return Text;
}

void TTextObject::Draw(TCanvas& canvas, bool erase) {
  if (!Window) return;
  const std::string s = GetText();
  // The weight is set before measuring, so the box is that of the text as it is drawn and an
  // erase covers all of it.
  canvas.SetFontBold(Window->FontBold);
  const TSize size = canvas.MeasureText(s);
  Extent.X1 = X;
  Extent.Y2 = Y;
  Extent.X2 = X + Window->UnitsPerPixelX() * static_cast<Single>(size.Width);
  Extent.Y1 = Y - Window->UnitsPerPixelY() * static_cast<Single>(size.Height);
  UpdateExtent();
  canvas.SetFontColor(erase ? Window->WindowColor : Color);
  canvas.TextOut(Window->WorldToScreenX(X), Window->WorldToScreenY(Y), s);
}

TRect TTextObject::TextRect(TCanvas& canvas) {
  if (!Window) return {};
  canvas.SetFontBold(Window->FontBold);
  const TSize size = canvas.MeasureText(GetText());
  const int x = Window->WorldToScreenX(X), y = Window->WorldToScreenY(Y);
  int dx = 0;
  if (canvas.TextAlign().Horizontal == THAlign::Center) dx = -size.Width / 2;
  if (canvas.TextAlign().Horizontal == THAlign::Right) dx = -size.Width;
  // From the base line or the bottom the text may reach a whole height up and down.
  const int up = canvas.TextAlign().Vertical == TVAlign::Top ? 0 : size.Height;
  return TRect{x + dx, y - up, x + dx + size.Width, y + size.Height}.Inflated(3, 3);
}

bool TTextObject::FixedBounds(TCanvas& canvas, std::vector<TRect>& out) {
  // Turned text covers what its box does not.
  if (!Window || canvas.Font().Escapement != 0) return false;
  out.push_back(TextRect(canvas));
  return true;
}

bool TTextObject::Edit() {
  if (!Window) return false;
  std::string value = Text;
  if (!Window->Host().InputQuery("Text Object Dialog", "Enter the Text", value)) return false;
  Text = Cut(std::move(value));
  Window->FixedLayerChanged();
  Window->Host().Invalidate();
  return true;
}

TAnalogObject::TAnalogObject(Single x, Single y, TNWin* window, std::string unitText, int pokeMode,
                             std::int32_t number, int fieldWidth, int decimals)
    : TTextObject(x, y, window, std::move(unitText), pokeMode, number),
      FieldWidth(static_cast<std::int16_t>(fieldWidth)),
      Decimals(static_cast<std::int16_t>(decimals)) {}

TAnalogObject::TAnalogObject(TByteReader& in, TNWin* window)
    : TTextObject(in, window),
      FieldWidth(in.ReadI16("FieldWidth")),
      Decimals(in.ReadI16("Decimals")) {}

void TAnalogObject::Store(TByteWriter& out) {
  TTextObject::Store(out);
  out.WriteI16(FieldWidth);
  out.WriteI16(Decimals);
}

bool TAnalogObject::Refresh(TCanvas& canvas) {
  Draw(canvas, false);
  return true;
}

std::string TAnalogObject::GetText() {
  return util::FormatReal(Value, FieldWidth, Decimals) + " " + Text;
}

void TAnalogObject::Increment(Single& v, Single d) {
  v += d;
}

}  // namespace ohmora::display
