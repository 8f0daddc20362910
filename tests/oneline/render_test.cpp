// The demo display drawn off-screen with the Qt canvas on the solved demo case, compared with
// its checked-in picture.

#include <gtest/gtest.h>

#include "oneline_fixture.h"
#include "snapshot/snapshot.h"
#include "support/rendering.h"

namespace ohmora::oneline {
namespace {

TEST(OnelineRendering, DemoDisplayLooksAsCheckedIn) {
  test::TDemoCase demo;
  auto snap = ohmora::snapshot::OpenSnapshot(demo.DisplayPath(), &demo.Context, 1600, 1000);
  ASSERT_NE(snap, nullptr);
  ASSERT_TRUE(snap->Read.Error.empty()) << snap->Read.Error;
  ohmora::test::ExpectLooksAsCheckedIn(
      snap->RepaintStill(), ohmora::test::SourceDir() / "tests/oneline/data/demo_oneline.png",
      "oneline_rendering", "demo_oneline");
}

}  // namespace
}  // namespace ohmora::oneline
