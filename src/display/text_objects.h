#pragma once
// Free text and numeric value fields. A text object's point is the top-left corner of its text;
// its box follows the text at every draw. A value field prints a number with a field width and
// decimals followed by a blank and its unit (the object's Text); subclasses set Value from the
// model before drawing.

#include <cstdint>
#include <string>

#include "display/screen_object.h"

namespace ohmora::display {

class TTextObject : public TPokeObject {
 public:
  TTextObject(Single x, Single y, TNWin* window, std::string text, int pokeMode,
              std::int32_t number);
  TTextObject(TByteReader& in, TNWin* window);

  // The poke object record, then Text as a length byte and 255 character bytes; 296 bytes.
  void Store(TByteWriter& out) override;
  void Draw(TCanvas& canvas, bool erase) override;
  // Asks for a new text; false when the user cancelled (the text then stays).
  bool Edit() override;
  virtual std::string GetText();
  // The pixels the text covers drawn now, in the weight Draw gives it, with the few pixels a
  // glyph may reach beyond its box.
  TRect TextRect(TCanvas& canvas);
  bool FixedBounds(TCanvas& canvas, std::vector<TRect>& out) override;

  std::string Text;  // at most 255 characters
};

class TAnalogObject : public TTextObject {
 public:
  TAnalogObject(Single x, Single y, TNWin* window, std::string unitText, int pokeMode,
                std::int32_t number, int fieldWidth, int decimals);
  TAnalogObject(TByteReader& in, TNWin* window);

  // The text object record, then FieldWidth (2) and Decimals (2); 300 bytes.
  void Store(TByteWriter& out) override;
  bool Refresh(TCanvas& canvas) override;
  // The number right-aligned in FieldWidth characters with Decimals decimals, a blank, the unit.
  std::string GetText() override;
  virtual void Increment(Single& v, Single d);

  Single Value = 0;  // not stored
  std::int16_t FieldWidth;
  std::int16_t Decimals;
};

}  // namespace ohmora::display
