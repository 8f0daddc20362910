#include "windows/element_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "dispatch/loss_sensitivity.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "model/ltc.h"
#include "oneline/branches.h"
#include "oneline/element_info.h"
#include "oneline/symbols.h"
#include "solution/solution.h"
#include "solution/transformer_control.h"
#include "util/format.h"
#include "windows/charts.h"

namespace ohmora::windows {

namespace {

using engine::TEvent;
using util::FormatReal;

std::string Real(Extended v, int width, int decimals) {
  return FormatReal(v, width, decimals);
}

// A value the user may edit, the record's `held` shown times `factor`: the decimals of the
// layout when they hold it, else as many as it takes, so that a box left alone gives back
// exactly what the record holds.
std::string Held(Single held, Extended factor, int decimals) {
  return util::FormatRealExact(held, factor, decimals);
}
std::string Held(Single held, int decimals) {
  return Held(held, 1, decimals);
}

// What an element dialog has in common: captioned boxes in a form, OK and Cancel, and the check
// of the values on OK that keeps the dialog open with a message instead of applying nonsense.
//
// OK applies what the user changed and nothing else: a box counts as changed when its text no
// longer reads as the value it was filled with (retyping 300 over 300.0 changes nothing), a
// check box when it is no longer as it was. A quantity sent with others in one event (the two
// limits, the four cost terms) goes with the present values of the boxes left alone. So OK on a
// dialog nobody edited sends no event and changes nothing, and an edit never rewrites what the
// dialog showed rounded.
class TElementDialog : public QDialog {
 public:
  // Remembers which case is open at construction, so that Run can tell afterwards whether it is
  // still the same one. Derived constructors fill Form and, where they need room below it, Extra;
  // the buttons stay at the bottom whatever is added.
  TElementDialog(TDesktop& desktop, const char* caption)
      : QDialog(&desktop.MainWidget()), Desktop(desktop), Case(desktop.Context().System.get()) {
    setWindowTitle(caption);
    setObjectName(caption);
    auto* outer = new QVBoxLayout(this);
    Form = new QFormLayout;
    outer->addLayout(Form);
    Extra = new QVBoxLayout;
    outer->addLayout(Extra);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    Buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    // Connecting to QDialog::accept still reaches the accept() override below, because the slot is
    // virtual. The check of the values therefore runs for the OK button too.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(Buttons);
  }

  QLineEdit* Edit(QFormLayout* form, const char* name, const char* caption, const std::string& text,
                  bool readOnly = false) {
    auto* e = new QLineEdit(QString::fromStdString(text), this);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString(name) + "Label");
    form->addRow(label, e);
    Captions.push_back({e, caption});
    Initial[e] = e->text();
    return e;
  }
  QLineEdit* Edit(const char* name, const char* caption, const std::string& text,
                  bool readOnly = false) {
    return Edit(Form, name, caption, text, readOnly);
  }
  QCheckBox* Check(QFormLayout* form, const char* name, const char* caption, bool checked) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(name);
    c->setChecked(checked);
    form->addRow(c);
    InitialCheck[c] = checked;
    return c;
  }

  // Whether the user changed the box (see above).
  bool Changed(const QLineEdit* e) const {
    const auto it = Initial.find(e);
    if (it == Initial.end()) return true;
    if (e->text().trimmed() == it->second.trimmed()) return false;
    Single now = 0, before = 0;
    return !(Read(e, now) && util::StrToReal(it->second.toStdString(), before) && now == before);
  }
  bool Changed(const QCheckBox* c) const {
    const auto it = InitialCheck.find(c);
    return it == InitialCheck.end() || c->isChecked() != it->second;
  }
  bool AnyChanged(std::initializer_list<const QLineEdit*> boxes) const {
    return std::any_of(boxes.begin(), boxes.end(),
                       [this](const QLineEdit* e) { return Changed(e); });
  }
  // The box's number: what the user typed, or for a box left alone what it was filled with,
  // which gives back the record's value exactly; false when a changed box does not read as a
  // number.
  bool ValueOf(const QLineEdit* e, Single& v) const {
    if (Changed(e)) return Read(e, v);
    const auto it = Initial.find(e);
    return it != Initial.end() && util::StrToReal(it->second.toStdString(), v);
  }
  // A changed box's number; false when the box was left alone or does not read as one.
  bool Edited(const QLineEdit* e, Single& v) const { return Changed(e) && Read(e, v); }

  // The box's text as a number; false when it does not read as one ("nan", "inf" and junk
  // included).
  static bool Read(const QLineEdit* e, Single& v) {
    return util::StrToReal(e->text().toStdString(), v);
  }

  // The check on OK: the first refusal names its box and keeps the dialog open.
  void accept() override {
    // OK can be pressed again after a refusal, so the problems of the previous attempt must go
    // first; otherwise the dialog could never close.
    Problems.clear();
    Validate();
    if (!Problems.empty()) {
      Desktop.Context().Messages().ShowBox(Problems.front(), windowTitle().toStdString());
      return;
    }
    QDialog::accept();
  }

  // Shows the dialog modally with the stay-on-top windows lowered and the simulation held;
  // true when OK was pressed on the case it was opened for (the records it shows are that
  // case's: nothing may be applied to a case opened meanwhile).
  bool Run() {
    // The scope must span exec(), which runs its own event loop. Timers and other events are still
    // delivered there, which is why the case has to be compared again afterwards.
    TDesktop::TModalScope scope(Desktop);
    const bool ok = exec() == QDialog::Accepted;
    return ok && Desktop.Context().System.get() == Case;
  }

 protected:
  // Dialogs with nothing to apply keep this empty check, and OK then simply closes them.
  virtual void Validate() {}
  // Refuses the box's value when it reads as a number and the condition on it fails.
  void Require(const QLineEdit* e, bool ok, const char* why) {
    if (ok) return;
    // Quotes the text as typed, not the parsed number. A damping of -1, for example, is reported
    // as "Damping ": -1 is negative.
    Problems.push_back("\"" + CaptionOf(e) + "\": " + e->text().trimmed().toStdString() + " " +
                       why);
  }
  // A number that is finite once multiplied into the model's units (a float holds about 3e38).
  static bool FitsScaled(Single v, double factor) {
    // The product is taken in double and then narrowed, so that an overflow shows up as infinity.
    // With a factor of 1e4, a typed 1e35 becomes 1e39 and is refused, although 1e35 itself fits a
    // float.
    return std::isfinite(static_cast<float>(static_cast<double>(v) * factor));
  }
  std::string CaptionOf(const QLineEdit* e) const {
    for (const auto& [edit, caption] : Captions)
      if (edit == e) return caption;
    return e->objectName().toStdString();
  }

  // Builds an event of the present simulated time for the element at `index`.
  std::unique_ptr<TEvent> Make(std::uint8_t object, std::uint8_t field, std::int32_t index,
                               Single v1 = 0, Single v2 = 0) {
    // The time is read when the event is built, so events made in one Apply carry the simulated
    // time at which OK took effect, not the time the dialog was opened.
    auto e = std::make_unique<TEvent>(object, field, Desktop.Context().State.Time);
    e->Index = index;
    e->Value1 = v1;
    e->Value2 = v2;
    return e;
  }
  // Hands the event to the executor without a new solution: the next step solves.
  void Send(std::unique_ptr<TEvent> e) {
    engine::ExecuteNow(std::move(e), Desktop.Context(), false);
  }

  TDesktop& Desktop;
  const model::PowerSystem* Case;
  QFormLayout* Form;
  QVBoxLayout* Extra;
  QDialogButtonBox* Buttons;
  std::vector<std::string> Problems;
  std::vector<std::pair<const QLineEdit*, std::string>> Captions;
  std::map<const QLineEdit*, QString> Initial;
  std::map<const QCheckBox*, bool> InitialCheck;
};

// Does nothing for a null window or one that is not a oneline, since the cast then gives null. The
// Show functions call it after Cancel as well as after OK.
void RepaintOneline(display::TNWin* window) {
  if (auto* o = dynamic_cast<oneline::TPwrflowOneline*>(window)) o->RepaintStill();
}

// ---------------------------------------------------------------------------------------------

class TBusRunOptions : public TElementDialog {
 public:
  // Every box is read-only, so this dialog has no Apply. The kV value is derived: 1.02 per unit on
  // a base of 138 kV shows as 140.8.
  TBusRunOptions(TDesktop& d, const model::BusRec& bus) : TElementDialog(d, "Bus Information") {
    Edit("Number", "Bus Number", util::FormatInt(bus.Number, -1), true);
    Edit("Name", "Bus Name", bus.Name, true);
    Edit("AreaNumber", "Area Number", util::FormatInt(bus.AreaNumber, -1), true);
    Edit("voltpu", "Voltage (per unit)", Real(bus.Voltage, 6, 4), true);
    Edit("voltkv", "Voltage (kV)", Real(bus.Voltage * bus.BaseKV, 6, 1), true);
  }
};

bool ShowBus(TDesktop& d, oneline::TBusObject& symbol) {
  model::PowerSystem* s = d.Context().System.get();
  // Record indices start at 1, so a LinkRef of 0 or less means the symbol has no bus. The upper
  // bound keeps an index beyond the case's buses from being used.
  if (!s || symbol.LinkRef <= 0 || symbol.LinkRef > s->BusCount()) return false;
  TBusRunOptions dialog(d, s->Bus(symbol.LinkRef));
  dialog.Run();
  RepaintOneline(symbol.Window);
  // True says that a dialog was shown, not that anything was changed; Cancel gives true as well.
  return true;
}

// ---------------------------------------------------------------------------------------------

class TCapRunOptions : public TElementDialog {
 public:
  TCapRunOptions(TDesktop& d, int busIndex)
      : TElementDialog(d, "Capacitor Information"), Bus(busIndex) {
    const model::BusRec& bus = d.Context().System->Bus(busIndex);
    Edit("Number", "Bus Number", util::FormatInt(bus.Number, -1), true);
    Mvar = Edit("Mvar", "Nominal Mvar", Held(bus.CapacitorOn ? bus.CapacitorB : 0.0F, 100, 1));
  }
  void Apply() {
    Single v;
    if (Edited(Mvar, v)) Send(Make(engine::ObjCap, engine::FldMvrBase, Bus, v));
  }

 private:
  void Validate() override {
    Single v;
    if (Edited(Mvar, v)) Require(Mvar, FitsScaled(v, 0.01), "is beyond range");
  }
  int Bus;
  QLineEdit* Mvar;
};

bool ShowCapacitor(TDesktop& d, oneline::TCapObject& symbol) {
  model::PowerSystem* s = d.Context().System.get();
  if (!s || symbol.LinkRef <= 0 || symbol.LinkRef > s->BusCount()) return false;
  TCapRunOptions dialog(d, symbol.LinkRef);
  if (dialog.Run()) dialog.Apply();
  RepaintOneline(symbol.Window);
  return true;
}

// ---------------------------------------------------------------------------------------------

class TLoadRunTimeOptions : public TElementDialog {
 public:
  TLoadRunTimeOptions(TDesktop& d, const oneline::TLoadObject& symbol)
      : TElementDialog(d, "Load Options"), Bus(symbol.LinkRef) {
    const model::PowerSystem& s = *d.Context().System;
    const model::BusRec& bus = s.Bus(Bus);
    Edit("Number", "Bus Number", util::FormatInt(symbol.Number, -1), true);
    MW = Edit("MW", "Base MW Value", Held(bus.SchedLoadP, 100, 1));
    Mvar = Edit("Mvar", "Base MVR Value", Held(bus.SchedLoadQ, 100, 1));
    const Single mult = bus.AreaIndex > 0 ? s.Area(bus.AreaIndex).LoadPMultiplier : 1.0F;
    Edit("AreaMult", "Area Load Multiplier", Real(mult, 5, 2), true);
  }
  void Apply() {
    Single v;
    if (Edited(MW, v)) Send(Make(engine::ObjLoad, engine::FldMWBase, Bus, v));
    if (Edited(Mvar, v)) Send(Make(engine::ObjLoad, engine::FldMvrBase, Bus, v));
  }

 private:
  void Validate() override {
    Single v;
    for (QLineEdit* e : {MW, Mvar})
      if (Edited(e, v)) Require(e, FitsScaled(v, 0.01), "is beyond range");
  }
  int Bus;
  QLineEdit *MW, *Mvar;
};

bool ShowLoad(TDesktop& d, oneline::TLoadObject& symbol) {
  model::PowerSystem* s = d.Context().System.get();
  if (!s) return false;
  // Link() comes before the test because LinkRef is what the test and the dialog then use.
  symbol.Link();
  if (symbol.LinkRef <= 0 || symbol.LinkRef > s->BusCount()) return false;
  TLoadRunTimeOptions dialog(d, symbol);
  if (dialog.Run()) {
    // The case may have been re-read while the dialog was up.
    if (symbol.Link()) dialog.Apply();
  }
  RepaintOneline(symbol.Window);
  return true;
}

// ---------------------------------------------------------------------------------------------

// The generator's loss sensitivity at the present solution, for the dialog only: the dispatch
// keeps the values of its own last computation, so that looking at a generator never changes
// what the simulation does next.
Single GeneratorLossSensitivity(model::PowerSystem& s, const model::GenRec& g) {
  // A generator at the slack bus (type 3) has no loss sensitivity of its own, and one without a
  // valid bus is treated alike. The range test must come first, since Bus() is called with the
  // index.
  if (g.BusIndex < 1 || g.BusIndex > s.BusCount() || s.Bus(g.BusIndex).Type == 3) return 0;
  // With a dead bus or a failed solution there is no usable operating point to differentiate, so
  // the stored value is shown instead.
  if (!s.Bus(g.BusIndex).Energised || s.ErrorCode != 0) return g.LossSensitivity;
  // The Jacobian is built and factored before the sensitivity is asked for, so that the answer
  // belongs to the present voltages and not to an earlier factorization. The sign is turned to
  // suit the 1 - L in the marginal cost.
  solution::BuildAndFactorJacobian(s);
  return -dispatch::BusLossSensitivity(s, g.BusIndex);
}

class TGenRunOptions : public TElementDialog {
 public:
  TGenRunOptions(TDesktop& d, const oneline::TGenObject& symbol)
      : TElementDialog(d, "Generator Information"), Gen(symbol.LinkRef), Oneline(symbol.Window) {
    model::PowerSystem& s = *d.Context().System;
    const model::GenRec& g = s.Gen(Gen);
    const Single p = dispatch::MWOutput(g, d.Context().Settings);
    const Single loss = GeneratorLossSensitivity(s, g);
    AtSlack = g.BusIndex >= 1 && g.BusIndex <= s.BusCount() && s.Bus(g.BusIndex).Type == 3;

    Edit("Number", "Bus Number", util::FormatInt(symbol.Number, -1), true);
    // The outputs are the present solution's, not values the record was given: shown to the
    // layout's tenth of a MW or Mvar (a box left alone is not applied, so nothing is rounded).
    MW = Edit("MW", "MW Output", Real(static_cast<Extended>(p) * 100, 0, 1));
    Mvar = Edit("Mvar", "Mvar Output", Real(static_cast<Extended>(g.Q) * 100, 0, 1));
    Voltage = Edit("Voltage", "Per Unit Voltage Setpoint", Held(g.VoltageSetpoint, 4));
    MaxMvr = Edit("MaxMvr", "Max Mvar Output", Held(g.QMax, 100, 0));
    MinMvr = Edit("MinMvr", "Min Mvar Output", Held(g.QMin, 100, 0));
    MaxMW = Edit("MaxMW", "Max. MW Output", Held(g.PMax, 100, 1));
    MinMW = Edit("MinMW", "Min. MW Output", Held(g.PMin, 100, 1));
    auto* cost = new QGroupBox("Fuel Cost Curve Values", this);
    cost->setObjectName("CostGroup");
    auto* costForm = new QFormLayout(cost);
    // The record holds b, c and d per unit of 100 MW; the boxes per MW.
    EdA = Edit(costForm, "EdA", "A ($/h)", Held(g.CostA, 1, 1));
    EdB = Edit(costForm, "EdB", "B ($/MWh)", Held(g.CostB, 1e-2L, 1));
    EdC = Edit(costForm, "EdC", "C ($/MW\u00b2h)", Held(g.CostC, 1e-4L, 4));
    EdD = Edit(costForm, "EdD", "D ($/MW\u00b3h)", Held(g.CostD, 1e-6L, 4));
    Form->addRow(cost);
    RampRate = Edit("RampRate", "MW Ramp Rate Limits (MW/min)", Held(g.RampUp, 100, 1));
    H = Edit("H", "Inertia Constant (s)", Held(g.H, 1));
    D = Edit("D", "Damping ", Held(g.Damping, 3));
    AGC = Check(Form, "AGC", "Available for AGC", g.OnAGC);
    AVR = Check(Form, "AVR", "Available for AVR", g.AVROn);
    AVR->setVisible(!AtSlack);
    Edit("LossSen", "Loss Sensitivity", Real(loss, 6, 4));
    // $/h per pu over (1 - L), per MW: (b + 2 c P + 3 d P^2) / ((1 - L) 100).
    const double marginal =
        (static_cast<double>(g.CostB) + 2.0 * g.CostC * p + 3.0 * g.CostD * p * p) /
        ((1.0 - loss) * 100.0);
    Edit("MarginalCost", "Marginal Cost ", Real(marginal, 6, 1), true);
  }

  void Apply() {
    Single a, b, c, dd;
    if (Edited(Voltage, a)) Send(Value(engine::FldSetVolt, a));
    // Both limits go in one event: a box left alone sends the record's own value.
    auto pair = [&](std::uint8_t field, QLineEdit* minBox, QLineEdit* maxBox) {
      Single lo, hi;
      if (!AnyChanged({minBox, maxBox}) || !ValueOf(minBox, lo) || !ValueOf(maxBox, hi)) return;
      if (lo > hi) std::swap(lo, hi);
      Send(Value(field, lo, hi));
    };
    pair(engine::FldMvrLimits, MinMvr, MaxMvr);
    pair(engine::FldMWLimits, MinMW, MaxMW);
    if (Edited(MW, a)) Send(Value(engine::FldMW, a));
    if (Edited(Mvar, a)) Send(Value(engine::FldMvr, a));
    if (AnyChanged({EdA, EdB, EdC, EdD}) && ValueOf(EdA, a) && ValueOf(EdB, b) && ValueOf(EdC, c) &&
        ValueOf(EdD, dd)) {
      auto e = std::make_unique<engine::TEvent4>(engine::ObjGen, engine::FldCostModel1,
                                                 Desktop.Context().State.Time);
      e->Index = Gen;
      e->Value1 = a;
      e->Value2 = b;
      e->Value3 = c;
      e->Value4 = dd;
      Send(std::move(e));
    }
    if (Edited(RampRate, a)) Send(Value(engine::FldMWRampLimits, a, a));
    if (Changed(AGC)) Send(Value(engine::FldAGC, AGC->isChecked() ? 1.0F : 0.0F));
    if (!AtSlack && Changed(AVR)) Send(Value(engine::FldAVR, AVR->isChecked() ? 1.0F : 0.0F));
    if (Edited(H, a)) Send(Value(engine::FldInertia, a));
    if (Edited(D, a)) Send(Value(engine::FldDamping, a));
  }

 private:
  std::unique_ptr<TEvent> Value(std::uint8_t field, Single v1, Single v2 = 0) {
    return Make(engine::ObjGen, field, Gen, v1, v2);
  }
  // Ctrl+D saves a bitmap of the screen, as it does in the drawing windows.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_D && (e->modifiers() & Qt::ControlModifier) && Oneline) {
      Oneline->SaveScreenBitmap();
      return;
    }
    TElementDialog::keyPressEvent(e);
  }
  void Validate() override {
    Single v;
    if (Edited(Voltage, v)) Require(Voltage, v > 0 && v < 10, "is not a voltage setpoint");
    for (QLineEdit* e : {MW, Mvar, MaxMvr, MinMvr, MaxMW, MinMW, RampRate})
      if (Edited(e, v)) Require(e, FitsScaled(v, 0.01), "is beyond range");
    // The record holds b, c and d per unit of 100 MW: x 100, x 100^2, x 100^3.
    const std::pair<QLineEdit*, double> costs[] = {{EdA, 1}, {EdB, 1e2}, {EdC, 1e4}, {EdD, 1e6}};
    for (const auto& [e, factor] : costs)
      if (Edited(e, v)) Require(e, FitsScaled(v, factor), "is beyond range");
    if (Edited(H, v)) Require(H, v >= 0, "is negative");
    if (Edited(D, v)) Require(D, v >= 0, "is negative");
  }

  int Gen;
  display::TNWin* Oneline;
  bool AtSlack = false;
  QLineEdit *MW, *Mvar, *Voltage, *MaxMvr, *MinMvr, *MaxMW, *MinMW, *EdA, *EdB, *EdC, *EdD,
      *RampRate, *H, *D;
  QCheckBox *AGC, *AVR;
};

bool ShowGenerator(TDesktop& d, oneline::TGenObject& symbol) {
  model::PowerSystem* s = d.Context().System.get();
  if (!s) return false;
  symbol.Link();
  if (symbol.LinkRef <= 0 || symbol.LinkRef > s->GenCount()) return false;
  TGenRunOptions dialog(d, symbol);
  // Links again before applying, so that nothing is sent if the symbol no longer leads to a
  // generator after the dialog's event loop has run.
  if (dialog.Run() && symbol.Link()) dialog.Apply();
  RepaintOneline(symbol.Window);
  return true;
}

bool ShowGeneratorMenu(TDesktop& d, oneline::TGenObject& symbol, int x, int y) {
  QMenu menu(&d.MainWidget());
  menu.setObjectName("GeneratorMenu");
  QAction* info = menu.addAction(GeneratorInformationItem);
  QPoint at(x, y);
  if (symbol.Window) {
    // The symbol's point is in the oneline's client pixels; the menu wants the screen's.
    if (QWidget* w = dynamic_cast<QWidget*>(&symbol.Window->Host())) at = w->mapToGlobal(at);
  }
  QAction* chosen = nullptr;
  {
    // The inner block ends this scope before the information dialog opens. That dialog begins a
    // modal scope of its own in Run(), so the two follow each other and do not nest.
    TDesktop::TModalScope scope(d);
    chosen = menu.exec(at);
  }
  // Closing the menu without a choice leaves chosen null, which matches no item; the function then
  // returns true because the menu itself was shown.
  if (chosen == info) {
    TElementDialogHooks& hooks = d.ElementDialogs();
    // The hook goes first so that a replacement dialog registered there is also used from this
    // menu. ShowGenerator is the fallback when the hook is empty.
    return hooks.Generator ? hooks.Generator(symbol) : ShowGenerator(d, symbol);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

// The boxes the line and transformer dialogs share, and what OK sends for them.
class TBranchDialog : public TElementDialog {
 public:
  TBranchDialog(TDesktop& d, const char* caption, oneline::TBranchObject& symbol)
      : TElementDialog(d, caption), Line(symbol.Branch) {
    Edit("fBusNum", "From Bus", util::FormatInt(symbol.FromBus, -1), true);
    Edit("tBusNum", "To Bus", util::FormatInt(symbol.ToBus, -1), true);
    Edit("Circuit", "Circuit", util::FormatInt(symbol.Circuit, -1), true);
    R = Edit("R", "Resistance R (per unit)", Held(Line->R, 4));
    X = Edit("X", "Reactance X (per unit)", Held(Line->X, 4));
    C = Edit("C", "Charging susceptance B (per unit)", Held(Line->B, 4));
    MVA = Edit("MVA", "MVA Rating", Held(Line->Rating1, 100, 1));
  }

  // A box left alone or not reading as a number stands for the present value, in the box's
  // unit.
  Single ValueOr(const QLineEdit* e, Single present) const {
    Single v;
    return Changed(e) && Read(e, v) ? v : present;
  }

  // Only what was changed; R and X go together, the one left alone with its present value.
  void ApplyBranch() {
    if (AnyChanged({R, X}))
      Send(Branch(engine::ObjBranch, engine::FldImpedance, ValueOr(R, Line->R),
                  ValueOr(X, Line->X)));
    if (Changed(C)) Send(Branch(engine::ObjBranch, engine::FldSusceptance, ValueOr(C, Line->B)));
    if (Changed(MVA))
      Send(Branch(engine::ObjBranch, engine::FldRating, ValueOr(MVA, 100.0F * Line->Rating1)));
  }

 protected:
  std::unique_ptr<TEvent> Branch(std::uint8_t object, std::uint8_t field, Single v1,
                                 Single v2 = 0) {
    auto e = Make(object, field, 0, v1, v2);
    e->Reference = Line;
    return e;
  }
  void Validate() override {
    if (AnyChanged({R, X})) {
      const Single r = ValueOr(R, Line->R), x = ValueOr(X, Line->X);
      Require(R, r >= 0, "is negative");
      // 1 / (R + jX) has no value at zero impedance.
      Require(X, r != 0 || x != 0, "makes the impedance zero");
    }
    Single v;
    if (Edited(C, v)) Require(C, std::isfinite(v), "is beyond range");
    if (Edited(MVA, v)) Require(MVA, v >= 0 && FitsScaled(v, 0.01), "is not a rating");
  }

  model::TTRLine* Line;
  QLineEdit *R, *X, *C, *MVA;
};

// The sign chooses the word but is also kept in the number: -0.5 per unit towards bus 7 reads
// "-50.0 MW from bus 7".
std::string FlowText(Single value, const char* unit, int otherBusNumber) {
  return Real(100.0L * value, 7, 1) + " " + unit + " " + (value < 0 ? "from" : "to") + " bus " +
         util::FormatInt(otherBusNumber, -1);
}

// Adds the flows at both ends below the editable boxes. They are computed once when the dialog is
// built and are not updated while it is open.
class TLineRunOptions : public TBranchDialog {
 public:
  TLineRunOptions(TDesktop& d, oneline::TMultiLineObject& symbol)
      : TBranchDialog(d, "Transmission Line Options", symbol) {
    const model::PowerSystem& s = *d.Context().System;
    const model::TTRLine& l = *Line;
    auto* flows = new QFormLayout;
    Extra->addLayout(flows);
    Edit(flows, "fBusNum2", "Line flow at Bus ", util::FormatInt(l.FromNumber, -1), true);
    // The last argument selects the end at which the flow is taken. Each end is computed
    // separately because losses and charging make the two differ; the text then names the bus at
    // the other end.
    const solution::TBranchFlow from = solution::BranchFlow(s, l, l.FromBus);
    Edit(flows, "ftMW", "", FlowText(from.P, "MW", l.ToNumber), true);
    Edit(flows, "ftMvar", "", FlowText(from.Q, "Mvar", l.ToNumber), true);
    Edit(flows, "ftPer", "",
         Real(solution::BranchLoadingPercent(s, l, l.FromBus), 7, 1) + " % Loading", true);
    Edit(flows, "tBusNum2", "Line flow at Bus ", util::FormatInt(l.ToNumber, -1), true);
    const solution::TBranchFlow to = solution::BranchFlow(s, l, l.ToBus);
    Edit(flows, "tfMW", "", FlowText(to.P, "MW", l.FromNumber), true);
    Edit(flows, "tfMvar", "", FlowText(to.Q, "Mvar", l.FromNumber), true);
    Edit(flows, "tfPer", "",
         Real(solution::BranchLoadingPercent(s, l, l.ToBus), 7, 1) + " % Loading", true);
  }
};

bool ShowLine(TDesktop& d, oneline::TMultiLineObject& symbol) {
  if (!d.Context().System) return false;
  symbol.Link();
  if (!symbol.Branch) return false;
  TLineRunOptions dialog(d, symbol);
  // Nothing is applied unless the symbol still links to a branch, since ApplyBranch works through
  // the pointer taken when the dialog opened.
  if (dialog.Run() && symbol.Link()) dialog.ApplyBranch();
  RepaintOneline(symbol.Window);
  return true;
}

// ---------------------------------------------------------------------------------------------

class TXFRunOptions : public TBranchDialog {
 public:
  TXFRunOptions(TDesktop& d, oneline::TTransformerObject& symbol)
      : TBranchDialog(d, "Transformer Information", symbol), Control(Line->Control) {
    model::PowerSystem& s = *d.Context().System;
    Taprat = Edit("Taprat", "Off-nominal Turns Ratio", Held(Line->TapRatio, 4));
    Phase = Edit("Phase", "Phase Shift (degrees)", Held(Line->PhaseShift, 1));

    NoControl = new QLabel("No Automatic Control Defined for Transformer", this);
    NoControl->setObjectName("NoControlLabel");
    Extra->addWidget(NoControl);
    Group = new QGroupBox("Automatic Voltage Control (AVR)", this);
    Group->setObjectName("GroupBox1");
    auto* g = new QFormLayout(Group);
    Extra->addWidget(Group);
    PhaseShifter = Line->Type == 4;
    const model::LTCRec fallback;
    const model::LTCRec& c = Control ? *Control : fallback;
    if (PhaseShifter) {
      Group->setTitle("Phase Shifter MW Control");
      LTCOn = Check(g, "LTCOn", "Control Active", c.ControlOn != 0);
      StepSize = Edit(g, "stepsize", "Step Size (deg)", Held(c.Step, 1));
      TapMin = Edit(g, "tapmin", "Min. Phase (deg)", Held(c.Minimum, 1));
      TapMax = Edit(g, "tapmax", "Max. Phase (deg)", Held(c.Maximum, 1));
      VLow = Edit(g, "vlow", "Min. Flow (MW)", Held(c.BandLow, 100, 1));
      VHigh = Edit(g, "Vhigh", "Max. Flow (MW)", Held(c.BandHigh, 100, 1));
    } else {
      LTCOn = Check(g, "LTCOn", "AVR Control On", c.ControlOn != 0);
      TapMin = Edit(g, "tapmin", "Minimum Tap", Held(c.Minimum, 4));
      TapMax = Edit(g, "tapmax", "Maximum Tap", Held(c.Maximum, 4));
      StepSize = Edit(g, "stepsize", "Tap Step Size", Held(c.Step, 5));
      VLow = Edit(g, "vlow", "Minimum Voltage (per unit)", Held(c.BandLow, 4));
      VHigh = Edit(g, "Vhigh", "Maximum Voltage (per unit)", Held(c.BandHigh, 4));
    }
    const bool hasReg = Control && c.RegBus >= 1 && c.RegBus <= s.BusCount();
    Edit(g, "regbusnum", "Regulated Bus Number",
         hasReg ? util::FormatInt(s.Bus(c.RegBus).Number, 6) : util::FormatInt(0, 6));
    Extended sense = 0;
    if (Control && hasReg && s.ErrorCode == 0)
      sense = solution::CalculateXFTapSense(s, *Line, c.RegBus, d.Context().Solver) * c.Step;
    Edit(g, "TapSense", "Tap Sensitivity", Real(sense, 6, 4), true);
    auto* unit = new QLabel(
        PhaseShifter ? "(MW Per Phase Angle Step Size)" : "(per unit volts per tap position)",
        this);
    unit->setObjectName("TapSenseUnit");
    g->addRow(unit);

    if (Control) {
      NoControl->hide();
    } else {
      // The shrunken form: the group goes and the form closes up over it, the buttons coming
      // up with it (the layout gives the height the boxes left need).
      Group->hide();
      setFixedHeight(minimumSizeHint().height());
    }
  }

  bool HasControl() const { return Control != nullptr; }

  void Apply() {
    ApplyBranch();
    if (Changed(Taprat))
      Send(Branch(engine::ObjBranch, engine::FldRatio, ValueOr(Taprat, Line->TapRatio)));
    if (Changed(Phase))
      Send(Branch(engine::ObjBranch, engine::FldPhase, ValueOr(Phase, Line->PhaseShift)));
    if (!Control) return;
    const model::LTCRec& c = *Control;
    const Single bandScale = PhaseShifter ? 100.0F : 1.0F;
    Single lo = ValueOr(VLow, bandScale * c.BandLow), hi = ValueOr(VHigh, bandScale * c.BandHigh);
    if (lo > hi) std::swap(lo, hi);
    const Single min = ValueOr(TapMin, c.Minimum), max = ValueOr(TapMax, c.Maximum);
    const Single step = ValueOr(StepSize, static_cast<Single>(c.Step));
    const Single on = LTCOn->isChecked() ? 1.0F : 0.0F;
    const auto T = engine::ObjTransformer;
    const bool limits = AnyChanged({TapMin, TapMax}), band = AnyChanged({VLow, VHigh});
    const bool stepped = Changed(StepSize), switched = Changed(LTCOn);
    if (PhaseShifter) {
      if (limits) Send(Branch(T, engine::FldPhaseLimits, min, max));
      if (band) Send(Branch(T, engine::FldMWLimits, lo, hi));
      if (stepped) Send(Branch(T, engine::FldPhaseStep, step));
      if (switched) Send(Branch(T, engine::FldAWR, on));
    } else {
      if (limits) Send(Branch(T, engine::FldRatioLimits, min, max));
      if (band) Send(Branch(T, engine::FldVoltLimits, lo, hi));
      if (stepped) Send(Branch(T, engine::FldRatioStep, step));
      if (switched) Send(Branch(T, engine::FldAVR, on));
    }
  }

 private:
  void Validate() override {
    TBranchDialog::Validate();
    Single v;
    if (Edited(Taprat, v)) Require(Taprat, v > 0 && v < 100, "is not a turns ratio");
    if (Edited(Phase, v)) Require(Phase, std::fabs(v) <= 360, "is not a phase angle");
    if (!Control) return;
    const model::LTCRec& c = *Control;
    if (AnyChanged({TapMin, TapMax})) {
      const Single min = ValueOr(TapMin, c.Minimum), max = ValueOr(TapMax, c.Maximum);
      Require(TapMax, min <= max, "is below the minimum");
      if (!PhaseShifter) Require(TapMin, min > 0, "is not a turns ratio");
    }
    // A step of 0 would put every value on the middle of the range at once.
    if (Edited(StepSize, v)) Require(StepSize, v > 0 && FitsScaled(v, 1), "is not a step");
    for (QLineEdit* e : {VLow, VHigh})
      if (Edited(e, v)) Require(e, PhaseShifter ? FitsScaled(v, 0.01) : v > 0, "is beyond range");
  }

  // Borrowed from the line and null when the transformer has no automatic control; each use must
  // test for that.
  model::LTCRec* Control;
  bool PhaseShifter = false;
  QLineEdit *Taprat, *Phase;
  QLabel* NoControl;
  QGroupBox* Group;
  QCheckBox* LTCOn = nullptr;
  QLineEdit *TapMin = nullptr, *TapMax = nullptr, *StepSize = nullptr, *VLow = nullptr,
            *VHigh = nullptr;
};

bool ShowTransformer(TDesktop& d, oneline::TTransformerObject& symbol) {
  if (!d.Context().System) return false;
  symbol.Link();
  if (!symbol.Branch) return false;
  TXFRunOptions dialog(d, symbol);
  if (dialog.Run() && symbol.Link()) dialog.Apply();
  RepaintOneline(symbol.Window);
  return true;
}

// ---------------------------------------------------------------------------------------------

// The line or transformer symbol of a branch (a breaker's or pie's element opens its line's
// dialog).
template <class T>
T* BranchSymbolOf(oneline::TPwrflowOneline& w, const model::TTRLine* branch) {
  for (auto& obj : w.Objects)
    if (auto* s = dynamic_cast<T*>(&obj); s && s->Branch == branch) return s;
  return nullptr;
}

bool ShowElementMenu(TDesktop& d, oneline::TPwrflowOneline& w, const oneline::TElementHit& hit,
                     int x, int y) {
  using oneline::TElementKind;
  QMenu menu(&d.MainWidget());
  menu.setObjectName("ElementMenu");
  TElementDialogHooks& hooks = d.ElementDialogs();
  // The dialog's item, when the hook for it exists.
  auto dialog = [&](const char* caption, auto& hook, auto* symbol) {
    if (!hook || !symbol) return;
    QObject::connect(menu.addAction(caption), &QAction::triggered, &menu,
                     [&hook, symbol] { hook(*symbol); });
  };
  auto switchItem = [&](const char* open, const char* close) {
    if (!oneline::ElementSwitchable(w, hit)) return;
    const bool closed = oneline::ElementClosed(w, hit);
    QObject::connect(menu.addAction(closed ? open : close), &QAction::triggered, &menu,
                     [&w, hit, closed] { oneline::SwitchElement(w, hit, !closed); });
  };
  switch (hit.Kind) {
    case TElementKind::Bus:
      dialog("Bus Information...", hooks.Bus, dynamic_cast<oneline::TBusObject*>(hit.Symbol));
      break;
    case TElementKind::Generator:
      dialog(GeneratorInformationItem, hooks.Generator,
             dynamic_cast<oneline::TGenObject*>(hit.Symbol));
      switchItem("Take Out of Service", "Put In Service");
      menu.addSeparator();
      AddGeneratorCurveItems(menu, d, hit.GenIndex);
      break;
    case TElementKind::Load:
      dialog("Load Options...", hooks.Load, dynamic_cast<oneline::TLoadObject*>(hit.Symbol));
      switchItem("Disconnect", "Connect");
      break;
    case TElementKind::Capacitor:
      dialog("Capacitor Information...", hooks.Capacitor,
             dynamic_cast<oneline::TCapObject*>(hit.Symbol));
      switchItem("Switch Off", "Switch On");
      break;
    case TElementKind::Line:
    case TElementKind::Breaker:
    case TElementKind::Transformer: {
      // The dialog a double click on the symbol opens; for a breaker, pie or field, the one
      // of the branch's transformer symbol, else of its line.
      auto* t = dynamic_cast<oneline::TTransformerObject*>(hit.Symbol);
      auto* l = dynamic_cast<oneline::TMultiLineObject*>(hit.Symbol);
      if (!t && !l) t = BranchSymbolOf<oneline::TTransformerObject>(w, hit.Branch);
      if (!t && !l) l = BranchSymbolOf<oneline::TMultiLineObject>(w, hit.Branch);
      if (t)
        dialog("Transformer Information...", hooks.Transformer, t);
      else
        dialog("Line Options...", hooks.Line, l);
      switchItem("Open", "Close");
      break;
    }
    case TElementKind::None:
      break;
  }
  if (!menu.actions().isEmpty()) menu.addSeparator();
  // About the point clicked, as the wheel zooms about the cursor.
  QObject::connect(menu.addAction(ZoomInItem), &QAction::triggered, &menu,
                   [&w, x, y] { w.ZoomAbout(1.25, x, y); });
  QObject::connect(menu.addAction(ZoomOutItem), &QAction::triggered, &menu,
                   [&w, x, y] { w.ZoomAbout(0.8, x, y); });
  QObject::connect(menu.addAction(FitToWindowItem), &QAction::triggered, &menu,
                   [&w] { w.FitToWindow(); });
  QPoint at(x, y);
  if (auto* widget = dynamic_cast<QWidget*>(&w.Host())) at = widget->mapToGlobal(at);
  {
    TDesktop::TModalScope scope(d);
    menu.exec(at);
  }
  return true;
}

}  // namespace

void RegisterElementDialogs(TDesktop& desktop) {
  TDesktop* d = &desktop;
  TElementDialogHooks& h = desktop.ElementDialogs();
  h.Bus = [d](oneline::TBusObject& s) { return ShowBus(*d, s); };
  h.Capacitor = [d](oneline::TCapObject& s) { return ShowCapacitor(*d, s); };
  h.Load = [d](oneline::TLoadObject& s) { return ShowLoad(*d, s); };
  h.Generator = [d](oneline::TGenObject& s) { return ShowGenerator(*d, s); };
  if (!h.GeneratorMenu)
    h.GeneratorMenu = [d](oneline::TGenObject& s, int x, int y) {
      return ShowGeneratorMenu(*d, s, x, y);
    };
  h.Line = [d](oneline::TMultiLineObject& s) { return ShowLine(*d, s); };
  h.Transformer = [d](oneline::TTransformerObject& s) { return ShowTransformer(*d, s); };
  h.ContextMenu = [d](oneline::TPwrflowOneline& w, const oneline::TElementHit& hit, int x, int y) {
    return ShowElementMenu(*d, w, hit, x, y);
  };
}

bool THookedElementDialogs::ShowBus(oneline::TBusObject& symbol) {
  auto& f = Desktop.ElementDialogs().Bus;
  return f && f(symbol);
}
bool THookedElementDialogs::ShowCapacitor(oneline::TCapObject& symbol) {
  auto& f = Desktop.ElementDialogs().Capacitor;
  return f && f(symbol);
}
bool THookedElementDialogs::ShowLoad(oneline::TLoadObject& symbol) {
  auto& f = Desktop.ElementDialogs().Load;
  return f && f(symbol);
}
bool THookedElementDialogs::ShowGeneratorMenu(oneline::TGenObject& symbol, int x, int y) {
  auto& f = Desktop.ElementDialogs().GeneratorMenu;
  return f && f(symbol, x, y);
}
bool THookedElementDialogs::ShowLine(oneline::TMultiLineObject& symbol) {
  auto& f = Desktop.ElementDialogs().Line;
  return f && f(symbol);
}
bool THookedElementDialogs::ShowTransformer(oneline::TTransformerObject& symbol) {
  auto& f = Desktop.ElementDialogs().Transformer;
  return f && f(symbol);
}
bool THookedElementDialogs::ShowContextMenu(oneline::TPwrflowOneline& window,
                                            const oneline::TElementHit& hit, int x, int y) {
  auto& f = Desktop.ElementDialogs().ContextMenu;
  return f && f(window, hit, x, y);
}
void THookedElementDialogs::ShowNote(const std::string& text) {
  if (auto& f = Desktop.ElementDialogs().Note) f(text);
}

}  // namespace ohmora::windows
