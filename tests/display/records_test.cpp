// Stored records of the framework's objects: exact bytes, round trips through a display file,
// old versions, and damaged files.

#include <filesystem>
#include <functional>
#include <random>
#include <typeinfo>

#include "display_fixture.h"
#include "support/test_paths.h"

namespace ohmora::display::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first by shifting, so the expected bytes do not depend on the machine's own
// byte order: 35630 is 0x8B2E and becomes 2E 8B 00 00.
Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
// Takes the float's bit pattern unchanged, so comparisons are exact: 1.5 is 0x3FC00000 and becomes
// 00 00 C0 3F.
Bytes F32(float f) {
  return Le32(std::bit_cast<std::uint32_t>(f));
}
// Joins the parts in the order given, so an expected record can be written field by field as it
// lies in the file.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies n bytes starting at from. Nothing checks the range, so from + n must not exceed the size
// of b.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

class RecordsTest : public WindowFixture {
 protected:
  // Returns the two-byte type code followed by the record, which is why the offsets in these tests
  // start with 2 +. A refused object fails the test but still returns what was written.
  Bytes Store(TScreenObject& obj) {
    TByteWriter w;
    EXPECT_TRUE(Win->StoreObject(w, obj));
    return w.Bytes();
  }
  // Loads the bytes into a fresh window of the same host.
  std::unique_ptr<TNWin> Load(const Bytes& bytes) {
    // A separate window shows that the objects come from the bytes alone. An error in the data
    // leaves as an exception, and the half-filled window is then destroyed.
    auto win = std::make_unique<TNWin>(Host);
    TByteReader in(bytes, "test.omd");
    win->LoadFromStream(in);
    return win;
  }
};

TEST_F(RecordsTest, VersionCodeOfTheBaseClassIsTheDateCode) {
  // The number is spelled out because it goes into stored headers and decides how old lines are
  // read. A different result from DateVersion would change both.
  EXPECT_EQ(DateVersion(1995, 9, 11), 35630u);
  EXPECT_EQ(TScreenObject::BaseVersion, 35630u);
  TScreenObject obj(0, 0, Win.get(), 0);
  EXPECT_EQ(obj.Version(), 35630u);
}

TEST_F(RecordsTest, ScreenAndPokeObjectFieldLayout) {
  Win->XMin = -10;  // so that Y = -2 is inside the view
  Win->YMin = -10;
  auto& so = Win->Add<TScreenObject>(1.5f, -2.0f, Win.get(), 10);
  so.PenWidth = 3;
  so.Color = 0x00112233;
  so.StoredVersion = 1;  // Store refreshes it
  auto& po = Win->Add<TPokeObject>(1.5f, -2.0f, Win.get(), 10, 7);
  po.PenWidth = 3;
  po.Color = 0x00112233;
  // The four values differ from each other, so swapped fields would show. In memory the order is
  // 1, 2, 4, 3, and in the record 1, 4, 2, 3.
  po.Extent = {1, 2, 4, 3};  // X1, Y1, X2, Y2

  // The common header is X, Y, pen width, colour, poke mode and version: 4 + 4 + 2 + 4 + 2 + 4 =
  // 20 bytes, with nothing between the fields.
  const Bytes header =
      Cat({F32(1.5f), F32(-2.0f), Le16(3), Le32(0x00112233), Le16(10), Le32(35630)});
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(Store(so), Cat({Le16(10008), header}));
  EXPECT_EQ(so.StoredVersion, 35630u);
  // The box goes out as X1, X2, Y1, Y2.
  EXPECT_EQ(Store(po), Cat({Le16(10010), header, Le32(7), F32(1), F32(4), F32(2), F32(3)}));
}

TEST_F(RecordsTest, LineRecordLayout) {
  auto& line = Win->Add<TLine>(Win.get(), 0x0000FF, 2, 42, 0);
  line.AddPoint(nullptr, 10, 20, false);
  line.AddPoint(nullptr, 30, 5, false);
  line.AddPoint(nullptr, 15, 40, false);
  const Bytes b = Store(line);
  // After the type code come 20 bytes of header, 20 of Number and box, 16 of line fields and 10
  // for each point: 20 + 20 + 16 + 3 * 10 = 86.
  ASSERT_EQ(b.size(), 2u + 86u);
  EXPECT_EQ(Slice(b, 0, 2), Le16(10006));
  // The box of the points, as X1, X2, Y1, Y2 after the Number.
  EXPECT_EQ(Slice(b, 2 + 20, 20), Cat({Le32(42), F32(10), F32(30), F32(5), F32(40)}));
  // The point count is the 3, at byte 10 of this block. The reader depends on it to know how many
  // points follow.
  EXPECT_EQ(Slice(b, 2 + 40, 16),
            Cat({Le16(2), Le32(0x0000FF), Le16(0), Le16(50), Le16(3), Le16(100), Le16(100)}));
  // Each point carries its own type code ahead of X and Y, which makes it 2 + 4 + 4 = 10 bytes.
  EXPECT_EQ(Slice(b, 2 + 56, 30), Cat({Le16(10002), F32(10), F32(20), Le16(10002), F32(30), F32(5),
                                       Le16(10002), F32(15), F32(40)}));
}

// Each class: its record size, a round trip through a stream that gives the same class, the same
// bytes when stored again, and the fields that matter.
TEST_F(RecordsTest, RoundTripEveryClass) {
  // Make adds an object to the given window and returns it, still owned by that window. Check gets
  // the copy that was read back, so it also shows which fields are left at their defaults.
  struct Case {
    const char* Name;
    std::function<TScreenObject&(TNWin&)> Make;
    std::size_t RecordSize;
    std::function<void(TScreenObject&)> Check;
  };
  const Case cases[] = {
      {"screen object",
       [](TNWin& w) -> TScreenObject& {
         auto& o = w.Add<TScreenObject>(12.5f, 80, &w, 3);
         o.Color = 0x123456;
         o.PenWidth = 4;
         return o;
       },
       20,
       [](TScreenObject& o) {
         EXPECT_EQ(o.X, 12.5f);
         EXPECT_EQ(o.Color, 0x123456u);
         EXPECT_EQ(o.PenWidth, 4);
         EXPECT_EQ(o.PokeMode, 3);
         EXPECT_TRUE(o.Drawable);
         EXPECT_FALSE(o.Grabbed);
       }},
      {"poke object",
       [](TNWin& w) -> TScreenObject& {
         auto& o = w.Add<TPokeObject>(5, 6, &w, 1, -77);
         o.Extent = {5, 6, 9, 8};
         o.DragDX = 3;  // not stored
         return o;
       },
       40,
       [](TScreenObject& o) {
         auto& p = dynamic_cast<TPokeObject&>(o);
         EXPECT_EQ(p.Number, -77);
         EXPECT_EQ(p.Extent.X2, 9);
         EXPECT_EQ(p.Extent.Y2, 8);
         EXPECT_EQ(p.DragDX, 0);
         EXPECT_EQ(p.LinkRef, 0);
       }},
      {"line",
       [](TNWin& w) -> TScreenObject& {
         auto& l = w.Add<TLine>(&w, 0x00FF00, 3, 9, 1);
         l.AddPoint(nullptr, 1, 2, false);
         l.AddPoint(nullptr, 50, 60, false);
         l.AddPoint(nullptr, 99, 0.5f, false);
         return l;
       },
       86,
       [](TScreenObject& o) {
         // The cast throws if the reader built another class, so the checks below run on a real
         // line or not at all.
         auto& l = dynamic_cast<TLine&>(o);
         ASSERT_EQ(l.Points.size(), 3u);
         EXPECT_EQ(l.Points[2]->X, 99);
         EXPECT_EQ(l.Points[2]->Y, 0.5f);
         // Points read back plain whatever the kind they were made as.
         EXPECT_EQ(typeid(*l.Points[0]), typeid(TLinePoint));
         EXPECT_EQ(l.PokeMode, 1);
         // Make sets neither the layer nor the tolerance, so the values seen here are those a
         // loaded line has without being told.
         EXPECT_EQ(l.Layer, -1);
         EXPECT_EQ(l.HitTolerance, 3);
         // The box spans the points (1, 2), (50, 60) and (99, 0.5), so the lowest y comes from the
         // last point and the highest from the middle one.
         EXPECT_EQ(l.Extent.X1, 1);
         EXPECT_EQ(l.Extent.X2, 99);
         EXPECT_EQ(l.Extent.Y1, 0.5f);
         EXPECT_EQ(l.Extent.Y2, 60);
       }},
      {"deluxe line",
       [](TNWin& w) -> TScreenObject& {
         auto& l = w.Add<TDeluxeLine>(&w, 0x0000FF, 1, 0, 0, TPenStyle::DashDot, 1, 4, 0xFF00FF);
         l.AddPoint(nullptr, 10, 10, false);
         l.AddPoint(nullptr, 20, 30, false);
         l.AddPoint(nullptr, 30, 10, false);
         l.Reserved = 0x1234;
         return l;
       },
       86 + 11,
       [](TScreenObject& o) {
         auto& l = dynamic_cast<TDeluxeLine&>(o);
         // The style is stored as a number, and DashDot reads back as 3. Reordering the TPenStyle
         // values would change how existing files look.
         EXPECT_EQ(l.PenStyle, 3);
         EXPECT_EQ(l.MarkerKind, 1);
         EXPECT_EQ(l.MarkerRadius, 4);
         // Carried through unchanged, so a value found in a file survives being loaded and stored
         // again.
         EXPECT_EQ(l.Reserved, 0x1234);
         EXPECT_EQ(l.MarkerColor, 0xFF00FFu);
         EXPECT_EQ(l.Points.size(), 3u);
       }},
      {"text",
       [](TNWin& w) -> TScreenObject& {
         // The record is the 40 bytes of a poke object plus a fixed 256 for the text, whatever the
         // text's length.
         return w.Add<TTextObject>(20, 90, &w, "Bus 14 - Lakeside", 10, 14);
       },
       296,
       [](TScreenObject& o) {
         auto& t = dynamic_cast<TTextObject&>(o);
         EXPECT_EQ(t.Text, "Bus 14 - Lakeside");
         EXPECT_EQ(t.Number, 14);
       }},
      {"analog",
       [](TNWin& w) -> TScreenObject& {
         // Adds 4 bytes to the text record, 296 + 4 = 300, for the field width and decimals. The
         // unit travels as the text.
         auto& a = w.Add<TAnalogObject>(20, 90, &w, "MW", 10, 3, 8, 1);
         a.Value = 3.5f;  // not stored
         return a;
       },
       300,
       [](TScreenObject& o) {
         auto& a = dynamic_cast<TAnalogObject&>(o);
         EXPECT_EQ(a.Text, "MW");
         EXPECT_EQ(a.FieldWidth, 8);
         EXPECT_EQ(a.Decimals, 1);
         EXPECT_EQ(a.Value, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Frees the previous case's object so that the window holds just the one under test.
    Win->ClearObjects();
    TScreenObject& original = c.Make(*Win);
    const Bytes first = Store(original);
    ASSERT_EQ(first.size(), 2 + c.RecordSize);
    auto loaded = Load(first);
    ASSERT_EQ(loaded->Objects.Count(), 1);
    TScreenObject& copy = *loaded->Objects.Head()->Obj;
    // Applied to references, typeid compares the classes the objects really have, not the declared
    // base class.
    EXPECT_EQ(typeid(copy), typeid(original));
    // The window pointer is not part of the record, so loading has to set it to the window that
    // reads.
    EXPECT_EQ(copy.Window, loaded.get());
    c.Check(copy);
    TByteWriter again;
    ASSERT_TRUE(loaded->StoreObject(again, copy));
    // Comparing the bytes again also catches fields that Check does not look at, as long as they
    // are stored.
    EXPECT_EQ(again.Bytes(), first);
  }
}

TEST_F(RecordsTest, TextIsALengthByteAnd255CharacterBytes) {
  auto& t = Win->Add<TTextObject>(0, 0, Win.get(), "Hello", 0, 0);
  const Bytes b = Store(t);
  ASSERT_EQ(b.size(), 2u + 296u);
  // The length byte follows the 2 bytes of code and 40 of poke object, at offset 42. The
  // characters fill 43 to 47, and the rest, up to 297, has to be zero and not leftover memory.
  EXPECT_EQ(b[2 + 40], 5);
  EXPECT_EQ(std::string(b.begin() + 43, b.begin() + 48), "Hello");
  EXPECT_TRUE(std::all_of(b.begin() + 48, b.end(), [](std::uint8_t v) { return v == 0; }));

  // A longer text is cut to what the record holds.
  t.Text = std::string(300, 'x');
  const Bytes longer = Store(t);
  ASSERT_EQ(longer.size(), 2u + 296u);
  // 255 is the largest count one byte can hold and also the size of the character area. A length
  // of 300 reduced to a byte would have been 44 and lost most of the text.
  EXPECT_EQ(longer[2 + 40], 255);
  auto loaded = Load(longer);
  EXPECT_EQ(dynamic_cast<TTextObject&>(*loaded->Objects.Head()->Obj).Text, std::string(255, 'x'));
}

// A line stored before 11 September 1995 has no Number and no box.
TEST_F(RecordsTest, OldLineWithoutNumberAndBox) {
  // Version 35000 is below 35630, so the reader has to skip the 20 bytes of Number and box. The
  // line fields start directly after the header, and two points follow.
  const Bytes record =
      Cat({Le16(10006), F32(0),     F32(0),  Le16(2),     Le32(0xFF), Le16(0),
           Le32(35000),  // the old version
           Le16(2),     Le32(0xFF), Le16(0), Le16(50),    Le16(2),    Le16(100), Le16(100),
           Le16(10002), F32(10),    F32(70), Le16(10002), F32(40),    F32(20)});
  // A text object after it must start right where the line ends.
  auto text = std::make_unique<TTextObject>(1, 1, Win.get(), "after", 0, 0);
  TByteWriter w;
  Win->StoreObject(w, *text);
  Bytes file = record;
  file.insert(file.end(), w.Bytes().begin(), w.Bytes().end());

  auto loaded = Load(file);
  ASSERT_EQ(loaded->Objects.Count(), 2);
  auto& line = dynamic_cast<TLine&>(*loaded->Objects.Head()->Obj);
  EXPECT_EQ(line.Number, 0);
  // Loading keeps the version found in the file. It is brought up to date when the object is
  // stored, not when it is read.
  EXPECT_EQ(line.StoredVersion, 35000u);
  // With no box in the record, it is worked out from the points (10, 70) and (40, 20): X 10..40
  // and Y 20..70.
  EXPECT_EQ(line.Extent.X1, 10);
  EXPECT_EQ(line.Extent.X2, 40);
  EXPECT_EQ(line.Extent.Y1, 20);
  EXPECT_EQ(line.Extent.Y2, 70);
  // Reading 20 bytes too many in the line would have put the reader in the middle of this record,
  // and the text would not come back.
  EXPECT_EQ(dynamic_cast<TTextObject&>(*loaded->Objects.Tail()->Obj).Text, "after");

  // Any other class reads its Number and box whatever its version.
  const Bytes oldPoke = Cat({Le16(10010), F32(0), F32(0), Le16(1), Le32(0), Le16(0), Le32(1),
                             Le32(5), F32(1), F32(2), F32(3), F32(4)});
  auto poke = Load(oldPoke);
  // Version 1 is far older than the line's limit, yet the 5 is still read as the Number. The
  // shorter layout belongs to lines alone.
  EXPECT_EQ(dynamic_cast<TPokeObject&>(*poke->Objects.Head()->Obj).Number, 5);
}

TEST_F(RecordsTest, LineWithCountZeroOrNegativeHasNoPoints) {
  for (std::int16_t count : {0, -3}) {
    SCOPED_TRACE(count);
    // The cast stores -3 as 0xFFFD. Taken as unsigned it would claim 65533 points, so the reader
    // has to treat the count as signed and anything below one as no points.
    const Bytes b = Cat({Le16(10006), F32(0), F32(0), Le16(1), Le32(0), Le16(0), Le32(35630),
                         Le32(0), F32(0), F32(0), F32(0), F32(0), Le16(1), Le32(0), Le16(0),
                         Le16(50), Le16(static_cast<std::uint16_t>(count)), Le16(100), Le16(100)});
    auto loaded = Load(b);
    ASSERT_EQ(loaded->Objects.Count(), 1);
    auto& line = dynamic_cast<TLine&>(*loaded->Objects.Head()->Obj);
    EXPECT_TRUE(line.Points.empty());
    EXPECT_FALSE(line.HitTest(0, 0));
  }
}

TEST_F(RecordsTest, StoringAnUnknownClassBeepsAndWritesNothing) {
  TProbe probe(Win.get(), 1, 1, 2, 2);
  TByteWriter w;
  const int beeps = Host.Beeps;
  // The class is checked before anything is written. A type code left behind without its record
  // would make the rest of the file unreadable.
  EXPECT_FALSE(Win->StoreObject(w, probe));
  EXPECT_EQ(w.Size(), 0u);
  EXPECT_EQ(Host.Beeps, beeps + 1);
}

// A file of three records: a poke object, a line and a text.
Bytes SampleFile(TNWin& win) {
  TNWin& w = win;
  w.Add<TPokeObject>(10, 10, &w, 0, 1);
  auto& line = w.Add<TLine>(&w, 0, 1, 2, 0);
  line.AddPoint(nullptr, 1, 1, false);
  line.AddPoint(nullptr, 9, 9, false);
  w.Add<TTextObject>(5, 5, &w, "label", 0, 3);
  TByteWriter out;
  // Stores the objects in the order they were added, which the offsets in the damage tests depend
  // on.
  w.StoreAll(out);
  return out.Bytes();
}

TEST_F(RecordsTest, DamagedFilesKeepWhatWasReadAndNameTheOffset) {
  const Bytes good = SampleFile(*Win);
  ASSERT_EQ(good.size(), (2u + 40) + (2u + 76) + (2u + 296));
  // The offsets where each record ends: 42, 120 and 418. A record starts with its type code at the
  // end of the one before.
  const std::size_t ends[] = {42, 42 + 78, good.size()};

  struct Case {
    const char* Name;
    Bytes File;
    int Kept;
    std::size_t Offset;
    std::string Says;
  };
  // Keeps the first two records, puts a type code nobody reads at offset 120, then adds the intact
  // text. The reader cannot know how long an unknown record is, so it has to stop there.
  Bytes unknown = Slice(good, 0, ends[1]);
  const Bytes code = Le16(10001);
  unknown.insert(unknown.end(), code.begin(), code.end());
  unknown.insert(unknown.end(), good.begin() + static_cast<std::ptrdiff_t>(ends[1]), good.end());
  Bytes huge = Slice(good, 0, ends[1]);
  // The line's count claims 32767 points; the file holds two.
  huge[ends[0] + 2 + 40 + 10] = 0xFF;
  huge[ends[0] + 2 + 40 + 11] = 0x7F;
  // Offset names the start of the item that could not be read, not the end of the file. The cut
  // text is reported at 120 + 2 + 40 = 162 although the file ends at 318, and the inflated count
  // at 42 + 2 + 56 = 100, where the points begin.
  const Case cases[] = {
      {"cut inside the text", Slice(good, 0, good.size() - 100), 2, ends[1] + 2 + 40,
       "ends inside a record"},
      {"cut inside the second code", Slice(good, 0, ends[0] + 1), 1, ends[0], "type code"},
      {"unknown type code", unknown, 2, ends[1], "Unknown display object type 10001"},
      {"the write-only point code", Cat({Slice(good, 0, ends[0]), Le16(10000)}), 1, ends[0],
       "type 10000"},
      {"a count the file cannot hold", huge, 1, ends[0] + 2 + 56, "fewer items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared outside the try block so that it survives the exception and its objects can be
    // counted afterwards.
    TNWin target(Host);
    TByteReader in(c.File, "damaged.omd");
    try {
      target.LoadFromStream(in);
      ADD_FAILURE() << "no error";
    } catch (const TDisplayFileError& e) {
      EXPECT_EQ(e.Offset, c.Offset);
      EXPECT_EQ(e.File, "damaged.omd");
      EXPECT_NE(e.Text.find(c.Says), std::string::npos) << e.Text;
      EXPECT_NE(e.Text.find("damaged.omd"), std::string::npos) << e.Text;
      EXPECT_NE(e.Text.find("byte offset " + std::to_string(c.Offset)), std::string::npos);
    }
    // Records finished before the damage stay in the window, while the one being read is dropped.
    // In the last case this leaves the poke object and not the line.
    EXPECT_EQ(target.Objects.Count(), c.Kept);
  }
}

// Every prefix of a good file and a few thousand random corruptions either load or report a
// display file error; none crashes, hangs or trips the sanitizers.
TEST_F(RecordsTest, NoDamageCrashes) {
  const Bytes good = SampleFile(*Win);
  // Catches just the display file error, so any other exception ends the test as a failure. The
  // window is new each time, so no objects carry over from one attempt to the next.
  auto attempt = [&](const Bytes& file) {
    TNWin target(Host);
    TByteReader in(file, "fuzz.omd");
    try {
      target.LoadFromStream(in);
    } catch (const TDisplayFileError& e) {
      // An offset equal to the size is allowed, since a file can end exactly where the next item
      // should begin.
      EXPECT_LE(e.Offset, file.size());
    }
    // Whatever was read can be drawn and hit-tested.
    target.Paint(Host.Screen);
    for (auto& o : target.Objects) o.HitTest(5, 5);
  };
  // Runs from no bytes at all up to and including the whole file, which makes 419 attempts.
  for (std::size_t n = 0; n <= good.size(); ++n) attempt(Slice(good, 0, n));
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    Bytes file = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Overwrites a random byte with a random value. The same place can be picked twice or receive
    // the value it already had, so a round changes at most four bytes.
    for (int k = 0; k < flips; ++k) file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
    attempt(file);
  }
  Host.Screen.Clear();
}

TEST_F(RecordsTest, LoadFromFileReadsEveryRecordToTheEnd) {
  // Also fills Win with the three objects that StoreAll writes to disk below.
  const Bytes good = SampleFile(*Win);
  const auto path = std::filesystem::path(::ohmora::test::BinaryDir()) / "display_sample.omd";
  TByteWriter w;
  Win->StoreAll(w);
  w.SaveToFile(path.string());

  TNWin target(Host);
  const int before = Host.Invalidations;
  // Passing true has the window ask for a repaint after loading, which is seen as a higher
  // invalidation count.
  target.LoadFromFile(path.string(), true);
  EXPECT_EQ(target.Objects.Count(), 3);
  EXPECT_GT(Host.Invalidations, before);
  // Deletes the file so that the next load finds nothing at the path.
  std::filesystem::remove(path);

  try {
    target.LoadFromFile(path.string(), false);
    ADD_FAILURE() << "a missing file loaded";
  } catch (const TDisplayFileError& e) {
    EXPECT_NE(e.Text.find("Cannot open"), std::string::npos);
  }
  // A failed open leaves the objects from the earlier load in place.
  EXPECT_EQ(target.Objects.Count(), 3);

  // An empty file is a display without objects, not an error.
  TByteWriter().SaveToFile(path.string());
  TNWin empty(Host);
  empty.LoadFromFile(path.string(), false);
  EXPECT_EQ(empty.Objects.Count(), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace ohmora::display::test
