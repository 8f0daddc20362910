// No path through the desktop program writes over a case's own files: a recording goes into a
// new file beside the case unless the user asks twice for the case's own script, the command
// line's --record is refused over the case and its display (and over its script without
// --force), and screen bitmaps, chart data and pictures never land on the case's files, a link
// or a folder laid out read-only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <string>

#include "engine/script.h"
#include "main_form_fixture.h"
#include "windows/charts.h"
#include "windows/oneline_child.h"
#include "windows/session_report.h"

namespace ohmora::windows {
namespace {

using namespace fixture;  // the main window fixture and its helpers

struct RecordingTest : TMainFormFixture {
  // The case's three files as they are, to compare with afterwards.
  std::vector<std::string> CaseFiles(const fs::path& omc) {
    std::vector<std::string> out;
    for (const char* ext : {".omc", ".omd", ".scp"}) {
      fs::path p = omc;
      out.push_back(ReadAll(p.replace_extension(ext)));
    }
    return out;
  }
};

// Advanced > Start Recording Script File, answered in every way the save dialog and the
// question after it allow. The lesson's script stays as it was until the user confirms that
// the recording is to replace it.
TEST_F(RecordingTest, NoMenuPathWritesOverTheCasesFiles) {
  const fs::path omc = CopyDemo("record-menu", {".omc", ".omd", ".scp"});
  const fs::path folder = omc.parent_path();
  std::ofstream(folder / "other.scp") << "kept\n";
  fs::create_symlink(folder / "elsewhere.scp", folder / "link.scp");
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  const std::vector<std::string> before = CaseFiles(omc);
  const std::size_t lesson = engine::FindScriptList(*Ctx().System)->Count();
  ASSERT_GT(lesson, 20u) << "the demo's script holds its lesson";

  struct Row {
    const char* Name;
    std::optional<std::string> Chosen;  // the file the dialog gives back; unset: its suggestion
    int Answer;                         // to a question that comes up
    std::string Suggested;              // what the dialog suggested
    std::string Question, Message;      // a part of each, empty for none
    std::string RecordsInto;            // empty: no recording
  };
  const std::string first = (folder / "DEMO-recording-1.scp").string();
  const std::string second = (folder / "DEMO-recording-2.scp").string();
  const Row rows[] = {
      {"the suggestion", {}, QMessageBox::Yes, first, "", "", first},
      {"the next suggestion", {}, QMessageBox::Yes, second, "", "", second},
      {"cancelled", "", QMessageBox::Yes, "", "", "", ""},
      {"the case's script, declined", (folder / "DEMO.scp").string(), QMessageBox::No, "",
       "is the case's own script (" + std::to_string(lesson) + " events", "", ""},
      {"the case", omc.string(), QMessageBox::Yes, "", "", "own files", ""},
      {"the display", (folder / "DEMO.omd").string(), QMessageBox::Yes, "", "", "own files", ""},
      {"another file, declined", (folder / "other.scp").string(), QMessageBox::No, "",
       "other.scp exists", "", ""},
      {"a symbolic link", (folder / "link.scp").string(), QMessageBox::Yes, "", "", "symbolic link",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Suggested.clear();
    Questions.clear();
    Messages.clear();
    SaveAnswer = row.Chosen;
    Answer = row.Answer;
    Trigger("StartRecording1");
    if (!row.Suggested.empty()) {
      EXPECT_EQ(Suggested, std::vector<std::string>{row.Suggested});
    }
    if (row.Question.empty()) {
      EXPECT_TRUE(Questions.empty()) << Questions.front();
    } else {
      ASSERT_EQ(Questions.size(), 1u);
      EXPECT_NE(Questions[0].find(row.Question), std::string::npos) << Questions[0];
    }
    if (row.Message.empty()) {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    } else {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_NE(Messages[0].find(row.Message), std::string::npos) << Messages[0];
    }
    EXPECT_EQ(Ctx().Recorder != nullptr, !row.RecordsInto.empty());
    if (Ctx().Recorder) {
      EXPECT_EQ(Form->Recorder().FilePath(), row.RecordsInto);
      Trigger("StartRecording1");  // stops
    }
    EXPECT_EQ(CaseFiles(omc), before) << "the case's files are as they were";
  }
  EXPECT_EQ(ReadAll(folder / "other.scp"), "kept\n");
  EXPECT_FALSE(fs::exists(folder / "elsewhere.scp")) << "nothing written through the link";

  // Asked for twice, in the dialog and in the question: the recording replaces the script.
  SaveAnswer = (folder / "DEMO.scp").string();
  Answer = QMessageBox::Yes;
  Trigger("StartRecording1");
  EXPECT_NE(Ctx().Recorder, nullptr);
  EXPECT_EQ(Form->Recorder().FilePath(), folder / "DEMO.scp");
}

// What --record asks for once the case is open: never the case or its display, its script only
// with --force, any other file.
TEST_F(RecordingTest, RecordingFromTheStartKeepsTheCasesFiles) {
  struct Row {
    const char* Name;
    const char* File;
    bool OverScript;
    bool Records;
    std::string Message;
  };
  const Row rows[] = {
      {"the case", "DEMO.omc", false, false, "own files"},
      {"the display", "DEMO.omd", true, false, "own files"},
      {"the script without --force", "DEMO.scp", false, false, "--force"},
      {"the script with --force", "DEMO.scp", true, true, ""},
      {"a file of its own", "session.scp", false, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Messages.clear();
    const fs::path omc = CopyDemo("record-start", {".omc", ".omd", ".scp"});
    const std::vector<std::string> before = CaseFiles(omc);
    Form->RecordFromStart((omc.parent_path() / row.File).string(), row.OverScript);
    ASSERT_TRUE(Form->OpenCasePath(omc.string()));
    EXPECT_EQ(Ctx().Recorder != nullptr, row.Records);
    if (row.Message.empty()) {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    } else {
      ASSERT_FALSE(Messages.empty());
      EXPECT_NE(Messages[0].find(row.Message), std::string::npos) << Messages[0];
    }
    if (!row.Records || std::string(row.File) != "DEMO.scp") {
      EXPECT_EQ(CaseFiles(omc), before);
    }
    if (Ctx().Recorder) Trigger("StartRecording1");
  }
}

// The file dialog of a drawing window answered with the name given.
void AnswerSaveDialog(const fs::path& file) {
  QTimer::singleShot(0, [file] {
    ASSERT_TRUE(ProcessEventsUntil(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    dialog->selectFile(QString::fromStdString(file.string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// A screen bitmap (Ctrl+D) and a chart's data and picture (its context menu) are not written
// over the case's files or through a link; a file of the user's own is.
TEST_F(RecordingTest, SavedPicturesAndDataKeepTheCasesFiles) {
  const fs::path omc = CopyDemo("saved-files", {".omc", ".omd", ".scp"});
  const fs::path folder = omc.parent_path();
  fs::create_symlink(folder / "elsewhere.png", folder / "link.png");
  ASSERT_TRUE(Form->OpenCasePath(omc.string()));
  const std::vector<std::string> before = CaseFiles(omc);
  TOnelineChild* main = Form->MainOneline();
  ASSERT_NE(main, nullptr);
  Trigger("ACEChart1");
  auto* chart = dynamic_cast<TGraphChild*>(Form->FindWindow("ACE", "2"));
  ASSERT_NE(chart, nullptr);

  const std::function<bool()> saves[] = {
      [&] {
        QTest::keyClick(main, Qt::Key_D, Qt::ControlModifier);
        return true;
      },
      [&] { return chart->SaveCsv(); },
      [&] { return chart->SavePng(); },
  };
  for (const auto& save : saves) {
    for (const char* name : {"DEMO.omc", "DEMO.omd", "DEMO.scp", "link.png"}) {
      SCOPED_TRACE(name);
      Messages.clear();
      AnswerSaveDialog(folder / name);
      save();
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_EQ(Messages[0].rfind("Not written: ", 0), 0u) << Messages[0];
    }
  }
  // The session report's PDF goes through no link either.
  fs::create_symlink(folder / "elsewhere.pdf", folder / "link.pdf");
  Trigger("SessionReport1");
  TSessionReportWindow* report = OpenSessionReport(*Form);
  ASSERT_NE(report, nullptr);
  Messages.clear();
  report->AskPdfFile = [&] { return QString::fromStdString((folder / "link.pdf").string()); };
  report->SavePdf();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("Not written: ", 0), 0u) << Messages[0];
  EXPECT_FALSE(fs::exists(folder / "elsewhere.pdf"));
  EXPECT_EQ(CaseFiles(omc), before);
  EXPECT_FALSE(fs::exists(folder / "elsewhere.png"));

  Messages.clear();
  AnswerSaveDialog(folder / "ace.csv");
  EXPECT_TRUE(chart->SaveCsv());
  EXPECT_TRUE(Messages.empty());
  EXPECT_NE(ReadAll(folder / "ace.csv").find(','), std::string::npos);
}

}  // namespace
}  // namespace ohmora::windows
