#pragma once
// Drawable, clickable screen objects and the ordered list a drawing window keeps them in.
//
// Geometry is held in world units of the owning window (4-byte reals); an object asks its
// window for the transform whenever it draws or hit-tests. The virtual operations form the one
// table every display object fills in: drawing (Draw honours Erase by drawing in the window
// colour), the per-step Refresh, hit testing, extents, and the mouse events the window
// delivers (pixel coordinates x, y; world coordinates X, Y).
//
// Erasing on removal is done by TNWin::RemoveObject (or DisposeObject) rather than in a
// destructor: by the time a C++ destructor runs, the derived class's Draw is already gone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/byte_stream.h"
#include "display/canvas.h"
#include "display/window_host.h"
#include "util/types.h"

namespace ohmora::display {

class TNWin;

// What a live part of an object tells the window before it draws (window.h: the layered
// repaint): every rectangle of pixels it is about to draw in, in client pixels. The answer says
// whether any of it can be seen: a part that nobody sees (under another window) need not be
// drawn, though drawing it does no harm.
class TLiveArea {
 public:
  virtual ~TLiveArea() = default;
  virtual bool Add(const TRect& r) = 0;
  // Anywhere in the window: for a part that cannot tell where it draws.
  virtual void AddAll() = 0;
};

// Which of an object's drawing changes from one step to the next.
enum class TLayerUse : std::uint8_t {
  Fixed,  // none: drawn once into the window's fixed layer
  Live,   // all of it: drawn at every step over the fixed layer
  Both,   // a fixed part, and a live part that Draw draws after it
};

class TBasicPoint {
 public:
  TBasicPoint(Single x, Single y) : X(x), Y(y) {}
  // Reads X then Y.
  explicit TBasicPoint(TByteReader& in);
  virtual ~TBasicPoint() = default;
  // Writes X then Y (IEEE 4-byte, little-endian).
  virtual void Store(TByteWriter& out);

  Single X;
  Single Y;
};

// A box in world units, kept normalised (X1 <= X2, Y1 <= Y2) by NormalizeExtent.
struct TExtent {
  Single X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

class TScreenObject : public TBasicPoint {
 public:
  // The point is constrained into the window's view (and snapped when the window snaps).
  TScreenObject(Single x, Single y, TNWin* window, int pokeMode);
  // Reads the stored record: X, Y, PenWidth, Color, PokeMode, version.
  TScreenObject(TByteReader& in, TNWin* window);

  // The record: X (4), Y (4), PenWidth (2), Color (4), PokeMode (2), version (4); 20 bytes.
  void Store(TByteWriter& out) override;
  // The format date code of the class; Store writes it.
  virtual std::uint32_t Version() const;
  // Resolves the object's references into the model after a display file is read.
  virtual bool Link() { return false; }
  virtual std::string LinkError() const { return {}; }
  virtual void Draw(TCanvas& canvas, bool erase);
  // Draws in the window colour; with repaintBehind the objects that meet the box redraw.
  virtual void Erase(TCanvas& canvas, bool repaintBehind);
  // Called once per simulation step; true when the object redrew itself.
  virtual bool Refresh(TCanvas& canvas);
  virtual void ViewChanged(Single dXMin, Single dXMax, Single dYMin, Single dYMax);
  virtual bool HitTest(Single x, Single y);
  virtual bool GetExtent(TExtent& box, TRect& screen);
  virtual bool GetScreenRect(TRect& screen);
  // Redraws the object when it meets clip (only tests when canvas is null).
  virtual bool RepaintIn(TCanvas* canvas, const TRect& clip);
  virtual void MoveTo(Single x, Single y);
  virtual void Constrain(Single& x, Single& y);
  virtual void LeftDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void LeftUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void LeftDrag(TShiftState shift, int x, int y);
  virtual void LeftHold(int x, int y);
  virtual void DblClick(int x, int y);
  virtual void RightDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void RightUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void RightDrag(TShiftState shift, int x, int y);
  virtual void RightHold(int x, int y);
  virtual void Hover(TShiftState shift, int x, int y);
  // Whether a press of the button at the world point does something of the object's own (throws
  // a switch, steps a value, drags the object): the window then leaves the press to the object
  // rather than panning its view or offering a context menu. None by default.
  virtual bool TakesPress(TMouseButton button, Single x, Single y) const;

  // --- The layered repaint (window.h) ---
  // The object decides what of its drawing is fixed and what is live. Draw(c, false) must lay
  // the same pixels as Animate, DrawFixed and DrawLive in that order, each of the two parts
  // setting the pen, brush and font it relies on.
  virtual TLayerUse LayerUse() const { return TLayerUse::Fixed; }
  // The step's change of what the object shows that drawing alone does not make (the flow
  // dots move): the first thing Draw does.
  virtual void Animate() {}
  // The fixed part; by default the whole drawing of a fixed object, nothing of a live one.
  virtual void DrawFixed(TCanvas& canvas);
  // The live part; every rectangle it draws in is told to `area` first. By default a live
  // object draws whole and may draw anywhere.
  virtual void DrawLive(TCanvas& canvas, TLiveArea& area);
  // The pixel rectangles the fixed part covers, as the fixed part was drawn last; false when
  // the object cannot tell (anywhere is then assumed).
  virtual bool FixedBounds(TCanvas& canvas, std::vector<TRect>& out);

  TNWin* Window;
  std::int32_t LinkRef = 0;     // model record the object shows, set by Link; 0 = none
  std::uint32_t StoredVersion;  // the version of the record read, or of the last Store
  std::int16_t PokeMode;        // how the object reacts to the mouse
  bool RepaintOnErase = false;  // removal repaints what lies behind
  bool Freeing = false;         // being freed by its list: no erasing
  bool Drawable = true;         // takes part in RepaintRect
  TColor Color = ColorBlack;
  std::int16_t PenWidth = 1;
  bool Grabbed = false;    // holds the mouse from a press until its release
  std::int16_t Layer = 0;  // -1, 0 or 1: pass in a layered window

  // 11 September 1995.
  static constexpr std::uint32_t BaseVersion = 35630;
};

class TPokeObject : public TScreenObject {
 public:
  TPokeObject(Single x, Single y, TNWin* window, int pokeMode, std::int32_t number);
  TPokeObject(TByteReader& in, TNWin* window) : TPokeObject(in, window, false) {}

  // The screen object record, then Number (4), X1, X2, Y1, Y2 (4 each); 40 bytes.
  void Store(TByteWriter& out) override;
  void Draw(TCanvas& canvas, bool erase) override;
  bool HitTest(Single x, Single y) override;
  bool GetExtent(TExtent& box, TRect& screen) override;
  bool GetScreenRect(TRect& screen) override;
  bool RepaintIn(TCanvas* canvas, const TRect& clip) override;
  void MoveTo(Single x, Single y) override;
  void LeftDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void LeftUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void LeftDrag(TShiftState shift, int x, int y) override;
  void DblClick(int x, int y) override;
  void RightDown(TMouseButton button, TShiftState shift, int x, int y) override;
  // In an edit mode (poke modes 1 to 9) the object moves or edits itself on a press.
  bool TakesPress(TMouseButton button, Single x, Single y) const override;

  virtual void ResetDrag();
  // Recomputes Extent from the geometry, then normalises it.
  virtual void UpdateExtent();
  virtual void NormalizeExtent();
  virtual void CustomDown(TMouseButton button, TShiftState shift, int x, int y);
  // The object's dialog (edit mode); true when something was entered.
  virtual bool Edit() { return false; }
  // The object's run-time action.
  virtual bool Act() { return false; }

  std::int32_t Number;  // the model element shown (bus number and the like); 0 = none
  Single DragDX = 0, DragDY = 0;
  bool CaptureMouse = false;
  TExtent Extent;

 protected:
  // Lines stored before 11 September 1995 have no Number and box after the screen object part;
  // oldLineRule is set by the line classes so that their old records still read.
  TPokeObject(TByteReader& in, TNWin* window, bool oldLineRule);
  // The box in pixels, left <= right and top <= bottom.
  TRect ScreenBox() const;
};

// The window's objects in drawing order. The list owns them.
class TScreenLList {
 public:
  struct TNode {
    std::unique_ptr<TScreenObject> Obj;
    TNode* Next = nullptr;
  };

  TScreenLList() = default;
  TScreenLList(const TScreenLList&) = delete;
  TScreenLList& operator=(const TScreenLList&) = delete;
  ~TScreenLList() { Clear(); }

  TNode* Head() const { return HeadV; }
  TNode* Tail() const { return TailV; }
  int Count() const { return CountV; }
  // Changes with every append, removal and clear, so a walk can tell that the list changed
  // under it.
  unsigned long Generation() const { return GenerationV; }

  // Adds at the tail and returns the object.
  TScreenObject& Append(std::unique_ptr<TScreenObject> obj);
  // Unlinks the first node holding obj and hands the object back (null when absent). `before`
  // receives the node before it (null when it was the first or absent), so a walk can go on.
  std::unique_ptr<TScreenObject> Remove(TScreenObject* obj, TNode** before = nullptr);
  bool Contains(const TScreenObject* obj) const;
  // Frees every object (marked Freeing: no drawing) and every node.
  void Clear();

  class iterator {
   public:
    explicit iterator(TNode* n) : N(n) {}
    TScreenObject& operator*() const { return *N->Obj; }
    TScreenObject* operator->() const { return N->Obj.get(); }
    iterator& operator++() {
      N = N->Next;
      return *this;
    }
    bool operator!=(const iterator& o) const { return N != o.N; }
    bool operator==(const iterator& o) const { return N == o.N; }

   private:
    TNode* N;
  };
  iterator begin() const { return iterator(HeadV); }
  iterator end() const { return iterator(nullptr); }

 private:
  TNode* HeadV = nullptr;
  TNode* TailV = nullptr;
  int CountV = 0;
  unsigned long GenerationV = 0;
};

}  // namespace ohmora::display
