#include "windows/list_form.h"

#include <QFontDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "display/numerics.h"
#include "engine/host.h"
#include "platform/qt_canvas.h"
#include "solution/solution.h"
#include "windows/placement.h"

namespace ohmora::windows {

namespace {

// Every row as wide as the widest line. With uniform item sizes the list takes one row's size
// for all, so a longer line further down (a transformer's tap and phase after twenty lines of
// plain branches) would be cut with an ellipsis and give no scroll bar to reach its end.
class TWidestRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int Widest = 0;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setWidth(std::max(s.width(), Widest));
    return s;
  }
};

}  // namespace

QFont ReportFont() {
  return ListFont(true);
}

QFont ListFont(bool bold) {
  QFont f(platform::MappedFace("Courier New"));
  f.setPointSize(12);
  f.setBold(bold);
  f.setFixedPitch(true);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

TListForm::TListForm(TDesktop& desktop, const std::string& kind, const std::string& identifier)
    : QWidget(&desktop.MainWidget(), Qt::Tool | Qt::WindowStaysOnTopHint),
      TFormWindow(desktop, kind, identifier) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Menu = new QMenuBar(this);
  FontItem = Menu->addAction("Font");
  RefreshItem = Menu->addAction("Refresh");
  PrintItem = Menu->addAction("Print");
  CloseItem = Menu->addAction("Close");
  layout->setMenuBar(Menu);
  List = new QListWidget(this);
  // Every line has the same height, which lets the list lay out tens of thousands of them at
  // once instead of measuring each.
  List->setUniformItemSizes(true);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setTextElideMode(Qt::ElideNone);
  List->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  List->setItemDelegate(new TWidestRowDelegate(List));
  layout->addWidget(List);
  setFocusProxy(List);
  PrinterV.setCopyCount(1);

  connect(FontItem, &QAction::triggered, this, [this] { ChooseFont(); });
  connect(RefreshItem, &QAction::triggered, this, [this] { RefreshList(); });
  connect(PrintItem, &QAction::triggered, this, [this] { Print(); });
  connect(CloseItem, &QAction::triggered, this, [this] { close(); });
}

void TListForm::RefreshList() {
  SetLines(LineSource ? LineSource() : std::vector<std::string>{});
}

void TListForm::FindSelected() {
  Selected = List->count();
  for (int i = 0; i < List->count(); ++i)
    if (List->item(i)->isSelected()) {
      Selected = i;
      return;
    }
}

void TListForm::SetLines(const std::vector<std::string>& lines) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) items.append(platform::ToQString(l));
  // Cleared, the list forgets the row size it measured; it measures again once laid out,
  // after the widest line is known.
  List->clear();
  List->addItems(items);
  WidenRows();
}

void TListForm::WidenRows() {
  auto* rows = dynamic_cast<TWidestRowDelegate*>(List->itemDelegate());
  if (!rows) return;
  // The text's width and the item's margins on either side of it.
  const QStyle* st = List->style();
  const int margin = 2 * (st->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1);
  rows->Widest = List->count() > 0 ? MaxLineWidth(List->count()) + margin : 0;
}

std::vector<std::string> TListForm::Lines() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(List->count()));
  for (int i = 0; i < List->count(); ++i) out.push_back(List->item(i)->text().toStdString());
  return out;
}

int TListForm::MaxLineWidth(int n) const {
  const QFontMetrics m(List->font());
  int widest = 0;
  for (int i = 0; i < std::min(n, List->count()); ++i)
    widest = std::max(widest, m.horizontalAdvance(List->item(i)->text()));
  return widest;
}

int TListForm::ListChrome() const {
  const QStyle* s = List->style();
  const int itemMargin = s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1;
  return 2 * List->frameWidth() + s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List) +
         2 * itemMargin;
}

void TListForm::FitWidth(int n, int extra) {
  resize(std::max(MaxLineWidth(n) + extra + ListChrome(), Menu->sizeHint().width()), height());
}

void TListForm::ApplyFont(const QFont& font) {
  List->setFont(font);
  RefreshList();
  FitWidth(20, 0);
}

void TListForm::ChooseFont() {
  QFontDialog dialog(List->font(), this);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle("Font");
  bool accepted = false;
  {
    TDesktop::TModalScope modal(Desktop);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (accepted) ApplyFont(dialog.selectedFont());
}

void TListForm::Print() {
  PrinterV.setCopyCount(1);
  QPrintDialog dialog(&PrinterV, this);
  bool accepted = false;
  {
    TDesktop::TModalScope modal(Desktop);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  // A printout to a file keeps the rules of every file the user names.
  if (!PrinterV.outputFileName().isEmpty() &&
      !Desktop.OutputFileAllowed(PrinterV.outputFileName().toStdString()))
    return;
  if (!PrintTo(PrinterV)) Desktop.Context().Messages().ShowInfo("The list could not be printed");
}

bool TListForm::PrintTo(QPrinter& printer) {
  RefreshList();
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QFont font(List->font(), &printer);
  p.setFont(font);
  const QFontMetrics m(font, &printer);
  const int pageHeight = p.viewport().height();
  int y = 0;
  for (int i = 0; i < List->count(); ++i) {
    if (y > 0 && y + m.height() > pageHeight) {
      printer.newPage();
      y = 0;
    }
    p.drawText(0, y + m.ascent(), List->item(i)->text());
    y += m.lineSpacing();
  }
  return p.end();
}

// =============================================================================================

TPout::TPout(TDesktop& desktop) : TListForm(desktop, "POUT", "0") {
  setWindowTitle("System Power Flow List");
}

void TPout::RefreshList() {
  const engine::TSimContext& c = Desktop.Context();
  System = c.System.get();
  std::vector<std::string> lines;
  if (System) lines = solution::ReportColumnHeadings();
  if (System)
    for (int b = 1; b <= System->BusCount(); ++b)
      solution::BusReportBlock(lines, b, *System, c.Solver);
  SetLines(lines);
}

TPout* CreatePowerFlowList(TDesktop& desktop, engine::TWindowPlacement& placement,
                           bool keepPlacement) {
  auto* pout = new TPout(desktop);
  pout->List->setFont(ReportFont());
  pout->RefreshList();
  pout->resize(pout->width(), display::RoundEven(desktop.Workspace().height() / 2.0));
  pout->FitWidth(20, 15);
  desktop.AddChild(*pout, engine::WindowName("POUT", "0"));
  // At the list windows' place of creation, 54, 14, within the workspace: never over the menu
  // bar at the screen's corner, where a bare display server puts a new window.
  if (keepPlacement) pout->move(WorkspaceOnScreen(desktop).topLeft() + QPoint(54, 14));
  pout->show();
  if (!keepPlacement) pout->Place(placement);
  placement = pout->Placement();
  return pout;
}

TListForm* OpenTextList(TDesktop& desktop, const std::string& kind, const std::string& identifier,
                        const std::string& caption,
                        std::function<std::vector<std::string>()> source) {
  auto* form = new TListForm(desktop, kind, identifier);
  form->setWindowTitle(platform::ToQString(caption));
  form->LineSource = std::move(source);
  form->List->setFont(ReportFont());
  form->RefreshList();
  form->resize(form->width(), display::RoundEven(desktop.Workspace().height() / 2.0));
  form->FitWidth(20, 15);
  desktop.AddChild(*form, engine::WindowName(kind, identifier));
  form->move(desktop.MainWidget().mapToGlobal(QPoint(0, 0)) + QPoint(54, 14));
  form->show();
  return form;
}

}  // namespace ohmora::windows
