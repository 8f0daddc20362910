#pragma once
// The inter-area transactions of a pair of areas: the list window TPowerTrans (one line per
// transaction between the two, newest first, either direction) and the dialog
// TPowerTransOptions, which a double click on a line opens for that transaction and in which it
// can be ended early. The area display proposes new transactions in the same dialog.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "engine/transactions.h"
#include "windows/desktop.h"
#include "windows/list_form.h"

namespace ohmora::windows {

// What the transaction dialog shows and what the user typed into it.
struct TTransactionFields {
  std::string Buyer, Seller;  // area names
  std::string Amount;         // MW
  std::string Price;          // $/MWH
  std::string StartTime, EndTime;
  bool EndTransaction = false;  // "Immediately End Transaction"
};

// "Transactions Options": buyer and seller read-only, the rest editable, OK and Cancel.
class TPowerTransOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TPowerTransOptions(QWidget* parent);

  void SetFields(const TTransactionFields& fields);
  TTransactionFields Fields() const;

  QLineEdit *Buyer, *Seller, *Amount, *Price, *StartTime, *EndTime;
  QCheckBox* EndTransaction;
  QPushButton *OkButton, *CancelButton;
};

// Shows the dialog modally over `parent` (the main window when null), above the stay-on-top
// windows, with the simulation held; true on OK, with fields then holding what the user left in
// it.
bool ShowTransactionOptions(TDesktop& desktop, TTransactionFields& fields,
                            QWidget* parent = nullptr);

// The dialog's fields for a transaction: times as hours and minutes, the amount in MW, the
// price in $/MWH.
TTransactionFields TransactionFields(const engine::TMWTransaction& transaction,
                                     const model::PowerSystem& system);

// "Inter-Area Power Transactions": white, stays on top, centred on the screen; menu "Font",
// "Refresh" and "Close". Named TRANSACTIONS_<number A>_<number B> (by area numbers).
class TPowerTrans : public TListForm {
  Q_OBJECT

 public:
  // The list of the two areas (area indices).
  TPowerTrans(TDesktop& desktop, int areaA, int areaB);

  // The transactions between AreaA and AreaB seen at the present time, or the one line saying
  // there are none.
  void RefreshList() override;
  // The double click: the options dialog for the transaction of the selected line (nothing for
  // no selection or the "No power transactions" line); on OK its end time is edited; the list
  // is refilled either way.
  void EditSelected();

  std::int16_t AreaA, AreaB;
};

// The window identifier of a pair of areas (indices): "<number A>.<number B>", which survives
// the window name's round trip.
std::string TransactionsIdentifier(const model::PowerSystem& system, int areaA, int areaB);

// Creates the list of the pair (area indices) in Courier New 12, refilled, as wide as its first
// 20 lines plus 15 pixels, a quarter of the workspace high; centred on the screen unless a placement is given (keepPlacement
// false), the actual placement written back; added to the desktop's children and shown.
TPowerTrans* CreateTransactionsList(TDesktop& desktop, int areaA, int areaB,
                                    engine::TWindowPlacement& placement, bool keepPlacement);

}  // namespace ohmora::windows
