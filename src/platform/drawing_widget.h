#pragma once
// The Qt widget that shows a drawing window (TBWin / TNWin) and hosts it: it keeps the image of
// the client area, paints it, and forwards the mouse (the wheel included), keys, resizes, moves,
// window-manager commands and tooltip requests into the window. The window's logic lives in
// display/; this only translates.
//
// The frame whose size and place the window's percentages set is the widget's top-level window,
// or the MDI subwindow it sits in; SetFrame chooses another. Placements are percentages of the
// screen for a top-level frame and of the workspace for a subwindow.
//
// Qt reports a user's move or resize as a stream of events with no end marker, so a burst that
// has been quiet for UserActionQuietMs counts as one completed action: the window then hears the
// window command (ScMove / ScSize) and the completed move or resize, once. A geometry change is
// the user's when it comes from the window system (not at the first placement after showing) or
// happens while a mouse button is held (dragging a subwindow's frame), and the window did not
// ask for it; the program's own changes are wrapped in a TProgrammaticChange.

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "display/window.h"
#include "display/window_host.h"
#include "platform/qt_canvas.h"
#include "platform/qt_services.h"

namespace ohmora::platform {

class TDrawingWidget : public QWidget, public display::TWindowHost {
  Q_OBJECT

 public:
  explicit TDrawingWidget(QWidget* parent = nullptr);
  ~TDrawingWidget() override;

  // Builds a window of class W on this widget (its host) and takes ownership of it.
  template <class W, class... Args>
  W& Install(Args&&... args) {
    auto win =
        std::make_unique<W>(static_cast<display::TWindowHost&>(*this), std::forward<Args>(args)...);
    W& ref = *win;
    SetWindow(std::move(win));
    return ref;
  }
  // Takes a window built on this widget as its host.
  void SetWindow(std::unique_ptr<display::TBWin> window);
  display::TBWin* Window() const { return Win.get(); }
  void SetFrame(QWidget* frame);
  QWidget* Frame() const;
  // The image shown in the client area (every drawing finished).
  const QImage& ScreenImage();
  // The folder the save dialogs (the screen bitmap, a chart's data) start in, asked each time
  // one opens; the working folder when unset or empty.
  void SetSaveFolder(std::function<std::string()> folder) { SaveFolder = std::move(folder); }
  // Whether a file chosen in a save or print dialog may be written (not one of the open case's
  // own files, no link, no folder laid out read-only); the check tells the user why not, and
  // nothing is written then. Unset: every file may.
  void SetWriteCheck(TWriteCheck check) { WriteCheck = std::move(check); }

  static constexpr int UserActionQuietMs = 250;
  // The frame is being moved / resized by the user: the window hears of it once the burst of
  // such changes has been quiet for UserActionQuietMs.
  void NoteUserMove();
  void NoteUserResize();

  // Moves, resizes, state changes and closes of the frame made while one of these lives are the
  // program's own (a script's window command) and are not reported as the user's.
  class TProgrammaticChange {
   public:
    explicit TProgrammaticChange(TDrawingWidget& w) : W(w) { ++W.Programmatic; }
    ~TProgrammaticChange() { --W.Programmatic; }
    TProgrammaticChange(const TProgrammaticChange&) = delete;
    TProgrammaticChange& operator=(const TProgrammaticChange&) = delete;

   private:
    TDrawingWidget& W;
  };

  // --- TWindowHost ---
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  int Left() const override;
  int Top() const override;
  int Width() const override;
  int Height() const override;
  void SetLeft(int px) override;
  void SetTop(int px) override;
  void SetWidth(int px) override;
  void SetHeight(int px) override;
  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  display::TCanvas& WindowCanvas() override;
  display::TCanvas& WindowCanvasUnshown() override;
  void ShowChanged(const std::vector<display::TRect>& rects) override;
  std::vector<display::TRect> VisibleRects() const override;
  std::unique_ptr<display::TSurface> CreateSurface(int width, int height) override;
  void Invalidate() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  display::TPoint CursorPos() const override;
  Extended WallSeconds() const override;
  void Beep() override;
  void CopyToClipboard(display::TSurface& image) override;
  void PrintWindow() override;
  bool AskSaveFileName(const std::string& filter, const std::string& title,
                       std::string& fileName) override;
  bool SaveScreenBitmap(const std::string& fileName) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void EnsureScreen();
  void FinishUserMove();
  void FinishUserResize();
  void WatchFrame();
  bool ByUser(QEvent* event, bool asRequested) const;

  std::unique_ptr<display::TBWin> Win;
  QImage Screen;
  TQtCanvas ScreenCanvas;
  bool Dirty = true;
  std::function<std::string()> SaveFolder;
  TWriteCheck WriteCheck;
  QPointer<QWidget> FrameOverride;
  QPointer<QWidget> Watched;
  // What the window last asked for, to tell its own moves and resizes from the user's.
  QPoint RequestedPos{-1000000, -1000000};
  QSize RequestedSize{-1, -1};
  int Programmatic = 0;
  QTimer MoveQuiet, ResizeQuiet;
  bool UserMoving = false, UserResizing = false;
  bool PlacementPending = false;  // the window system's first placement after a show
};

}  // namespace ohmora::platform
