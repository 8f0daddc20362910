#include "windows/import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "autodisplay/import_oneline.h"
#include "engine/context.h"
#include "import/import_job.h"
#include "import/load_profile.h"
#include "util/errors.h"
#include "util/messages.h"

namespace ohmora::windows {

namespace {

// Qt's own dialog rather than the platform's, so it looks and behaves the same everywhere.
QString AskFile(QWidget& parent, const char* caption, const QString& filters, const QString& start,
                bool save) {
  QFileDialog dialog(&parent, caption, start, filters);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save) {
    dialog.setDefaultSuffix("omc");
    dialog.selectFile(start);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

constexpr const char* FlatChoice = "flat";
constexpr const char* FileChoice = "file";

bool IsChangeTable(const QString& path) {
  return path.endsWith(".m", Qt::CaseInsensitive);
}

// The choices of ohmora-import's command line, as one form.
class TImportOptionsDialog : public QDialog {
 public:
  TImportOptionsDialog(QWidget& parent, const QString& source) : QDialog(&parent) {
    setWindowTitle(ImportOptionsCaption);
    auto* form = new QFormLayout;

    Areas = new QComboBox;
    Areas->setObjectName(ImportAreasField);
    Areas->addItem("From the source's areas", static_cast<int>(import::TAreaGrouping::Areas));
    Areas->addItem("From the source's zones", static_cast<int>(import::TAreaGrouping::Zones));
    Areas->addItem("One area for the whole network", static_cast<int>(import::TAreaGrouping::One));
    form->addRow("Control areas", Areas);

    Profile = new QComboBox;
    Profile->setObjectName(ImportProfileField);
    for (const std::string& name : import::NamedLoadProfiles()) {
      const import::TLoadProfile p = import::NamedLoadProfile(name);
      Profile->addItem(QString::fromStdString(name + ": " + p.Description),
                       QString::fromStdString(name));
      if (name == import::DefaultLoadProfile) Profile->setCurrentIndex(Profile->count() - 1);
    }
    Profile->addItem("None: the load stays as the source gives it", FlatChoice);
    Profile->addItem("From a file: hourly multipliers (.csv) or a change table (.m)", FileChoice);
    form->addRow("The day's load", Profile);

    ProfileFile = new QLineEdit;
    ProfileFile->setObjectName(ImportProfileFileField);
    auto* browse = new QPushButton("Browse...");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(ProfileFile);
    fileRow->addWidget(browse);
    form->addRow("Profile file", fileRow);
    Day = new QSpinBox;
    Day->setObjectName(ImportDayField);
    Day->setRange(1, 366);
    form->addRow("Day of the year (change tables)", Day);

    VarLimits = new QCheckBox("Hold generators within their Mvar limits");
    VarLimits->setObjectName(ImportVarLimitsField);
    VarLimits->setChecked(true);
    form->addRow("", VarLimits);

    Frequency = new QComboBox;
    Frequency->setObjectName(ImportFrequencyField);
    Frequency->addItem("One frequency from the units' inertia and governors", 1);
    Frequency->addItem("Constant at the scheduled frequency", 0);
    form->addRow("Frequency", Frequency);

    Format = new QComboBox;
    Format->setObjectName(ImportFormatField);
    Format->addItem("From the file's extension", static_cast<int>(import::TSourceFormat::Guess));
    Format->addItem("MATPOWER case", static_cast<int>(import::TSourceFormat::Matpower));
    Format->addItem("PSS/E raw data", static_cast<int>(import::TSourceFormat::Raw));
    form->addRow("Source format", Format);
    Revision = new QSpinBox;
    Revision->setObjectName(ImportRevisionField);
    Revision->setRange(28, 33);  // 28 stands for "from the header"
    Revision->setSpecialValueText("From its header");
    form->addRow("PSS/E raw revision", Revision);

    Oneline = new QCheckBox("Draw the home area's oneline beside the case");
    Oneline->setObjectName(ImportOnelineField);
    Oneline->setChecked(true);
    form->addRow("", Oneline);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(Profile, &QComboBox::currentIndexChanged, this, [this] { Enable(); });
    connect(ProfileFile, &QLineEdit::textChanged, this, [this] { Enable(); });
    connect(Format, &QComboBox::currentIndexChanged, this, [this] { Enable(); });
    connect(browse, &QPushButton::clicked, this, [this, source] {
      const QString path =
          AskFile(*this, "Load Profile",
                  "Load profiles (*.csv *.m);;CSV files (*.csv);;MATPOWER change tables (*.m)",
                  QFileInfo(source).absolutePath(), false);
      if (path.isEmpty()) return;
      ProfileFile->setText(path);
      Profile->setCurrentIndex(Profile->findData(FileChoice));
    });
    Enable();
  }

  // The request's choices; throws TOhmoraError when the profile cannot be read.
  void Fill(import::TImportRequest& request) const {
    request.Options.Grouping = static_cast<import::TAreaGrouping>(Areas->currentData().toInt());
    request.Options.NoVarLimits = !VarLimits->isChecked();
    request.Options.ConstantFrequency = Frequency->currentData().toInt() == 0;
    request.Format = static_cast<import::TSourceFormat>(Format->currentData().toInt());
    request.RawRevision = Revision->value() == Revision->minimum() ? 0 : Revision->value();
    const QString choice = Profile->currentData().toString();
    std::string argument = choice.toStdString();
    if (choice == FileChoice) {
      if (ProfileFile->text().trimmed().isEmpty())
        throw TOhmoraError("Choose the load profile's file, or another profile");
      argument = ProfileFile->text().trimmed().toStdString();
    }
    request.Options.Profile = import::LoadProfileFor(argument, Day->value());
    request.Oneline = Oneline->isChecked() ? ohmora::autodisplay::ImportOnelineBytes
                                           : import::TOnelineWriter{};
  }

 private:
  void Enable() {
    const bool file = Profile->currentData().toString() == FileChoice;
    ProfileFile->setEnabled(file);
    Day->setEnabled(file && IsChangeTable(ProfileFile->text()));
    Revision->setEnabled(Format->currentData().toInt() !=
                         static_cast<int>(import::TSourceFormat::Matpower));
  }

  QComboBox *Areas, *Profile, *Frequency, *Format;
  QLineEdit* ProfileFile;
  QSpinBox *Day, *Revision;
  QCheckBox *VarLimits, *Oneline;
};

}  // namespace

std::string ImportCaseDialog(TDesktop& desktop, const TCaseOpener& openCase) {
  TMessageSink& sink = *desktop.Context().Sink;
  import::TImportRequest request;
  {
    TDesktop::TModalScope modal(desktop);
    const QString source =
        AskFile(desktop.MainWidget(), ImportSourceCaption,
                "MATPOWER case files (*.m);;PSS/E raw data (*.raw);;All files (*)", {}, false);
    if (source.isEmpty()) return {};
    TImportOptionsDialog options(desktop.MainWidget(), source);
    if (options.exec() != QDialog::Accepted) return {};
    try {
      options.Fill(request);
    } catch (const TOhmoraError& e) {
      sink.ShowBox(e.Text, "Import Case");
      return {};
    }
    const QFileInfo info(source);
    const QString proposed = info.absolutePath() + "/" + info.completeBaseName() + ".omc";
    const QString target = AskFile(desktop.MainWidget(), ImportTargetCaption,
                                   "Simulation cases (*.omc)", proposed, true);
    if (target.isEmpty()) return {};
    request.Source = source.toStdString();
    request.Output = target.toStdString();
  }
  import::TImportReport report;
  try {
    report = import::ImportCase(request);
  } catch (const TOhmoraError& e) {
    sink.ShowBox(e.Text, "Import Case");
    return {};
  }
  std::string summary =
      "The case " + std::filesystem::path(request.Output).filename().string() + " was written";
  for (const std::string& line : report.Case.Summary) summary += "\n" + line;
  sink.ShowBox(summary, "Import Case");
  if (openCase) openCase(request.Output);
  return request.Output;
}

}  // namespace ohmora::windows
