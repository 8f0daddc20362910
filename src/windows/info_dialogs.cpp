#include "windows/info_dialogs.h"

#include <unistd.h>

#include <QFormLayout>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "platform/qt_canvas.h"
#include "util/format.h"

namespace ohmora::windows {

namespace {

// "<key>: <n> kB" of /proc/meminfo, in bytes; 0 when absent.
std::uint64_t MemInfoBytes(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string name;
  std::uint64_t kb = 0;
  std::string unit;
  while (in >> name >> kb) {
    std::getline(in, unit);
    if (name == key + ":") return kb * 1024;
  }
  return 0;
}

std::string Bytes(std::uint64_t n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

QLineEdit* Field(QFormLayout& form, const char* label, const std::string& text) {
  auto* edit = new QLineEdit(platform::ToQString(text));
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  form.addRow(label, edit);
  return edit;
}

QPushButton* AddOk(QDialog& dialog, QVBoxLayout& layout) {
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  layout.addWidget(ok, 0, Qt::AlignHCenter);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  return ok;
}

}  // namespace

TMemoryFigures MachineMemory() {
  TMemoryFigures m;
  std::ifstream in("/proc/meminfo");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    m.AvailableBytes = MemInfoBytes(text.str(), "MemAvailable");
    m.TotalBytes = MemInfoBytes(text.str(), "MemTotal");
  }
  const long page = sysconf(_SC_PAGESIZE);
#ifdef _SC_AVPHYS_PAGES
  // Kernels before MemAvailable: free pages only, which undercounts reclaimable caches.
  if (m.AvailableBytes == 0 && page > 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    if (pages > 0)
      m.AvailableBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  }
#endif
  if (m.TotalBytes == 0 && page > 0) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    if (pages > 0)
      m.TotalBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  }
  return m;
}

TAboutBox::TAboutBox(QWidget* parent, const TMemoryFigures& memory) : QDialog(parent) {
  setWindowTitle("AboutBox");
  auto* layout = new QVBoxLayout(this);
  ProgTitle = new QLabel("Ohmora Simulation Program");
  QFont big = ProgTitle->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  ProgTitle->setFont(big);
  Version = new QLabel("Version 2.0c");
  layout->addWidget(ProgTitle, 0, Qt::AlignHCenter);
  layout->addWidget(Version, 0, Qt::AlignHCenter);
  auto* form = new QFormLayout;
  const int percent = memory.TotalBytes > 0
                          ? static_cast<int>(util::RoundToInt(
                                100.0L * static_cast<Extended>(memory.AvailableBytes) /
                                static_cast<Extended>(memory.TotalBytes)))
                          : 0;
  FreeMemory = Field(*form, "Free Memory (%)", util::FormatInt(percent, 6));
  FreeSpace = Field(*form, "Free Space (bytes)", Bytes(memory.AvailableBytes, 10));
  layout->addLayout(form);
  OkButton = AddOk(*this, *layout);
}

TPFCaseSummary::TPFCaseSummary(QWidget* parent, const engine::TSimContext& c) : QDialog(parent) {
  setWindowTitle("Case Summary");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  const model::PowerSystem* s = c.System.get();
  auto count = [](int n) { return util::FormatInt(n, 5); };
  lvbus = Field(*form, "Buses", count(s ? s->BusCount() : 0));
  lvgen = Field(*form, "Generators", count(s ? s->GenCount() : 0));
  lvlin = Field(*form, "Lines and Transformers", count(s ? s->BranchCount() : 0));
  lvarea = Field(*form, "Control Areas", count(s ? s->AreaCount() : 0));
  layout->addLayout(form);
  CasePathName = new QLabel(platform::ToQString(c.CasePath));
  CasePathName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(CasePathName);
  UsesScript = new QLabel("Case uses a Script");
  UsesScript->setVisible(s && s->ScriptEvents && s->ScriptEvents->Count() > 0);
  layout->addWidget(UsesScript);
  OkButton = AddOk(*this, *layout);
}

}  // namespace ohmora::windows
