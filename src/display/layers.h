#pragma once
// The layered repaint of a drawing window: what does not change between steps is drawn once,
// the rest at every step over it, and only what changed is shown.
//
// Every object says what of its drawing is fixed and what is live (screen_object.h). The
// fixed layer is an image of the window holding the background and the fixed part of every
// object, drawn in the window's order; it is drawn again only when the window's size, view,
// colour or font, its list of objects or the display settings change, and the last two layers
// are kept, so zooming back or scrolling back finds the layer it left. A frame then
//   1. copies the fixed layer back over the rectangles the live parts drew in at the last frame
//      (the screen is then the fixed layer everywhere);
//   2. walks the objects in drawing order: a live part tells the rectangles it is about to draw
//      in, which join the frame's damage, and draws; a fixed part that comes after a live part
//      in the order and meets the damage is drawn again, clipped to each damage rectangle it
//      meets;
//   3. shows the rectangles of this frame's and the last frame's damage.
// The frame is then the full repaint pixel for pixel. Outside the damage no live part drew and
// the fixed layer holds what the full repaint leaves. Inside it, a pixel holds the fixed
// layer's value until the first live part that may draw it; from there on every later drawing
// of that pixel happens again in order (live parts whole, fixed parts clipped to the damage),
// so the last drawing of the pixel is the full repaint's last drawing of it; and where nothing
// draws the pixel after that point, it keeps the fixed layer's value, which is the full
// repaint's value whenever no live part drew it. This holds for drawing that covers its pixels
// (lines, shapes, text on its filled box), which is all the displays draw.
//
// Only what can be seen is drawn: a live part that tells a rectangle no part of which is
// visible (the window's client area under another window of the program) draws nothing there,
// and the parts of the screen so left out of date are drawn before the platform shows them.
//
// The rectangles a fixed part covers are asked for when the layer is drawn; an object that
// cannot tell is taken to cover the whole window and is drawn again whenever anything live
// came before it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/screen_object.h"
#include "util/types.h"

namespace ohmora::display {

class TNWin;

class TLayeredRepaint {
 public:
  explicit TLayeredRepaint(TNWin& window);
  ~TLayeredRepaint();
  TLayeredRepaint(const TLayeredRepaint&) = delete;
  TLayeredRepaint& operator=(const TLayeredRepaint&) = delete;

  // One frame on the window's canvas; animate: the objects take the step's change of state
  // first (not when a frame only brings hidden parts up to date for the platform).
  void Frame(bool animate = true);
  // The platform is about to show these rectangles: parts the last frames left out as hidden
  // are drawn first.
  void PrepareShown(const std::vector<TRect>& rects);
  // The fixed layers are out of date (an object moved or was edited, a display setting changed).
  void FixedChanged() { ++Revision; }
  // The window was painted whole by other means: the next frame copies the whole layer first.
  void ScreenRepainted();

  // What the last frame did (for tests and benchmarks).
  struct TFrameCounts {
    int LayerBuilds = 0;        // fixed layers drawn so far
    std::size_t LiveRects = 0;  // damage rectangles of the frame
    std::size_t Redraws = 0;    // fixed parts drawn again, counted per damage rectangle
    long long DamagePixels = 0; // the area of the damage rectangles, overlaps counted twice
  };
  const TFrameCounts& Counts() const { return CountsV; }

  // Layers kept: the present view and the one before it.
  static constexpr std::size_t KeptLayers = 2;
  // The damage is looked up in cells of this many pixels.
  static constexpr int CellSize = 64;
  // What is shown is rounded out to tiles of this many pixels.
  static constexpr int TileSize = 32;

 private:
  // What a fixed layer was drawn for.
  struct TKey {
    int Width = 0, Height = 0;
    int OriginX = 0, OriginY = 0, DrawWidth = 0, DrawHeight = 0;
    Single XMin = 0, XMax = 0, YMin = 0, YMax = 0;
    TColor Color = 0;
    int FontHeight = 0;
    bool FontBold = false;
    std::string FontFace;
    unsigned long Generation = 0;
    unsigned long Revision = 0;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  struct TEntry {
    TScreenObject* Obj = nullptr;
    TLayerUse Use = TLayerUse::Fixed;
    bool Anywhere = false;       // the fixed part could not tell where it draws
    std::vector<TRect> Bounds;   // where the fixed part draws
  };
  struct TLayer {
    TKey Key;
    std::unique_ptr<TSurface> Image;
    TCanvasState State;  // the canvas after the background, as every object starts from it
    std::vector<TEntry> Entries;  // in drawing order
    unsigned long Id = 0;
    unsigned long LastUse = 0;
  };
  class TDamage;

  TKey CurrentKey() const;
  TLayer& LayerFor(const TKey& key);
  void Build(TLayer& layer);
  // The fixed part drawn again inside every damage rectangle it meets.
  void Redraw(const TEntry& e, TCanvas& canvas, const TCanvasState& state);
  std::vector<TRect> Tiles(const std::vector<TRect>& a, const std::vector<TRect>& b) const;

  TNWin& W;
  std::vector<std::unique_ptr<TLayer>> Layers;
  std::unique_ptr<TDamage> Damage;
  std::vector<TRect> LastDamage;
  unsigned long LastLayerId = 0;  // 0: none yet
  std::vector<int> Meeting;
  bool ScreenKnown = false;
  // What the last frame could see, when not all of the window.
  std::vector<TRect> LastVisible;
  bool PartlyHidden = false;
  bool ShowAll = false;  // the frame of PrepareShown: everything counts as seen
  unsigned long Revision = 0;
  unsigned long Uses = 0;
  TFrameCounts CountsV;
};

}  // namespace ohmora::display
