// Stored records of the oneline classes: their sizes, their fields at the offsets the display
// file gives them, byte-exact round trips, the settings record of older versions, and what a
// damaged file does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <typeinfo>

#include "oneline/branches.h"
#include "oneline/fields.h"
#include "oneline/symbols.h"
#include "oneline_fixture.h"

namespace ohmora::oneline {
namespace {

using display::TByteReader;
using display::TByteWriter;
using test::ReadAt;
using test::StoredBytes;
using test::TWindowFixture;

struct TRecordCase {
  const char* Name;
  std::uint16_t Code;
  std::size_t RecordBytes;  // after the type code
  std::function<display::TScreenObject&(TPwrflowOneline&)> Make;
};

// Every field set away from its default, so that a field lost or swapped on the way shows.
std::vector<TRecordCase> RecordCases() {
  using W = TPwrflowOneline;
  return {
      {"basic symbol", W::CodeBasicPwrflow, 51,
       [](W& w) -> display::TScreenObject& {
         auto& o = w.Add<TBasicPwrflowObject>(11, 22, &w, 7, 3.5F, 4, 1);
         o.ReservedWord = 5;
         o.ReservedByte = 6;
         return o;
       }},
      {"bus", W::CodeBus, 51,
       [](W& w) -> display::TScreenObject& { return w.Add<TBusObject>(10, 80, &w, 101, 12, 5, 1); }},
      {"capacitor", W::CodeCap, 55,
       [](W& w) -> display::TScreenObject& { return w.Add<TCapObject>(20, 30, &w, 5, 4, 2, 4); }},
      {"load", W::CodeLoad, 59,
       [](W& w) -> display::TScreenObject& { return w.Add<TLoadObject>(21, 31, &w, 5, 5, 2, 2); }},
      {"generator", W::CodeGen, 55,
       [](W& w) -> display::TScreenObject& {
         auto& g = w.Add<TGenObject>(40, 60, &w, 7, 6, 3, 3);
         g.RotorAngle = 0.25F;
         return g;
       }},
      {"line of three segments", W::CodeMultiLine, 63 + 2 + 3 * 8,
       [](W& w) -> display::TScreenObject& {
         auto& l = w.Add<TMultiLineObject>(10, 10, &w, 3, 5, 2, 3);
         l.AddPoint(13, 10);
         l.AddPoint(13, 13);
         l.AddPoint(16, 13);
         return l;
       }},
      {"transformer", W::CodeTransformer, 63,
       [](W& w) -> display::TScreenObject& {
         return w.Add<TTransformerObject>(50, 50, &w, 14, 15, 1, 6, 2, 1);
       }},
      {"breaker", W::CodeCB, 63,
       [](W& w) -> display::TScreenObject& { return w.Add<TCBObject>(30, 40, &w, 8, 9, 1, 1.5F); }},
      {"bus field", W::CodeBusAna, 306,
       [](W& w) -> display::TScreenObject& {
         return w.Add<TBusAnaObject>(5, 95, &w, "MW", 12, 7, 1, 4, 0.05F);
       }},
      {"line field", W::CodeLineAna, 318,
       [](W& w) -> display::TScreenObject& {
         auto& f = w.Add<TLineAnaObject>(60, 40, &w, "Mvar", 7, 9, 1, 6, 2, 1);
         f.ClickStep = 0.5F;
         return f;
       }},
      {"transformer field", W::CodeTransAna, 318,
       [](W& w) -> display::TScreenObject& {
         return w.Add<TTransAnaObject>(61, 41, &w, "", 14, 15, 1, 3, 0, 2);
       }},
      {"pie chart", W::CodePieChart, 322,
       [](W& w) -> display::TScreenObject& {
         return w.Add<TLinePieChartObject>(45, 45, &w, 6, 11, 1, 4.5F, 1);
       }},
      {"display link", W::CodeOnelineLink, 553,
       [](W& w) -> display::TScreenObject& {
         return w.Add<TOnelinePokeObject>(80, 95, &w, "East", "EAST.omd", true, 10);
       }},
      {"settings", W::CodeDisplayInfo, 39,
       [](W& w) -> display::TScreenObject& {
         w.FontHeight = 17;
         w.FontBold = true;
         w.BackRed = 10;
         w.BackGreen = 20;
         w.BackBlue = 30;
         w.GridX = 50;
         w.GridY = 40;
         return w.AddObject(std::make_unique<TOneLineDisplayInfo>(&w));
       }},
  };
}

TEST(OnelineRecords, StoreLoadStoreIsByteExact) {
  for (const TRecordCase& c : RecordCases()) {
    TWindowFixture first;
    display::TScreenObject& obj = c.Make(first.Window);
    const std::vector<std::uint8_t> bytes = StoredBytes(first.Window, obj);
    ASSERT_EQ(bytes.size(), 2 + c.RecordBytes) << c.Name;
    EXPECT_EQ(ReadAt<std::uint16_t>(bytes, 0), c.Code) << c.Name;

    TWindowFixture second;
    TByteReader in(bytes, "record.omd");
    second.Window.LoadFromStream(in);
    ASSERT_EQ(second.Window.Objects.Count(), 1) << c.Name;
    display::TScreenObject& back = *second.Window.Objects.Head()->Obj;
    EXPECT_EQ(typeid(back), typeid(obj)) << c.Name;
    EXPECT_EQ(StoredBytes(second.Window, back), bytes) << c.Name;
  }
}

// The fields at their offsets (each record after its 2-byte type code).
TEST(OnelineRecords, FieldsLieWhereTheFileFormatPutsThem) {
  TWindowFixture f;
  TPwrflowOneline& w = f.Window;

  auto& cb = w.Add<TCBObject>(30, 40, &w, 8, 9, 258, 1.5F);
  auto b = StoredBytes(w, cb);
  EXPECT_EQ(ReadAt<std::uint32_t>(b, 2 + 16), 35630u);  // version of the screen object part
  EXPECT_EQ(ReadAt<float>(b, 2 + 40), 1.5F);            // Size
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 44), 3);        // LineWidth
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 51), 8);        // FromBus
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 55), 9);        // ToBus
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 59), 258);      // Circuit
  // The box: X1, X2, Y1, Y2 around the centre, square in pixels (0.75 units = 12 pixels
  // across is 1.2 units up).
  EXPECT_FLOAT_EQ(ReadAt<float>(b, 2 + 24), 29.25F);
  EXPECT_FLOAT_EQ(ReadAt<float>(b, 2 + 28), 30.75F);
  EXPECT_NEAR(ReadAt<float>(b, 2 + 32), 38.8F, 1e-4);
  EXPECT_NEAR(ReadAt<float>(b, 2 + 36), 41.2F, 1e-4);

  auto& line = w.Add<TMultiLineObject>(10, 10, &w, 3, 5, 1, 2);
  line.AddPoint(13, 10);
  line.AddPoint(13, 14);
  b = StoredBytes(w, line);
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 63), 2);  // segment count
  EXPECT_EQ(ReadAt<float>(b, 2 + 65), 3.0F);      // first DX, DY
  EXPECT_EQ(ReadAt<float>(b, 2 + 69), 0.0F);
  EXPECT_EQ(ReadAt<float>(b, 2 + 73), 0.0F);  // second
  EXPECT_EQ(ReadAt<float>(b, 2 + 77), 4.0F);

  auto& gen = w.Add<TGenObject>(40, 60, &w, 7, 6, 3, 3);
  gen.RotorAngle = -0.5F;
  b = StoredBytes(w, gen);
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 46), 3);  // Orientation
  EXPECT_EQ(ReadAt<float>(b, 2 + 51), -0.5F);     // RotorAngle

  auto& field = w.Add<TBusAnaObject>(5, 95, &w, "MW", 12, 7, 1, 4, 0.05F);
  b = StoredBytes(w, field);
  EXPECT_EQ(ReadAt<std::uint8_t>(b, 2 + 40), 2);  // the unit's length byte
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 296), 7);  // FieldWidth
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 298), 1);  // Decimals
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 300), 4);  // ValueKind
  EXPECT_EQ(ReadAt<float>(b, 2 + 302), 0.05F);     // ClickStep

  auto& pie = w.Add<TLinePieChartObject>(45, 45, &w, 6, 11, 2, 4.5F, 1);
  b = StoredBytes(w, pie);
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 300), 6);
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 304), 11);
  EXPECT_EQ(ReadAt<std::int32_t>(b, 2 + 308), 2);
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 312), 1);  // ValueKind: the pie style
  EXPECT_EQ(ReadAt<float>(b, 2 + 318), 4.5F);      // PieSize

  auto& link = w.Add<TOnelinePokeObject>(80, 95, &w, "East", "EAST.omd", true, 10);
  b = StoredBytes(w, link);
  EXPECT_EQ(ReadAt<std::uint8_t>(b, 2 + 296), 8);  // FileName's length byte
  EXPECT_EQ(std::string(b.begin() + 2 + 297, b.begin() + 2 + 305), "EAST.omd");
  EXPECT_EQ(ReadAt<std::uint8_t>(b, 2 + 552), 1);  // DrawBox

  w.FontHeight = 17;
  w.BackRed = 10;
  w.BackGreen = 20;
  w.BackBlue = 30;
  auto& info = w.AddObject(std::make_unique<TOneLineDisplayInfo>(&w));
  b = StoredBytes(w, info);
  EXPECT_EQ(ReadAt<std::uint32_t>(b, 2 + 16), 35681u);
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 20), 17);    // SavedFontHeight
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 24), 100);   // SavedHeightPct
  EXPECT_EQ(ReadAt<std::int16_t>(b, 2 + 33), 1000);  // SavedScreenHeight
  EXPECT_EQ(ReadAt<std::uint8_t>(b, 2 + 35), 10);    // BackRed, BackGreen, BackBlue
  EXPECT_EQ(ReadAt<std::uint8_t>(b, 2 + 37), 30);
}

// A settings record as an older build wrote it: the screen object part, then the fields of its
// version.
std::vector<std::uint8_t> SettingsRecord(std::uint32_t version, std::int16_t fontHeight,
                                         std::int16_t heightPct, std::int16_t screenHeight,
                                         TColor background, bool bold) {
  TByteWriter out;
  out.WriteU16(TPwrflowOneline::CodeDisplayInfo);
  out.WriteSingle(0);
  out.WriteSingle(0);
  out.WriteI16(1);
  out.WriteU32(0);
  out.WriteI16(0);
  out.WriteU32(version);
  out.WriteI16(fontHeight);
  out.WriteI16(50);  // width %
  out.WriteI16(heightPct);
  out.WriteU8(0);    // spare
  out.WriteU8(1);    // scale fonts
  out.WriteU8(0);    // snap
  out.WriteI16(100);
  out.WriteI16(100);
  if (version >= 791) out.WriteI16(screenHeight);
  if (version >= 35640) {
    out.WriteU8(display::RedOf(background));
    out.WriteU8(display::GreenOf(background));
    out.WriteU8(display::BlueOf(background));
  }
  if (version >= 35681) out.WriteU8(bold ? 1 : 0);
  return out.Bytes();
}

TEST(OnelineRecords, SettingsRecordScalesTheFontAndTakesDefaultsForOldVersions) {
  struct Case {
    const char* Name;
    std::uint32_t Version;
    std::size_t FileBytes;
    int FontHeight;  // in a window of 100 % of a 1000-pixel screen
    TColor Colour;
    bool Bold;
  };
  // Font 20 for a window of 50 % of a 500-pixel screen: twice the percentage and twice the
  // screen make it 80; the version 790 record has no screen height, so only the percentage
  // counts (40), and it has neither colour (yellow) nor bold flag.
  const Case cases[] = {
      {"current", 35681, 41, 80, display::RGBColor(10, 20, 30), true},
      {"no bold flag", 35640, 40, 80, display::RGBColor(10, 20, 30), false},
      {"no colour", 791, 37, 80, display::ColorYellow, false},
      {"no screen height", 790, 35, 40, display::ColorYellow, false},
  };
  for (const Case& c : cases) {
    const auto bytes = SettingsRecord(c.Version, 20, 50, 500, display::RGBColor(10, 20, 30), true);
    ASSERT_EQ(bytes.size(), c.FileBytes) << c.Name;
    TWindowFixture f;
    TByteReader in(bytes, "settings.omd");
    f.Window.LoadFromStream(in);
    ASSERT_EQ(f.Window.Objects.Count(), 1) << c.Name;
    EXPECT_EQ(f.Window.FontHeight, c.FontHeight) << c.Name;
    EXPECT_EQ(f.Window.WindowColor, c.Colour) << c.Name;
    EXPECT_EQ(f.Window.FontBold, c.Bold) << c.Name;
  }
}

TEST(OnelineRecords, DamagedSettingsCannotAskForAnAbsurdFont) {
  // A zero percentage and screen height would divide by zero; a huge font height would ask the
  // platform for a font taller than any screen.
  for (std::int16_t font : {std::int16_t(0), std::int16_t(32000), std::int16_t(-32000)}) {
    const auto bytes = SettingsRecord(35681, font, 0, 0, 0, false);
    TWindowFixture f;
    TByteReader in(bytes, "settings.omd");
    f.Window.LoadFromStream(in);
    EXPECT_GE(f.Window.FontHeight, 1) << font;
    EXPECT_LE(f.Window.FontHeight, 1000) << font;
  }
}

class DamagedDisplay : public ::testing::Test {
 protected:
  std::filesystem::path Dir = ohmora::test::BinaryDir() / "oneline_damaged";
  void SetUp() override { std::filesystem::create_directories(Dir); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path p = Dir / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
};

TEST_F(DamagedDisplay, ReadingStopsAtTheDamageKeepingWhatCameBefore) {
  TWindowFixture maker;
  auto& bus = maker.Window.Add<TBusObject>(10, 80, &maker.Window, 1, 12, 5, 0);
  const std::vector<std::uint8_t> good = StoredBytes(maker.Window, bus);  // 53 bytes
  auto& line = maker.Window.Add<TMultiLineObject>(10, 80, &maker.Window, 1, 2, 1, 2);
  line.AddPoint(20, 80);
  std::vector<std::uint8_t> lineBytes = StoredBytes(maker.Window, line);

  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::size_t Offset;  // where the message says the damage is
    int ObjectsKept;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    b.push_back(0x39);  // 12345, not a type code
    b.push_back(0x30);
    b.insert(b.end(), good.begin(), good.end());
    cases.push_back({"unknown type code", b, 53, 1});
  }
  {
    auto b = good;
    b.insert(b.end(), good.begin(), good.begin() + 30);
    cases.push_back({"record cut short", b, 53 + 30, 1});
  }
  {
    auto b = good;
    b.push_back(0x56);  // half a type code at the end
    cases.push_back({"half a type code", b, 53, 1});
  }
  {
    // A line claiming 30000 segments where the file holds one: the count is refused before
    // anything is allocated for it.
    auto b = lineBytes;
    b[2 + 63] = 0x30;
    b[2 + 64] = 0x75;
    b.insert(b.begin(), good.begin(), good.end());
    cases.push_back({"segment count beyond the file", b, 53 + 2 + 65, 1});
  }
  for (const Case& c : cases) {
    const std::string path = Write("damaged.omd", c.Bytes);
    TWindowFixture f;
    const TDisplayReadResult r = f.Window.ReadDisplay(path);
    EXPECT_TRUE(r.Found) << c.Name;
    EXPECT_EQ(f.Window.Objects.Count(), c.ObjectsKept) << c.Name;
    EXPECT_NE(r.Error.find(path), std::string::npos) << c.Name << ": " << r.Error;
    EXPECT_NE(r.Error.find("byte offset " + std::to_string(c.Offset)), std::string::npos)
        << c.Name << ": " << r.Error;
  }
}

TEST_F(DamagedDisplay, ANegativeSegmentCountReadsAsALineWithoutSegments) {
  TWindowFixture maker;
  auto& line = maker.Window.Add<TMultiLineObject>(10, 80, &maker.Window, 1, 2, 1, 2);
  std::vector<std::uint8_t> b = StoredBytes(maker.Window, line);
  b[2 + 63] = 0xFF;  // -1
  b[2 + 64] = 0xFF;
  TWindowFixture f;
  const TDisplayReadResult r = f.Window.ReadDisplay(Write("negative.omd", b));
  EXPECT_TRUE(r.Error.empty()) << r.Error;
  ASSERT_EQ(f.Window.Objects.Count(), 1);
  EXPECT_TRUE(dynamic_cast<TMultiLineObject&>(*f.Window.Objects.Head()->Obj).Segments.empty());
}

TEST_F(DamagedDisplay, AMissingFileIsNotFoundAndAnEmptyOneIsMarked) {
  TWindowFixture f;
  EXPECT_FALSE(f.Window.ReadDisplay((Dir / "nothing.omd").string()).Found);
  TWindowFixture g;
  const TDisplayReadResult r = g.Window.ReadDisplay(Write("empty.omd", {}));
  EXPECT_TRUE(r.Found);
  EXPECT_TRUE(r.Empty);
  EXPECT_EQ(g.Window.EmptyMark, -999);
}

}  // namespace
}  // namespace ohmora::oneline
