#pragma once
// A data file compiled into the program (see cmake/EmbedText.cmake): its name without the
// extension, and its whole text.

namespace ohmora {

struct TEmbeddedText {
  const char* Name;
  const char* Text;
};

}  // namespace ohmora
