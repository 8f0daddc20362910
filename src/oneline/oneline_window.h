#pragma once
// The oneline window: a drawing window that reads a ".omd" display file, links every symbol to
// the open case, and repaints the whole diagram at every simulation step (the symbols read the
// model and move their flow dots while drawing).
//
// Display settings every symbol consults:
//   display mode    10 + 2 d + v: d the display detail (0 complete, 1 moderate, 2 minimal), v 1
//                   for voltages in per unit; set as the poke mode of every object, so it also
//                   makes them run-mode objects (a double click acts);
//   animation       0 no flow dots, 1 dots that advance on every redraw, 2 dots drawn where they
//                   are (the out-of-step repaint right after a user action);
//   pie chart style 0 MVA, 1 MW, 2 Mvar, held by every pie chart.
//
// The window reaches the case through the simulation context; without one (a display opened
// for drawing only) every symbol stays unlinked and draws without live values.

#include <cstdint>
#include <string>

#include "display/text_objects.h"
#include "display/window.h"
#include "util/types.h"

namespace ohmora::engine {
struct TSimContext;
}
namespace ohmora::model {
class PowerSystem;
}

namespace ohmora::oneline {

class TBusObject;
class TCapObject;
class TLoadObject;
class TGenObject;
class TMultiLineObject;
class TTransformerObject;
class TPwrflowOneline;
struct TElementHit;

// The element dialogs and the generator menu that a double click in run mode opens. The desktop
// program provides them; without them a double click does nothing. Each returns whether it
// showed anything.
class TElementDialogs {
 public:
  virtual ~TElementDialogs() = default;
  virtual bool ShowBus(TBusObject& symbol) = 0;
  virtual bool ShowCapacitor(TCapObject& symbol) = 0;
  virtual bool ShowLoad(TLoadObject& symbol) = 0;
  // The popup menu at the generator's point (pixels): the information dialog and the curves.
  virtual bool ShowGeneratorMenu(TGenObject& symbol, int x, int y) = 0;
  virtual bool ShowLine(TMultiLineObject& symbol) = 0;
  virtual bool ShowTransformer(TTransformerObject& symbol) = 0;
  // The context menu of a right click at (x, y) pixels that no switch box or value field took:
  // the element's actions when the click hit one, the view's (zoom) when it hit none.
  virtual bool ShowContextMenu(TPwrflowOneline& /*window*/, const TElementHit& /*hit*/, int /*x*/,
                               int /*y*/) {
    return false;
  }
  // A word to the user where the program shows such things (the status line): a press that
  // the simulation will not follow as the user would expect says why.
  virtual void ShowNote(const std::string& /*text*/) {}
};

// What reading a display file gave.
struct TDisplayReadResult {
  bool Found = false;   // the file exists
  bool Empty = false;   // it held no object
  std::string Error;    // a damaged file: the message (file and byte offset); the objects read
                        // before the damage are kept
};

class TPwrflowOneline : public display::TNWin {
 public:
  TPwrflowOneline(display::TWindowHost& host, engine::TSimContext* context);

  bool LoadObject(display::TByteReader& in, std::uint16_t code) override;
  bool StoreObject(display::TByteWriter& out, display::TScreenObject& obj) override;
  // Every step: the diagram repainted (the layered repaint of display/layers.h: the fixed
  // drawing is kept, the live parts drawn over it), then the hold repeat of a button held on a
  // value field.
  void UpdateDisplay(Single t) override;
  // An expose of the window: everything drawn, the dots where they are.
  void Paint(display::TCanvas& canvas) override;

  // Reads the display file, links every object and applies the present display mode. A file
  // damaged part-way keeps what was read before the damage and says where it stopped.
  TDisplayReadResult ReadDisplay(const std::string& path);

  // The display's settings record applied again for the window's present size: the text keeps
  // the proportion to the window the file gives it. A window is placed only after its file is
  // read (the record gives the size to open at), so the font the reading set was for the
  // window's size before the placement; the placement's own resize keeps the font as it was.
  void FitFontToWindow();

  void SetDisplayMode(int mode);
  void SetPieChartStyle(int style);
  // A repaint between simulation steps: the dots are drawn where they are.
  void RepaintStill();

  // --- The view ---
  // Zoom and pan change the world rectangle shown (ScrollView), so everything drawn follows the
  // one world-to-screen transform; the text keeps its size in pixels. The magnification stays
  // between MinZoom and MaxZoom of the view the display was read with.
  // Zooms by factor (above 1 in) about the pixel: the world point under it stays under it.
  void ZoomAbout(double factor, int px, int py);
  // Moves the drawing by dx, dy pixels (positive: right, down).
  void PanBy(int dx, int dy);
  // Every object in view: the view the display was drawn for when they all lie in it, else as
  // large as the window takes them with the drawing's proportions.
  void FitToWindow();
  // The view a student opens the display with: a display reaching beyond the view it was drawn
  // for is fitted to the window; one showing more than legibleBuses buses opens on that many of
  // the home area's buses, the ones nearest its middle (the rest a zoom out or a pan away).
  void OpenView(int homeAreaNumber, int legibleBuses);
  // The magnification against the view the display was read with.
  double Zoom() const;
  static constexpr double MinZoom = 0.25, MaxZoom = 40;

  // --- Mouse and keys ---
  // Left on what takes no press (or the middle button anywhere) and drag: pans. The wheel
  // scrolls (with Shift sideways), with Ctrl it zooms about the cursor. A right click that no
  // switch box or field takes opens the context menu (TElementDialogs) on its release.
  void MouseDown(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void MouseUp(display::TMouseButton button, display::TShiftState shift, int x, int y) override;
  void MouseMove(display::TShiftState shift, int x, int y) override;
  bool MouseWheel(int delta, int dx, display::TShiftState shift, int x, int y) override;
  // The element under the pixel and its present values.
  std::string ToolTipAt(int x, int y) override;
  // Besides the drawing window's keys: Ctrl and + or = zooms in, Ctrl and - out, Ctrl+0 fits.
  void HandleKey(int key, bool ctrl) override;
  // Pixels one notch of the wheel scrolls.
  static constexpr int WheelStep = 60;

  // The case, its context and the values the symbols read.
  engine::TSimContext* Context;
  model::PowerSystem* Case() const;
  // 0, 1 or 2 as above; 0 without a context.
  int Animation() const;
  // The present simulated time, for the events the symbols build.
  Extended Now() const;

  // True while RepaintAll draws into a buffer it has just cleared: value fields then have no old
  // text to wipe first.
  bool FreshBuffer = false;

  std::uint8_t BackRed = 255, BackGreen = 255, BackBlue = 0;
  std::uint8_t SpareFlag = 0;
  std::uint8_t CloseAction = 2;  // 2 closing frees the window; 3 only minimises it (main oneline)
  std::int16_t EmptyMark = 0;    // -999 when the display file held no objects
  std::string DisplayPath;       // the file read; display links are resolved beside it
  TElementDialogs* Dialogs = nullptr;
  // The view the display was first read with (the world rectangle it was drawn for).
  Single HomeXMin = 0, HomeXMax = 100, HomeYMin = 0, HomeYMax = 100;
  bool HomeKnown = false;

  // Type codes of the oneline's own records.
  static constexpr std::uint16_t CodeBasicPwrflow = 10100;
  static constexpr std::uint16_t CodeDisplayInfo = 10105;
  static constexpr std::uint16_t CodeOnelineLink = 10107;
  static constexpr std::uint16_t CodeBus = 10110;
  static constexpr std::uint16_t CodeBusAna = 10112;
  static constexpr std::uint16_t CodeCap = 10120;
  static constexpr std::uint16_t CodeLoad = 10130;
  static constexpr std::uint16_t CodeGen = 10142;
  static constexpr std::uint16_t CodeLineAna = 10162;
  static constexpr std::uint16_t CodeMultiLine = 10163;
  static constexpr std::uint16_t CodeTransformer = 10165;
  static constexpr std::uint16_t CodeTransAna = 10166;
  static constexpr std::uint16_t CodeCB = 10170;
  static constexpr std::uint16_t CodePieChart = 10172;

 private:
  int AnimationOverride = -1;
  // A view of the world box (x1, y1)-(x2, y2) with the proportions of the view the display was
  // drawn for, centred on the box and holding it whole.
  void ShowBox(Single x1, Single y1, Single x2, Single y2);
  void ChangeView(Single xMin, Single xMax, Single yMin, Single yMax);
  bool PanArmed = false, Panning = false, MenuPress = false;
  int PanX = 0, PanY = 0;
};

// The form the program opens: caption "Oneline", Courier New text of 13 pixels.
class TOnelineForm : public TPwrflowOneline {
 public:
  TOnelineForm(display::TWindowHost& host, engine::TSimContext* context);
  std::string Caption = "Oneline";
  // What closing does: true frees the window, false only minimises it (the main oneline).
  bool CloseFrees() const { return CloseAction != 3; }
};

// The settings record of a display file: the window's look travels with the file. Invisible.
class TOneLineDisplayInfo : public display::TScreenObject {
 public:
  // A record describing the window as it stands.
  explicit TOneLineDisplayInfo(TPwrflowOneline* window);
  // Reads the record, taking the defaults for fields an older version lacks, then applies it to
  // the window and runs the window's resize handling.
  TOneLineDisplayInfo(display::TByteReader& in, TPwrflowOneline* window);

  std::uint32_t Version() const override { return CurrentVersion; }
  // It draws nothing.
  bool FixedBounds(display::TCanvas&, std::vector<display::TRect>&) override { return true; }
  // The screen object record, then the window's present font height, percentages, flags, grid,
  // screen height, background and bold flag: 39 bytes in all.
  void Store(display::TByteWriter& out) override;
  // The font height scaled from the stored window and screen to the present ones; the flags,
  // grid and colour copied into the window.
  void ApplyToWindow();

  std::int16_t SavedFontHeight = 13;
  std::int16_t SavedWidthPct = 100, SavedHeightPct = 100;
  std::uint8_t SpareFlag = 0;
  std::uint8_t ScaleFonts = 1;
  std::uint8_t SnapToGrid = 0;
  std::int16_t GridX = 100, GridY = 100;
  std::int16_t SavedScreenHeight = 0;
  std::uint8_t BackRed = 255, BackGreen = 255, BackBlue = 0;
  std::uint8_t FontBold = 0;

  static constexpr std::uint32_t CurrentVersion = 35681;    // 31 October 1995
  static constexpr std::uint32_t ScreenHeightVersion = 791;
  static constexpr std::uint32_t ColourVersion = 35640;     // 21 September 1995
  static constexpr std::uint32_t BoldVersion = 35681;
  static constexpr std::size_t RecordBytes = 39;

 private:
  TPwrflowOneline* Oneline;
};

// A text that opens another display on a double click in run mode.
class TOnelinePokeObject : public display::TTextObject {
 public:
  TOnelinePokeObject(Single x, Single y, display::TNWin* window, std::string text,
                     std::string fileName, bool drawBox, int pokeMode);
  TOnelinePokeObject(display::TByteReader& in, display::TNWin* window);

  // The text object record, then FileName (256) and DrawBox (1): 553 bytes.
  void Store(display::TByteWriter& out) override;
  // The text, framed with a 2-pixel pen when DrawBox is set.
  void Draw(display::TCanvas& c, bool erase) override;
  bool FixedBounds(display::TCanvas& c, std::vector<display::TRect>& out) override;
  // Run mode: a "WINDOW" "OPEN" "ONELINE" event for the linked display, without a new solution.
  void DblClick(int x, int y) override;

  // The display to open: a bare name is looked for beside the display holding the link, then
  // beside the case; the ".omd" extension is added when the name has none. Empty when neither
  // folder has it.
  std::string ResolvedFileName() const;

  std::string FileName;
  bool DrawBox = false;
  static constexpr std::size_t RecordBytes = 553;
};

// The name under which the window dispatcher and scripts find a oneline: "ONELINE_" and the
// file name without its folder, upper case, every character other than a letter or digit made
// "_" ("ONELINE_DEMO_OMD" for cases/demo/DEMO.omd).
std::string OnelineWindowKey(const std::string& fileName);

// Whether the file is the case's main oneline (the "MAINONELINE" option), by its name without
// folder; the main oneline only minimises when closed.
bool IsMainOneline(const std::string& fileName, const std::string& mainOneline);

// The steps of opening a display that do not depend on the platform, on a form just created for
// it: its caption, key and close action, then the file read and linked and the display mode set
// (or the empty mark). The caller places and shows the form; a result with Found false means the
// file does not exist and the form is to be discarded.
TDisplayReadResult PrepareOnelineForm(TOnelineForm& form, const std::string& fileName,
                                      const std::string& caption, bool mainOneline);

// Where a display named in a link or a window command lies: a name with a folder is taken as it
// stands; a bare name is looked for in each folder in turn. ".omd" is added to a name without
// an extension, and the extension is matched whatever its case. Empty when not found.
std::string ResolveDisplayFile(const std::string& name, const std::string& firstFolder,
                               const std::string& secondFolder);

}  // namespace ohmora::oneline
