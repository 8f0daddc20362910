// The demo display drawn off-screen with the Qt canvas on the solved demo case, compared with
// its checked-in picture. Shapes are drawn without antialiasing and must match exactly; only
// the antialiased edges of text may differ a little between font renderer versions, so a few
// pixels may differ, never a changed number, symbol or colour.
//
// After an intended change of the drawing, run the test with OHMORA_UPDATE_RENDERINGS=1 to
// write the new picture, look at it, and check it in.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "oneline_fixture.h"
#include "snapshot.h"

namespace ohmora::oneline {
namespace {

constexpr int ChannelTolerance = 64;  // of 255, per colour channel
constexpr int PixelsAllowed = 20;     // of 1.6 million: a few antialiased text edges

TEST(OnelineRendering, DemoDisplayLooksAsCheckedIn) {
  test::TDemoCase demo;
  auto snap = omd::OpenSnapshot(demo.DisplayPath(), &demo.Context, 1600, 1000);
  ASSERT_NE(snap, nullptr);
  ASSERT_TRUE(snap->Read.Error.empty()) << snap->Read.Error;
  const QImage actual = snap->RepaintStill().convertToFormat(QImage::Format_RGB32);

  const std::filesystem::path reference =
      ohmora::test::SourceDir() / "tests/oneline/data/demo_oneline.png";
  if (std::getenv("OHMORA_UPDATE_RENDERINGS")) {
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
      diff.setPixelColor(x, y, off ? QColor(255, 0, 0) : QColor(e.red() / 3 + 150, e.green() / 3 + 150, e.blue() / 3 + 150));
    }
  }
  if (differing > PixelsAllowed) {
    const std::filesystem::path out = ohmora::test::BinaryDir() / "oneline_rendering";
    std::filesystem::create_directories(out);
    actual.save(QString::fromStdString((out / "demo_oneline.actual.png").string()), "PNG");
    diff.save(QString::fromStdString((out / "demo_oneline.diff.png").string()), "PNG");
    FAIL() << differing << " pixels differ from " << reference << "; see "
           << (out / "demo_oneline.actual.png") << " and " << (out / "demo_oneline.diff.png");
  }
}

}  // namespace
}  // namespace ohmora::oneline
