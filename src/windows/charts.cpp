#include "windows/charts.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QVBoxLayout>
#include <fstream>

#include "display/canvas.h"
#include "display/numerics.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "oneline/symbols.h"
#include "platform/qt_canvas.h"
#include "util/format.h"
#include "util/text.h"
#include "windows/placement.h"

namespace ohmora::windows {

namespace {

// The designed place of a curve window in the workspace, pixels.
constexpr int CurveLeft = 441, CurveTop = 158;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

engine::TOpenResult OpenChart(TDesktop& desktop, TStripKind kind, const std::string& identifier,
                              engine::TWindowPlacement& placement, bool keepPlacement) {
  engine::TSimContext& ctx = desktop.Context();
  if (!ctx.System) return engine::TOpenResult::Failed;
  int areaIndex = 0;
  std::string id = util::TrimTo(identifier, 0);
  if (IsAreaChart(kind)) {
    int number = 0;
    if (!util::ParseWholeInt(id, number) || number == 0) return engine::TOpenResult::Failed;
    areaIndex = ctx.System->FindArea(number);
    if (areaIndex <= 0) return engine::TOpenResult::Failed;
  } else if (id.empty()) {
    id = "0";
  }
  auto* child = new TStripChartChild(desktop, kind, id, areaIndex);
  const bool place = !keepPlacement && placement.Width > 0 && placement.Height > 0;
  if (place) child->Place(placement);
  child->SubWindow()->show();
  // Once shown the frame's decorations are known; the percentages are of its outer size.
  if (place) child->Place(placement);
  placement = child->Placement();
  desktop.AddChild(*child, engine::WindowName(StripKeyword(kind), id));
  // The time axis starts at the present time, not at midnight: a chart opened while the
  // simulation is paused (or before its first step) gets no step to move it there.
  child->Chart().ResetView(static_cast<Single>(ctx.State.Time));
  child->Chart().RepaintAll();
  return engine::TOpenResult::Opened;
}

int HomeAreaNumber(const engine::TSimContext& ctx) {
  const int home = ctx.Settings.HomeArea;
  if (ctx.System && home >= 1 && home <= ctx.System->AreaCount())
    return ctx.System->Area(home).Number;
  return ctx.Settings.HomeAreaNumber;
}

}  // namespace

// =============================================================================================
// Opening

void RegisterChartWindows(TDesktop& desktop) {
  for (TStripKind k : {TStripKind::ACE, TStripKind::LoadGen, TStripKind::SchedTrans,
                       TStripKind::AvgCost, TStripKind::Freq}) {
    desktop.RegisterWindowKind(
        StripKeyword(k), [&desktop, k](const std::string& identifier,
                                       engine::TWindowPlacement& placement, bool keepPlacement) {
          return OpenChart(desktop, k, identifier, placement, keepPlacement);
        });
  }
  desktop.ElementDialogs().GeneratorMenu = [&desktop](oneline::TGenObject& symbol, int x, int y) {
    if (symbol.LinkRef <= 0 || !symbol.Window) return false;
    auto* parent = dynamic_cast<QWidget*>(&symbol.Window->Host());
    std::unique_ptr<QMenu> menu(BuildGeneratorMenu(desktop, symbol.LinkRef, parent));
    // The information item needs the symbol; the menu lives only while it is shown.
    if (QAction* info = menu->actions().value(0)) {
      info->setEnabled(static_cast<bool>(desktop.ElementDialogs().Generator));
      QObject::connect(info, &QAction::triggered, menu.get(), [&desktop, &symbol] {
        if (desktop.ElementDialogs().Generator) desktop.ElementDialogs().Generator(symbol);
      });
    }
    const QPoint at = parent ? parent->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    TDesktop::TModalScope modal(desktop);
    menu->exec(at);
    return true;
  };
}

bool OpenStripChart(TDesktop& desktop, const std::string& kind) {
  return OpenStripChart(desktop, kind, HomeAreaNumber(desktop.Context()));
}

bool OpenStripChart(TDesktop& desktop, const std::string& kind, int areaNumber) {
  engine::TSimContext& ctx = desktop.Context();
  TStripKind k;
  if (!ctx.System || !ctx.Host || !StripKindOf(kind, k)) return false;
  auto event =
      std::make_unique<engine::TFormEvent>(engine::ObjWindow, engine::FldOpen, ctx.State.Time);
  event->Kind = kind;
  event->Identifier = IsAreaChart(k) ? util::TrimTo(util::FormatInt(areaNumber, 3), 0) : "0";
  event->Width = 25;
  event->Height = 25;
  // A quarter of the workspace, at its middle when that is free, else where it covers the
  // fewest other windows; the event carries the place, so a replay opens it there again.
  const QSize room = desktop.Workspace().viewport()->size();
  // The size the chart will take, rounded as the window rounds its percentages.
  const QSize size(display::RoundEven(room.width() / 4.0), display::RoundEven(room.height() / 4.0));
  const QPoint at = FreePlace(QRect(QPoint(0, 0), room), size, OccupiedPlaces(desktop),
                              QPoint(room.width() / 2, room.height() / 2));
  event->X = room.width() > 0 ? static_cast<Single>(100.0 * at.x() / room.width()) : 50;
  event->Y = room.height() > 0 ? static_cast<Single>(100.0 * at.y() / room.height()) : 50;
  const std::string identifier = event->Identifier;
  engine::ExecuteNow(std::move(event), ctx, false);
  return ctx.Host->FindWindow(kind, identifier) != nullptr;
}

QWidget* OpenGeneratorCurve(TDesktop& desktop, int genIndex, int kind) {
  engine::TSimContext& ctx = desktop.Context();
  if (!ctx.System || genIndex < 1 || genIndex > ctx.System->GenCount()) return nullptr;
  if (CurveTitle(kind).empty()) return nullptr;
  auto* child = new TGenCurveChild(desktop, genIndex, kind);
  child->SubWindow()->show();
  // At its designed place when that is free, else where it covers the fewest other windows.
  {
    platform::TDrawingWidget::TProgrammaticChange own(*child);
    const QSize room = desktop.Workspace().viewport()->size();
    child->SubWindow()->move(FreePlace(QRect(QPoint(0, 0), room), child->SubWindow()->size(),
                                       OccupiedPlaces(desktop, child),
                                       QPoint(CurveLeft, CurveTop)));
  }
  // No name: the window commands cannot reach it, but it is refreshed with the others.
  desktop.AddChild(*child, "");
  return child;
}

QMenu* BuildGeneratorMenu(TDesktop& desktop, int genIndex, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction("Information Dialog");
  AddGeneratorCurveItems(*menu, desktop, genIndex);
  return menu;
}

void AddGeneratorCurveItems(QMenu& menu, TDesktop& desktop, int genIndex) {
  for (int kind :
       {CurveInputOutput, CurveFuelCost, CurveIncrementalCost, CurveHeatRate, CurveSpeedDroop}) {
    static const char* const items[] = {"",
                                        "Input-output Curve",
                                        "Fuel-cost Curve",
                                        "Incremental Cost Curve",
                                        "Heat-rate Curve",
                                        "Speed-droop Characteristic"};
    QAction* a = menu.addAction(items[kind]);
    QObject::connect(a, &QAction::triggered, &menu,
                     [&desktop, genIndex, kind] { OpenGeneratorCurve(desktop, genIndex, kind); });
  }
}

// =============================================================================================
// TAxisDialog

TAxisDialog::TAxisDialog(const display::TAxisDialogFields& fields, QWidget* parent)
    : QDialog(parent), Initial(fields) {
  const QString axis = QString(QChar(fields.Axis));
  setWindowTitle(fields.Strip ? QString("X Strip-chart Axis Options") : axis + " Axis Options");
  auto* form = new QFormLayout;
  auto edit = [&](const char* name, const std::string& text) {
    auto* e = new QLineEdit(Q(util::TrimTo(text, 0)), this);
    e->setObjectName(name);
    return e;
  };
  if (fields.Strip) {
    Minimum = edit("Minimum", fields.Minimum);
    Intervals = edit("Intervals", fields.Intervals);
    form->addRow("Number of minutes to display", Minimum);
    form->addRow("Number of Intervals", Intervals);
  } else {
    Minimum = edit("Minimum", fields.Minimum);
    Maximum = edit("Maximum", fields.Maximum);
    Intervals = edit("Intervals", fields.Intervals);
    form->addRow("Minimum " + axis + " value", Minimum);
    form->addRow("Maximum " + axis + " value", Maximum);
    form->addRow("Number of intervals", Intervals);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

std::unique_ptr<TAxisDialog> TAxisDialog::For(const display::TAxisDialogFields& fields,
                                              QWidget* parent) {
  if (fields.Strip) return std::make_unique<TAxis2Dialog>(fields, parent);
  return std::make_unique<TAxisDialog>(fields, parent);
}

display::TAxisDialogFields TAxisDialog::Fields() const {
  display::TAxisDialogFields f = Initial;
  f.Minimum = Minimum->text().toStdString();
  if (Maximum) f.Maximum = Maximum->text().toStdString();
  f.Intervals = Intervals->text().toStdString();
  return f;
}

// =============================================================================================
// TGraphChild

TGraphChild::TGraphChild(TDesktop& desktop, std::string kind, std::string identifier)
    : TMdiDrawingChild(desktop), KindV(std::move(kind)), IdentifierV(std::move(identifier)) {}

display::TGraphWin& TGraphChild::Graph() const {
  return static_cast<display::TGraphWin&>(*Window());
}

void TGraphChild::PaintGrey(bool grey) {
  if (grey == Grey) return;
  Grey = grey;
  Graph().WindowColor = grey ? display::RGBColor(100, 100, 100) : OwnColor;
  Graph().RepaintAll();
}

void TGraphChild::BringToFront() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  if (Sub->isHidden()) Sub->show();
  Desktop.Workspace().setActiveSubWindow(Sub);
  Sub->raise();
}

void TGraphChild::ShowAgain(const engine::TWindowPlacement& placement) {
  Place(placement);
  BringToFront();
}

void TGraphChild::Close() {
  if (!Sub) return;
  TProgrammaticChange own(*this);
  Sub->close();
}

void TGraphChild::MoveTo(Single xPercent, Single yPercent) {
  Graph().SetLeftPct(xPercent);
  Graph().SetTopPct(yPercent);
}

void TGraphChild::ResizeTo(Single widthPercent, Single heightPercent) {
  Graph().SetWidthPct(widthPercent);
  Graph().SetHeightPct(heightPercent);
}

void TGraphChild::Place(const engine::TWindowPlacement& p) {
  Graph().SetPlacement(p.Width, p.Height, p.X, p.Y);
}

bool TGraphChild::SetAxisScale(engine::TAxis axis, Single low, Single high, int divisions) {
  display::TGraphWin& g = Graph();
  if (axis == engine::TAxis::X) {
    if (g.XStripMode == 1)
      g.SetStripSpan(low);
    else
      g.SetXRange(low, high);
    if (divisions >= 0) g.SetXIntervals(divisions);
  } else {
    g.SetYRange(low, high);
    if (divisions >= 0) g.SetYIntervals(divisions);
  }
  g.RepaintAll();
  return true;
}

QMenu* TGraphChild::BuildContextMenu() {
  auto* menu = new QMenu(this);
  connect(menu->addAction(QString::fromUtf8("Save data as CSV\u2026")), &QAction::triggered, this,
          [this] { SaveCsv(); });
  connect(menu->addAction(QString::fromUtf8("Save picture as PNG\u2026")), &QAction::triggered,
          this, [this] { SavePng(); });
  menu->addSeparator();
  // The fixed ranges clip a lesson's large swings: fitted, the axis follows the data shown
  // until unchecked (or a range is set in the axis dialog).
  QAction* fit = menu->addAction(FitToDataItem);
  fit->setCheckable(true);
  fit->setChecked(Graph().FitYAxis);
  connect(fit, &QAction::toggled, this, [this](bool on) { FitToData(on); });
  return menu;
}

void TGraphChild::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  menu->exec(event->globalPos());
}

void TGraphChild::FitToData(bool on) {
  Graph().FitYAxis = on;
  if (on) Graph().FitYToData();
  Graph().RepaintAll();
}

bool TGraphChild::SaveCsv() {
  std::string name;
  {
    TDesktop::TModalScope modal(Desktop);
    if (!AskSaveFileName("CSV Files |*.csv", "Save Chart Data", name)) return false;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (out) WriteCsv(out);
  out.close();
  if (!out) {
    Desktop.Context().Messages().ShowBox("Cannot write the file " + name, "Error");
    return false;
  }
  return true;
}

bool TGraphChild::SavePng() {
  std::string name;
  {
    TDesktop::TModalScope modal(Desktop);
    if (!AskSaveFileName("PNG Files |*.png", "Save Chart Picture", name)) return false;
  }
  Graph().RepaintAll();
  if (!platform::SaveImagePng(ScreenImage(), name)) {
    Desktop.Context().Messages().ShowBox("Cannot write the file " + name, "Error");
    return false;
  }
  return true;
}

namespace {

// The axis dialogs of a graph window, modal over the main window's simulation.
display::TAxisDialogRunner AxisDialogOf(TDesktop& desktop, QWidget* parent) {
  return [&desktop, parent](display::TAxisDialogFields& fields) {
    TDesktop::TModalScope modal(desktop);
    const std::unique_ptr<TAxisDialog> dialog = TAxisDialog::For(fields, parent);
    if (dialog->exec() != QDialog::Accepted) return false;
    fields = dialog->Fields();
    return true;
  };
}

}  // namespace

// =============================================================================================
// TStripChartChild

TStripChartChild::TStripChartChild(TDesktop& desktop, TStripKind kind,
                                   const std::string& identifier, int areaIndex)
    : TGraphChild(desktop, StripKeyword(kind), identifier) {
  const engine::TSimContext* ctx = &desktop.Context();
  switch (kind) {
    case TStripKind::ACE:
      ChartV = &Install<TACEWin>(ctx);
      break;
    case TStripKind::LoadGen:
      ChartV = &Install<TLoadGenWin>(ctx);
      break;
    case TStripKind::SchedTrans:
      ChartV = &Install<TSchedTransWin>(ctx);
      break;
    case TStripKind::AvgCost:
      ChartV = &Install<TAvgMWCostWin>(ctx);
      break;
    case TStripKind::Freq:
      ChartV = &Install<TFreqWin>(ctx);
      break;
  }
  ChartV->WindowKey = engine::WindowName(StripKeyword(kind), identifier);
  ChartV->AxisDialog = AxisDialogOf(desktop, this);
  SetupStripChart(*ChartV, areaIndex);
  ChartV->Listener = &desktop.WindowListener();
  OwnColor = ChartV->WindowColor;
  Sub->setWindowTitle(Q(ChartV->Caption));
}

void TStripChartChild::WriteCsv(std::ostream& out) const {
  ChartV->WriteCsv(out);
}

void TStripChartChild::Refresh(bool) {
  const engine::TSimContext& ctx = Desktop.Context();
  ChartV->System = ctx.System.get();
  const Extended t = ctx.State.Time;
  if (HasPoint && t < PointTime) {
    ChartV->ResetView(static_cast<Single>(t));
    HasPoint = false;
  }
  if (!HasPoint || t > PointTime) {
    ChartV->UpdateDisplay(static_cast<Single>(t));
    HasPoint = true;
    PointTime = t;
  } else {
    ChartV->RepaintLayered();
  }
}

void TStripChartChild::CaseRestarted() {
  const engine::TSimContext& ctx = Desktop.Context();
  ChartV->System = ctx.System.get();
  ChartV->ResetView(static_cast<Single>(ctx.State.Time));
  HasPoint = false;
  ChartV->RepaintAll();
}

// =============================================================================================
// TGenCurveChild

TGenCurveChild::TGenCurveChild(TDesktop& desktop, int genIndex, int kind)
    : TGraphChild(desktop, "", "") {
  const engine::TSimContext& ctx = desktop.Context();
  FormV = &Install<TGenCurveForm>(&ctx);
  FormV->SetCurve(ctx.System.get(), CurveTitle(kind), genIndex, kind);
  FormV->AxisDialog = AxisDialogOf(desktop, this);
  OwnColor = FormV->WindowColor;
  SetLeft(CurveLeft);
  SetTop(CurveTop);
  Sub->setWindowTitle(Q(FormV->Caption));
}

void TGenCurveChild::showEvent(QShowEvent* event) {
  TGraphChild::showEvent(event);
  if (!FormV->Shown) {
    FormV->FormShow();
    FormV->RepaintAll();
  }
}

void TGenCurveChild::WriteCsv(std::ostream& out) const {
  FormV->WriteCsv(out);
}

void TGenCurveChild::Refresh(bool) {
  if (!isVisible() || !FormV->Shown) return;
  FormV->System = Desktop.Context().System.get();
  FormV->UpdateDisplay(static_cast<Single>(Desktop.Context().State.Time));
}

void TGenCurveChild::CaseRestarted() {
  FormV->System = Desktop.Context().System.get();
  FormV->RepaintAll();
}

}  // namespace ohmora::windows
