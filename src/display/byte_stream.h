#pragma once
// Little-endian byte streams for the display files: typed records of 16-bit codes, integers,
// IEEE 4-byte reals and 256-byte short strings. The reader checks every read against what the
// file holds, so a truncated or corrupt file gives an error that names the file, the field and
// the byte offset instead of reading past the end or allocating for a count that cannot be there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/errors.h"
#include "util/types.h"

namespace ohmora::display {

// A display file that cannot be read. Offset is the byte position in the file where the fault
// was found (the start of the field that did not fit, or of the unknown type code).
class TDisplayFileError : public TFileError {
 public:
  TDisplayFileError(const std::string& message, const std::string& file, std::size_t offset,
                    const std::string& field = {});
  std::size_t Offset;
};

class TByteReader {
 public:
  // Reads from a copy of the bytes; fileName only labels the errors.
  TByteReader(std::vector<std::uint8_t> bytes, std::string fileName);

  const std::string& FileName() const { return Name; }
  std::size_t Offset() const { return Pos; }
  std::size_t Size() const { return Data.size(); }
  std::size_t Remaining() const { return Data.size() - Pos; }
  bool AtEnd() const { return Pos >= Data.size(); }

  // Each read throws TDisplayFileError when fewer bytes remain than the field needs; `field`
  // names it in the message.
  std::uint8_t ReadU8(const char* field);
  bool ReadBool(const char* field) { return ReadU8(field) != 0; }
  std::int16_t ReadI16(const char* field);
  std::uint16_t ReadU16(const char* field);
  std::int32_t ReadI32(const char* field);
  std::uint32_t ReadU32(const char* field);
  Single ReadSingle(const char* field);
  // A length byte and 255 character bytes, of which the first `length` count.
  std::string ReadShortString(const char* field);
  void Skip(std::size_t n, const char* field);
  // Throws unless `count` items of `itemSize` bytes can still follow: a count read from the file
  // is checked before anything is allocated for it.
  void RequireItems(std::size_t count, std::size_t itemSize, const char* field) const;

  [[noreturn]] void Fail(const std::string& message, std::size_t offset,
                         const char* field = nullptr) const;

  // The whole file; throws TDisplayFileError when it cannot be opened or exceeds maxBytes.
  static TByteReader FromFile(const std::string& fileName, std::size_t maxBytes = MaxFileBytes);
  // Larger than any display a drawing editor produces by three orders of magnitude.
  static constexpr std::size_t MaxFileBytes = 64u << 20;

 private:
  const std::uint8_t* Take(std::size_t n, const char* field);
  std::vector<std::uint8_t> Data;
  std::string Name;
  std::size_t Pos = 0;
};

class TByteWriter {
 public:
  void WriteU8(std::uint8_t v) { Data.push_back(v); }
  void WriteBool(bool v) { WriteU8(v ? 1 : 0); }
  void WriteI16(std::int16_t v) { WriteU16(static_cast<std::uint16_t>(v)); }
  void WriteU16(std::uint16_t v);
  void WriteI32(std::int32_t v) { WriteU32(static_cast<std::uint32_t>(v)); }
  void WriteU32(std::uint32_t v);
  void WriteSingle(Single v);
  // Cut to 255 characters; the unused bytes are written as 0.
  void WriteShortString(const std::string& s);

  const std::vector<std::uint8_t>& Bytes() const { return Data; }
  std::size_t Size() const { return Data.size(); }
  // Writes a plain file, following no symbolic link; throws TFileError (with the reason) when
  // the file cannot be written in full.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::vector<std::uint8_t> Data;
};

}  // namespace ohmora::display
