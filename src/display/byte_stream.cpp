#include "display/byte_stream.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "util/output_file.h"

namespace ohmora::display {

namespace {

std::string OffsetMessage(const std::string& message, std::size_t offset) {
  return message + " at byte offset " + std::to_string(offset);
}

}  // namespace

TDisplayFileError::TDisplayFileError(const std::string& message, const std::string& file,
                                     std::size_t offset, const std::string& field)
    : TFileError(OffsetMessage(message, offset), file, 0, field), Offset(offset) {}

TByteReader::TByteReader(std::vector<std::uint8_t> bytes, std::string fileName)
    : Data(std::move(bytes)), Name(std::move(fileName)) {}

void TByteReader::Fail(const std::string& message, std::size_t offset, const char* field) const {
  throw TDisplayFileError(message, Name, offset, field ? field : "");
}

const std::uint8_t* TByteReader::Take(std::size_t n, const char* field) {
  if (Remaining() < n) Fail("Display file ends inside a record", Pos, field);
  const std::uint8_t* p = Data.data() + Pos;
  Pos += n;
  return p;
}

std::uint8_t TByteReader::ReadU8(const char* field) {
  return *Take(1, field);
}

std::uint16_t TByteReader::ReadU16(const char* field) {
  const std::uint8_t* p = Take(2, field);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int16_t TByteReader::ReadI16(const char* field) {
  return static_cast<std::int16_t>(ReadU16(field));
}

std::uint32_t TByteReader::ReadU32(const char* field) {
  const std::uint8_t* p = Take(4, field);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t TByteReader::ReadI32(const char* field) {
  return static_cast<std::int32_t>(ReadU32(field));
}

Single TByteReader::ReadSingle(const char* field) {
  static_assert(sizeof(Single) == 4 && std::numeric_limits<Single>::is_iec559);
  return std::bit_cast<Single>(ReadU32(field));
}

std::string TByteReader::ReadShortString(const char* field) {
  const std::uint8_t* p = Take(256, field);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void TByteReader::Skip(std::size_t n, const char* field) {
  Take(n, field);
}

void TByteReader::RequireItems(std::size_t count, std::size_t itemSize, const char* field) const {
  if (itemSize != 0 && count > Remaining() / itemSize)
    Fail("Display file holds fewer items than its count of " + std::to_string(count), Pos, field);
}

TByteReader TByteReader::FromFile(const std::string& fileName, std::size_t maxBytes) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw TDisplayFileError("Cannot open the display file", fileName, 0);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw TDisplayFileError("Cannot read the display file", fileName, 0);
  if (static_cast<std::size_t>(size) > maxBytes)
    throw TDisplayFileError("Display file is too large (" + std::to_string(size) + " bytes)",
                            fileName, 0);
  in.seekg(0, std::ios::beg);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
    throw TDisplayFileError("Cannot read the display file", fileName, 0);
  return TByteReader(std::move(bytes), fileName);
}

void TByteWriter::WriteU16(std::uint16_t v) {
  Data.push_back(static_cast<std::uint8_t>(v & 0xFF));
  Data.push_back(static_cast<std::uint8_t>(v >> 8));
}

void TByteWriter::WriteU32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Data.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void TByteWriter::WriteSingle(Single v) {
  WriteU32(std::bit_cast<std::uint32_t>(v));
}

void TByteWriter::WriteShortString(const std::string& s) {
  const std::size_t n = s.size() > MaxShortString ? MaxShortString : s.size();
  Data.push_back(static_cast<std::uint8_t>(n));
  Data.insert(Data.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  Data.insert(Data.end(), MaxShortString - n, 0);
}

void TByteWriter::SaveToFile(const std::string& fileName) const {
  util::TOutputFile out;
  if (out.Open(fileName) &&
      out.Write(std::string_view(reinterpret_cast<const char*>(Data.data()), Size())) &&
      out.Close())
    return;
  throw TFileError("Cannot write the display file: " + out.Problem(), fileName);
}

}  // namespace ohmora::display
