#pragma once
// A drawing compared with its checked-in picture. Shapes are drawn without antialiasing and must
// match exactly; only the antialiased edges of text may differ a little between font renderer
// versions, so a few pixels may differ, never a changed number, symbol or colour.
//
// After an intended change of the drawing, run the test with OHMORA_UPDATE_RENDERINGS=1 to write
// the new picture, look at it, and check it in.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_paths.h"

namespace ohmora::test {

inline constexpr int ChannelTolerance = 64;  // of 255, per colour channel
inline constexpr int PixelsAllowed = 20;     // of a million or so: a few antialiased text edges

// `name` names the pictures left in the build folder's `folder` when they differ: the drawing
// and a map of the differing pixels in red over a faded copy of the reference.
inline void ExpectLooksAsCheckedIn(const QImage& drawn, const std::filesystem::path& reference,
                                   const std::string& folder, const std::string& name) {
  const QImage actual = drawn.convertToFormat(QImage::Format_RGB32);
  if (std::getenv("OHMORA_UPDATE_RENDERINGS")) {
    std::filesystem::create_directories(reference.parent_path());
    ASSERT_TRUE(actual.save(QString::fromStdString(reference.string()), "PNG"));
    GTEST_SKIP() << "wrote " << reference;
  }
  QImage expected(QString::fromStdString(reference.string()));
  ASSERT_FALSE(expected.isNull()) << "missing " << reference;
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(actual.size(), expected.size());

  QImage diff(actual.size(), QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QColor a = actual.pixelColor(x, y), e = expected.pixelColor(x, y);
      const int d = std::max({std::abs(a.red() - e.red()), std::abs(a.green() - e.green()),
                              std::abs(a.blue() - e.blue())});
      const bool off = d > ChannelTolerance;
      differing += off ? 1 : 0;
      diff.setPixelColor(x, y,
                         off ? QColor(255, 0, 0)
                             : QColor(e.red() / 3 + 150, e.green() / 3 + 150, e.blue() / 3 + 150));
    }
  }
  if (differing > PixelsAllowed) {
    const std::filesystem::path out = BinaryDir() / folder;
    std::filesystem::create_directories(out);
    const std::filesystem::path shown = out / (name + ".actual.png"),
                                map = out / (name + ".diff.png");
    actual.save(QString::fromStdString(shown.string()), "PNG");
    diff.save(QString::fromStdString(map.string()), "PNG");
    FAIL() << differing << " pixels differ from " << reference << "; see " << shown << " and "
           << map;
  }
}

}  // namespace ohmora::test
