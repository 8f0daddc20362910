#include "fake_desktop.h"

#include <gtest/gtest.h>

#include "platform/qt_app.h"
#include "support/test_paths.h"

namespace ohmora::windows::test {
namespace {

// The stand-in behaves as the main window does towards its children: openers by kind, children
// found by name and forgotten once their widget is gone.
TEST(FakeDesktop, OpensByKindAndForgetsClosedChildren) {
  platform::test::App();
  TFakeDesktop d;
  struct TChild : TQuietChild {
    QWidget W;
    int Refreshed = 0;
    QWidget* Widget() override { return &W; }
    void Refresh(bool) override { ++Refreshed; }
    std::string Kind() const override { return "AREAINFO"; }
    std::string Identifier() const override { return "1"; }
  };
  auto* child = new TChild;
  d.RegisterWindowKind("AREAINFO", [&](const std::string&, engine::TWindowPlacement&, bool) {
    d.AddChild(*child, engine::WindowName("AREAINFO", "1"));
    return engine::TOpenResult::Opened;
  });
  engine::TWindowPlacement p;
  EXPECT_EQ(d.OpenWindow("AREAINFO", "1", p, true), engine::TOpenResult::Opened);
  EXPECT_EQ(d.OpenWindow("AREAINFO", "1", p, true), engine::TOpenResult::Existing);
  EXPECT_EQ(d.OpenWindow("ACE", "1", p, true), engine::TOpenResult::NotAvailable);
  d.UpdateDisplay(false);
  EXPECT_EQ(child->Refreshed, 1);
  delete child;
  EXPECT_EQ(d.FindWindow("AREAINFO", ""), nullptr);
  EXPECT_TRUE(d.LiveChildren().empty());
}

}  // namespace
}  // namespace ohmora::windows::test
