#pragma once
// The element dialogs a double click on a oneline symbol opens in run mode: bus, capacitor,
// load, generator (the "Information Dialog" item of the generator menu), line and transformer.
//
// Each dialog shows the element's present data, every box that can be edited with the digits
// its value holds. OK turns the quantities the user edited, and only those, into script events
// handed to the executor, so a change made here is applied and recorded exactly like a scripted
// one, and OK on a dialog left alone changes and records nothing; Cancel sends nothing. A box whose text is not a number is skipped (bus,
// capacitor, load, generator) or stands for the present value (line, transformer). A value that
// reads as a number but makes no sense for the element (a negative rating, a zero impedance, a
// tap ratio of 0, a value beyond what the model can hold) is refused with a message naming the
// box; the dialog then stays open and nothing of it is applied.
//
// Every control carries its name as the Qt object name ("MW", "MaxMvr", "GroupBox1", ...), so
// tests and the monkey find them as a user finds them by their captions.

#include "oneline/oneline_window.h"
#include "windows/desktop.h"

namespace ohmora::windows {

// Sets the bus, capacitor, load, generator, line and transformer hooks of the desktop, and the
// generator menu when no other family has set one.
void RegisterElementDialogs(TDesktop& desktop);

// The oneline's dialogs interface over the desktop's hooks: the main window gives one to each
// oneline window it opens. A hook left empty shows nothing.
class THookedElementDialogs : public oneline::TElementDialogs {
 public:
  explicit THookedElementDialogs(TDesktop& desktop) : Desktop(desktop) {}
  bool ShowBus(oneline::TBusObject& symbol) override;
  bool ShowCapacitor(oneline::TCapObject& symbol) override;
  bool ShowLoad(oneline::TLoadObject& symbol) override;
  bool ShowGeneratorMenu(oneline::TGenObject& symbol, int x, int y) override;
  bool ShowLine(oneline::TMultiLineObject& symbol) override;
  bool ShowTransformer(oneline::TTransformerObject& symbol) override;
  bool ShowContextMenu(oneline::TPwrflowOneline& window, const oneline::TElementHit& hit, int x,
                       int y) override;

 private:
  TDesktop& Desktop;
};

// The caption of the generator menu's item that opens the generator dialog.
inline constexpr const char* GeneratorInformationItem = "Information Dialog";

// The items of a oneline's context menu (the QMenu's object name is "ElementMenu"): for the
// element, its dialog, its switch and (a generator) the curve windows; then the view's.
inline constexpr const char* ZoomInItem = "Zoom In";
inline constexpr const char* ZoomOutItem = "Zoom Out";
inline constexpr const char* FitToWindowItem = "Fit to Window";

}  // namespace ohmora::windows
