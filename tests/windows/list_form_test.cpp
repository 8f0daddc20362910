#include "windows/list_form.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>

#include "display/numerics.h"
#include "platform/qt_canvas.h"
#include "solution/solution.h"
#include "window_test_helpers.h"
#include "windows/list_windows.h"

namespace ohmora::windows::test {
namespace {

// The widest of the first n texts in the font, measured here rather than by the window.
int Widest(const std::vector<std::string>& lines, std::size_t n, const QFont& font) {
  const QFontMetrics m(font);
  int w = 0;
  for (std::size_t i = 0; i < std::min(n, lines.size()); ++i)
    w = std::max(w, m.horizontalAdvance(platform::ToQString(lines[i])));
  return w;
}

std::vector<std::string> Repeat(std::size_t n, const std::string& text) {
  return std::vector<std::string>(n, text);
}

// Opening measures the first 20 lines and adds 15 pixels; a font chosen in the font dialog
// measures the first 20 lines again, without the 15. A wide line after the 20th never counts.
TEST(ListForm, WidthFollowsTheFirstTwentyLines) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
  };
  std::vector<std::string> wideLast = Repeat(20, "a line of thirty characters ..");
  wideLast.push_back(std::string(120, 'W'));
  std::vector<std::string> wideFirst = {std::string(60, 'M')};
  for (const std::string& l : Repeat(30, "the other lines are narrower")) wideFirst.push_back(l);
  const TCase cases[] = {
      {"a wide 21st line is not measured", wideLast},
      {"the widest of the first 20 sets the width", wideFirst},
      {"fewer than 20 lines: all of them",
       {"one", "two two two two two two two two two two two", "three"}},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    auto d = DemoDesktop();
    QPointer<TListForm> form =
        OpenTextList(*d, "LIST", "1", "Findings", [&tc] { return tc.Lines; });
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Findings");
    EXPECT_EQ(form->Lines(), tc.Lines);
    const QFont opened = form->List->font();
    EXPECT_EQ(form->width(), Widest(tc.Lines, 20, opened) + 15 + form->ListChrome());

    QFont bigger = opened;
    bigger.setPointSize(opened.pointSize() + 8);
    auto seen = WhenModal<QFontDialog>([&](QFontDialog& dialog) {
      EXPECT_EQ(dialog.currentFont().family(), opened.family());
      dialog.setCurrentFont(bigger);
      dialog.accept();
    });
    ClickMenuItem(*form->Menu, *form->FontItem);
    platform::test::ProcessEventsUntil([&] { return *seen; });
    ASSERT_TRUE(*seen);
    EXPECT_EQ(d->ModalDepth, 0);
    EXPECT_EQ(d->ModalScopes, 1);
    EXPECT_EQ(form->List->font().pointSize(), bigger.pointSize());
    EXPECT_EQ(form->width(), Widest(tc.Lines, 20, form->List->font()) + form->ListChrome());
    EXPECT_GT(form->width(), Widest(tc.Lines, 20, opened) + form->ListChrome());
    form->close();
  }
}

// A line wider than the window (one past the first 20, which set the width) is not cut short:
// the list scrolls sideways far enough to show its end, wherever in the list it stands.
TEST(ListForm, ALineWiderThanTheWindowScrollsIntoView) {
  const std::string wide = "TO  6 B6  1 -350.6 -49.5 960 1.043 0.00 " + std::string(60, 'W');
  struct TCase {
    const char* Name;
    std::size_t At;  // where the wide line stands among 30 narrow ones
  } cases[] = {{"in the middle", 22}, {"last", 30}};
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    std::vector<std::string> lines = Repeat(30, "a narrow line");
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(tc.At), wide);
    auto d = DemoDesktop();
    QPointer<TListForm> form = OpenTextList(*d, "LIST", "1", "Wide", [&] { return lines; });
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    QListWidget& list = *form->List;
    QApplication::processEvents();
    const int text = QFontMetrics(list.font()).horizontalAdvance(platform::ToQString(wide));
    ASSERT_GT(text, list.viewport()->width()) << "the case needs a line wider than the list";
    EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), text);
    EXPECT_GE(list.visualItemRect(list.item(static_cast<int>(tc.At))).width(), text);
    form->close();
  }
}

TEST(ListForm, NeverNarrowerThanItsMenu) {
  auto d = DemoDesktop();
  QPointer<TListForm> form =
      OpenTextList(*d, "LIST", "1", "Short", [] { return std::vector<std::string>{"a"}; });
  ASSERT_TRUE(form);
  EXPECT_EQ(form->width(), form->Menu->sizeHint().width());
  for (QAction* item : {form->FontItem, form->RefreshItem, form->PrintItem, form->CloseItem})
    EXPECT_FALSE(form->Menu->actionGeometry(item).isEmpty()) << item->text().toStdString();
  form->close();
}

// The report of the open case, every bus in table order, in Courier New 12 bold, half the
// workspace high; opened again it is the same window, refilled.
TEST(PowerFlowList, ShowsTheReportOfEveryBus) {
  auto d = DemoDesktop();
  RegisterListWindows(*d);
  d->RunSteps(2);
  QPointer<TPout> pout = OpenPowerFlowList(*d);
  ASSERT_TRUE(pout);
  EXPECT_EQ(pout->windowTitle(), "System Power Flow List");
  EXPECT_TRUE(pout->windowFlags() & Qt::WindowStaysOnTopHint);
  const engine::TSimContext& c = d->Context();
  std::vector<std::string> report = solution::ReportColumnHeadings();
  for (int b = 1; b <= c.System->BusCount(); ++b)
    solution::BusReportBlock(report, b, *c.System, c.Solver);
  EXPECT_EQ(pout->Lines(), report);
  // The headings stand over the columns; a name of eight characters keeps a blank before the
  // base kV.
  const std::vector<std::string> lines = pout->Lines();
  ASSERT_GT(lines.size(), 5u);
  const std::string& heading = lines[0];
  const std::string& riverton = lines[3];
  EXPECT_EQ(riverton.rfind("BUS     1 RIVERTON 345.0  MW    MVR", 0), 0u) << riverton;
  for (const char* column : {"No.", "kV", "V pu", "Deg"}) {
    const std::size_t end = heading.find(column) + std::string(column).size();
    ASSERT_LE(end, riverton.size()) << column;
    EXPECT_NE(riverton[end - 1], ' ') << column << ": a figure ends where its heading does";
    EXPECT_TRUE(end == riverton.size() || riverton[end] == ' ') << column;
  }
  EXPECT_EQ(lines[1].rfind(" TO ", 0), 0u);
  EXPECT_TRUE(pout->List->font().bold());
  EXPECT_TRUE(pout->List->font().fixedPitch());
  EXPECT_EQ(pout->List->font().pointSize(), 12);
  EXPECT_EQ(pout->height(), display::RoundEven(d->Workspace().height() / 2.0));
  EXPECT_EQ(pout->width(), Widest(report, 20, pout->List->font()) + 15 + pout->ListChrome());
  EXPECT_EQ(d->Child("POUT_0"), pout.data());

  // A switched-out generator changes the report once the list is refilled from the menu.
  c.System->Gen(1).InService = false;
  d->RunSteps(1);
  EXPECT_EQ(pout->Lines(), report);  // a snapshot until refreshed
  ClickMenuItem(*pout->Menu, *pout->RefreshItem);
  EXPECT_NE(pout->Lines(), report);

  EXPECT_EQ(OpenPowerFlowList(*d), pout.data());
  ClickMenuItem(*pout->Menu, *pout->CloseItem);
  platform::test::ProcessEventsUntil([&] { return pout.isNull(); });
  EXPECT_TRUE(pout.isNull());
  EXPECT_EQ(d->Child("POUT_0"), nullptr);
}

TEST(PowerFlowList, WithoutBusesTheListIsEmpty) {
  platform::test::App();
  TFakeDesktop d;
  d.show();
  engine::TWindowPlacement placement;
  QPointer<TPout> pout = CreatePowerFlowList(d, placement, true);
  ASSERT_TRUE(pout);
  EXPECT_EQ(pout->List->count(), 0);
  EXPECT_EQ(OpenPowerFlowList(d), nullptr) << "the menu opens no list without a case";
  pout->close();
}

int PdfPages(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = f.readAll();
  if (!pdf.startsWith("%PDF-")) return -1;
  return static_cast<int>(
      QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page(?![s\\w])")));
}

// "Print" through the print dialog into a PDF file: every line in list order, a new page when
// the next line would not fit. The list is refilled first.
TEST(PowerFlowList, PrintsEveryLineToAPdfFile) {
  auto d = DemoDesktop();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct TCase {
    const char* Name;
    std::size_t Lines;
    int MinPages, MaxPages;
  };
  // At 12 points a page of A4 or Letter holds between 40 and 70 lines.
  const TCase cases[] = {
      {"one line, one page", 1, 1, 1},
      {"300 lines run over pages", 300, 5, 8},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    std::size_t calls = 0;
    QPointer<TListForm> form = OpenTextList(*d, "LIST", std::to_string(tc.Lines), "Lines", [&] {
      ++calls;
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < tc.Lines; ++i) lines.push_back("line " + std::to_string(i));
      return lines;
    });
    ASSERT_TRUE(form);
    const QString file = dir.filePath(QString("list%1.pdf").arg(tc.Lines));
    form->Printer().setOutputFormat(QPrinter::PdfFormat);
    form->Printer().setOutputFileName(file);
    form->Printer().setCopyCount(3);
    const std::size_t before = calls;
    auto seen = WhenModal<QPrintDialog>([](QPrintDialog& dialog) { dialog.accept(); });
    ClickMenuItem(*form->Menu, *form->PrintItem);
    platform::test::ProcessEventsUntil([&] { return *seen; });
    ASSERT_TRUE(*seen);
    EXPECT_EQ(form->Printer().copyCount(), 1);
    EXPECT_GT(calls, before) << "printing refills the list";
    const int pages = PdfPages(file);
    EXPECT_GE(pages, tc.MinPages);
    EXPECT_LE(pages, tc.MaxPages);
    EXPECT_TRUE(d->Sink.Boxes.empty());
    form->close();
  }
}

// The power flow report itself prints: one page per some fifty lines of it.
TEST(PowerFlowList, PrintToAPdfPrinter) {
  auto d = DemoDesktop();
  QTemporaryDir dir;
  QPointer<TPout> pout = OpenPowerFlowList(*d);
  ASSERT_TRUE(pout);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("report.pdf"));
  ASSERT_TRUE(pout->PrintTo(printer));
  const int lines = pout->List->count();
  const int pages = PdfPages(dir.filePath("report.pdf"));
  EXPECT_GE(pages, (lines + 69) / 70);
  EXPECT_LE(pages, (lines + 39) / 40);
  pout->close();
}

}  // namespace
}  // namespace ohmora::windows::test
