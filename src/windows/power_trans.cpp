#include "windows/power_trans.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "display/numerics.h"
#include "engine/executor.h"
#include "platform/qt_canvas.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::windows {

namespace {

std::string AreaName(const model::PowerSystem& system, int areaIndex) {
  if (areaIndex < 1 || areaIndex > system.AreaCount()) return "";
  return util::TrimTo(system.Area(areaIndex).Name, 0);
}

std::string DialogTime(Extended t) {
  return util::FormatTime(t, 0, true, false, false);
}

QLineEdit* AddField(QFormLayout& form, const char* label, bool readOnly) {
  auto* edit = new QLineEdit;
  edit->setReadOnly(readOnly);
  form.addRow(label, edit);
  return edit;
}

}  // namespace

// =============================================================================================
// TPowerTransOptions

TPowerTransOptions::TPowerTransOptions(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Transactions Options");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Buyer = AddField(*form, "Buyer Area", true);
  Seller = AddField(*form, "Seller Area", true);
  Amount = AddField(*form, "Transaction Amount (MW)", false);
  Price = AddField(*form, "Transaction Price ($/MWH)", false);
  StartTime = AddField(*form, "Start Time", false);
  EndTime = AddField(*form, "End Time", false);
  layout->addLayout(form);
  EndTransaction = new QCheckBox("Immediately End Transaction");
  layout->addWidget(EndTransaction);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  OkButton = buttons->button(QDialogButtonBox::Ok);
  CancelButton = buttons->button(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TPowerTransOptions::SetFields(const TTransactionFields& f) {
  Buyer->setText(platform::ToQString(f.Buyer));
  Seller->setText(platform::ToQString(f.Seller));
  Amount->setText(platform::ToQString(f.Amount));
  Price->setText(platform::ToQString(f.Price));
  StartTime->setText(platform::ToQString(f.StartTime));
  EndTime->setText(platform::ToQString(f.EndTime));
  EndTransaction->setChecked(f.EndTransaction);
}

TTransactionFields TPowerTransOptions::Fields() const {
  TTransactionFields f;
  f.Buyer = Buyer->text().toStdString();
  f.Seller = Seller->text().toStdString();
  f.Amount = Amount->text().toStdString();
  f.Price = Price->text().toStdString();
  f.StartTime = StartTime->text().toStdString();
  f.EndTime = EndTime->text().toStdString();
  f.EndTransaction = EndTransaction->isChecked();
  return f;
}

bool ShowTransactionOptions(TDesktop& desktop, TTransactionFields& fields, QWidget* parent) {
  TPowerTransOptions dialog(parent ? parent : &desktop.MainWidget());
  dialog.SetFields(fields);
  bool accepted = false;
  {
    TDesktop::TModalScope modal(desktop);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (accepted) fields = dialog.Fields();
  return accepted;
}

TTransactionFields TransactionFields(const engine::TMWTransaction& t,
                                     const model::PowerSystem& system) {
  TTransactionFields f;
  f.Buyer = AreaName(system, t.Buyer);
  f.Seller = AreaName(system, t.Seller);
  f.StartTime = DialogTime(t.StartTime);
  f.EndTime = DialogTime(t.EndTime);
  f.Amount = util::FormatReal(static_cast<Extended>(t.Amount) * 100, 3, 0);
  f.Price = util::FormatReal(static_cast<Extended>(t.Price) / 100, 7, 2);
  return f;
}

// =============================================================================================
// TPowerTrans

std::string TransactionsIdentifier(const model::PowerSystem& system, int areaA, int areaB) {
  auto number = [&](int i) {
    return i >= 1 && i <= system.AreaCount() ? std::to_string(system.Area(i).Number)
                                             : std::string("0");
  };
  return number(areaA) + "." + number(areaB);
}

TPowerTrans::TPowerTrans(TDesktop& desktop, int areaA, int areaB)
    : TListForm(desktop, "TRANSACTIONS",
                desktop.Context().System
                    ? TransactionsIdentifier(*desktop.Context().System, areaA, areaB)
                    : std::string("0.0")),
      AreaA(static_cast<std::int16_t>(areaA)),
      AreaB(static_cast<std::int16_t>(areaB)) {
  setWindowTitle("Inter-Area Power Transactions");
  // This window lists and edits; it has no printing.
  PrintItem->setVisible(false);
  QPalette p = List->palette();
  p.setColor(QPalette::Base, Qt::white);
  List->setPalette(p);
  connect(List, &QListWidget::itemDoubleClicked, this, [this] { EditSelected(); });
}

void TPowerTrans::RefreshList() {
  const engine::TSimContext& c = Desktop.Context();
  if (!c.System) {
    SetLines({});
    return;
  }
  SetLines(engine::TransactionLines(c.Transactions, *c.System, AreaA, AreaB, c.State.Time));
}

void TPowerTrans::EditSelected() {
  engine::TSimContext& c = Desktop.Context();
  FindSelected();
  if (!c.System || Selected >= List->count()) return;
  engine::TMWTransaction* t = engine::NthTransactionBetween(c.Transactions, AreaA, AreaB, Selected);
  if (!t) return;
  TTransactionFields fields = TransactionFields(*t, *c.System);
  if (ShowTransactionOptions(Desktop, fields, this)) {
    Extended end = 0;
    const bool parsed = util::ParseTime(util::TrimTo(fields.EndTime, 0), end);
    if (c.Forward) {
      // In a class session the server holds the transaction: ending it now is its "CANCEL"; a
      // later end is not a command a session takes.
      if (fields.EndTransaction || (parsed && end <= c.State.Time)) {
        auto e = std::make_unique<engine::TTransEvent>(engine::ObjTransaction, engine::FldCancel,
                                                       c.State.Time);
        e->Index = t->Buyer;
        e->Seller = t->Seller;
        e->EndTime = t->EndTime;
        e->Value1 = t->Amount;
        e->Value2 = t->Price;
        engine::ExecuteNow(std::move(e), c, false);
      } else if (parsed && end != t->EndTime) {
        c.Messages().ShowInfo(
            "In a class session a transaction is ended at once (\"Immediately End Transaction\") "
            "or runs to its end");
      }
    } else {
      engine::EditTransactionEnd(*t, parsed ? &end : nullptr, fields.EndTransaction,
                                 c.State.Time);
    }
  }
  RefreshList();
}

TPowerTrans* CreateTransactionsList(TDesktop& desktop, int areaA, int areaB,
                                    engine::TWindowPlacement& placement, bool keepPlacement) {
  auto* form = new TPowerTrans(desktop, areaA, areaB);
  form->List->setFont(ListFont(false));
  form->RefreshList();
  // A pair trades a few blocks in a day: a quarter of the workspace shows them all without
  // covering the area display beneath.
  form->resize(form->width(), display::RoundEven(desktop.Workspace().height() / 4.0));
  form->FitWidth(20, 15);
  desktop.AddChild(*form, engine::WindowName(form->Kind(), form->Identifier()));
  form->ShowPlaced(placement, keepPlacement);
  return form;
}

}  // namespace ohmora::windows
