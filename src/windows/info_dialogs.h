#pragma once
// Two small modal boxes of the Options menu: the about box (title, version, this machine's free
// memory) and the summary of the open case (its counts, its path, whether a script came with it).

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "engine/context.h"

namespace ohmora::windows {

// This machine's memory: what the system could hand to programs now without swapping, and the
// physical total; 0 where the system does not say.
struct TMemoryFigures {
  std::uint64_t AvailableBytes = 0, TotalBytes = 0;
};
TMemoryFigures MachineMemory();

// "AboutBox". In place of the resource percentages of 16-bit systems, which have no meaning
// here, it shows the share of memory free in percent (width 6) and the free memory in bytes
// (width 10).
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(QWidget* parent, const TMemoryFigures& memory);

  QLabel *ProgTitle, *Version;
  QLineEdit *FreeMemory, *FreeSpace;
  QPushButton* OkButton;
};

// "Case Summary": buses, generators, lines and transformers, control areas (width 5), the
// case's path, and "Case uses a Script" only when the case has script events.
class TPFCaseSummary : public QDialog {
  Q_OBJECT

 public:
  TPFCaseSummary(QWidget* parent, const engine::TSimContext& context);

  QLineEdit *lvbus, *lvgen, *lvlin, *lvarea;
  QLabel *CasePathName, *UsesScript;
  QPushButton* OkButton;
};

}  // namespace ohmora::windows
