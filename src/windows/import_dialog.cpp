#include "windows/import_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>

#include "engine/context.h"
#include "import/import_job.h"
#include "autodisplay/import_oneline.h"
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

}  // namespace

std::string ImportCaseDialog(TDesktop& desktop, const TCaseOpener& openCase) {
  TMessageSink& sink = *desktop.Context().Sink;
  QString source, target;
  {
    TDesktop::TModalScope modal(desktop);
    source = AskFile(desktop.MainWidget(), ImportSourceCaption,
                     "MATPOWER case files (*.m);;PSS/E raw data (*.raw);;All files (*)", {}, false);
    if (source.isEmpty()) return {};
    const QFileInfo info(source);
    const QString proposed = info.absolutePath() + "/" + info.completeBaseName() + ".omc";
    target = AskFile(desktop.MainWidget(), ImportTargetCaption, "Simulation cases (*.omc)",
                     proposed, true);
    if (target.isEmpty()) return {};
  }
  import::TImportRequest request;
  request.Source = source.toStdString();
  request.Output = target.toStdString();
  request.Oneline = ohmora::autodisplay::ImportOnelineBytes;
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
