// What a drawing window tells the main window, and its print, copy and save-bitmap keys.

#include "display_fixture.h"

namespace ohmora::display::test {
namespace {

using MessagesTest = WindowFixture;
using M = TWindowMessage;

TEST_F(MessagesTest, EveryKeyGoesToTheMainWindow) {
  Win->HandleKey('A', false);
  Win->HandleKey(keys::F1, true);
  ASSERT_EQ(Log.Entries.size(), 2u);
  EXPECT_EQ(Log.Entries[0].Message, M::NotifyKey);
  EXPECT_EQ(Log.Entries[0].First, 'A');
  EXPECT_EQ(Log.Entries[0].Second, 0);
  EXPECT_EQ(Log.Entries[0].TagDuringCall, 0);  // key notices are not tagged
  EXPECT_EQ(Log.Entries[1].First, keys::F1);
  EXPECT_EQ(Log.Entries[1].Second, 1);
}

TEST_F(MessagesTest, UserMovesAndResizesAreToldOnceWithTheTagSet) {
  Win->HandleSysCommand(ScSize);
  EXPECT_TRUE(Win->Sizing);
  Host.ResizeClient(640, 480);
  Host.ResizeClient(650, 480);  // a resize not started by the user is not told
  Win->HandleSysCommand(ScMove);
  Host.LeftV = 33;
  Host.TopV = 44;
  Win->HandleMoved();
  Win->HandleMoved();  // only the move the user started
  Win->HandleSysCommand(ScMinimize);

  struct Expected {
    M Message;
    long First, Second;
  };
  const Expected expected[] = {
      {M::NotifySysCommand, ScSize, 1},     {M::NotifyResized, 640, 480},
      {M::NotifySysCommand, ScMove, 1},     {M::NotifyMoved, 33, 44},
      {M::NotifySysCommand, ScMinimize, 1},
  };
  ASSERT_EQ(Log.Entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Log.Entries[i].Message, expected[i].Message);
    EXPECT_EQ(Log.Entries[i].First, expected[i].First);
    EXPECT_EQ(Log.Entries[i].Second, expected[i].Second);
    EXPECT_EQ(Log.Entries[i].TagDuringCall, 1);
  }
  EXPECT_EQ(Win->Tag, 0);
  EXPECT_FALSE(Win->Sizing);
  EXPECT_FALSE(Win->Moving);
  EXPECT_EQ(Win->WidthPct, 65);
  EXPECT_EQ(Win->HeightPct, 60);
}

TEST_F(MessagesTest, CtrlCCopiesTheBufferToTheClipboard) {
  Win->HandleKey('C', true);
  ASSERT_EQ(Host.ClipboardImages.size(), 1u);
  EXPECT_EQ(Host.ClipboardImages[0], (TSize{400, 300}));
  EXPECT_EQ(Host.Beeps, 1);
  // It was repainted first.
  EXPECT_EQ(Host.Screen.Count(TCanvasOp::CopyImage), 1);
  // Without Ctrl, C is only a key.
  Win->HandleKey('C', false);
  EXPECT_EQ(Host.ClipboardImages.size(), 1u);
}

TEST_F(MessagesTest, CtrlPPrints) {
  Win->HandleKey('P', true);
  EXPECT_EQ(Host.Prints, 1);
}

TEST_F(MessagesTest, CtrlDAsksForAFileRefreshesEverythingAndSavesTheScreen) {
  Host.SaveAnswer.clear();  // cancel
  Win->HandleKey('D', true);
  EXPECT_EQ(Host.LastFilter, "Bitmap Files |*.bmp");
  EXPECT_EQ(Host.LastTitle, "Saving Screen Bitmap to File - Select File Name");
  EXPECT_TRUE(Host.ScreenBitmaps.empty());
  ASSERT_EQ(Log.Entries.size(), 1u);  // only the key

  Host.SaveAnswer = "/tmp/screen.bmp";
  Win->HandleKey('D', true);
  ASSERT_EQ(Log.Entries.size(), 3u);
  EXPECT_EQ(Log.Entries[2].Message, M::NotifyRefreshAll);
  EXPECT_EQ(Host.ScreenBitmaps, std::vector<std::string>{"/tmp/screen.bmp"});
}

TEST_F(MessagesTest, AWindowWithoutAListenerStillWorks) {
  Win->Listener = nullptr;
  Win->HandleSysCommand(ScSize);
  Host.ResizeClient(300, 200);
  Win->HandleKey('A', false);
  Win->MouseDown(TMouseButton::Left, 0, 5, 5);
  Win->MouseUp(TMouseButton::Left, 0, 5, 5);
  EXPECT_FALSE(Win->Sizing);
}

}  // namespace
}  // namespace ohmora::display::test
