// The main window, in-process on the offscreen platform: what FormCreate puts
// on screen, the resource's layout, and saving through the real save dialog.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <sys/stat.h>

#include "ChildProcess.h"
#include "GuiSupport.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "XLSFile.h"

using testsupport::Bytes;

namespace {

// Each test gets a fresh TForm1 that is shown and exposed. The unique_ptr destroys it when the
// fixture is torn down, so no state carries over from one test to the next.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureApplication();
        // Making TForm1 runs its FormCreate, which fills the grid and the series that the tests
        // then check.
        form = std::make_unique<TForm1>();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window(), 60000));
    }

    // The button is looked up by its resource name on each call. The result is null if no child
    // widget is named Button2.
    QPushButton* Button() const { return form->Window()->findChild<QPushButton*>("Button2"); }

    // Clicks the real button; when the save dialog shows, types name and presses Return
    // (or Escape when name is empty).
    void SaveAs(const std::string& name) {
        // dialogSeen shows that the click really opened the dialog. Without a dialog, the handler
        // never runs and its checks would pass unseen.
        bool dialogSeen = false;
        const auto watch = testsupport::WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            dialogSeen = true;
            // Qt's own dialog is required so that "fileNameEdit" exists to type into. With no
            // overwrite question, saving over the same file a second time needs no extra answer.
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            // The suffix comes from SaveDialog1's DefaultExt, and the filter "Excel Files|*.XLS"
            // is shown as a name filter that accepts both letter cases.
            EXPECT_EQ(dialog->defaultSuffix(), "XLS");
            EXPECT_EQ(dialog->nameFilters(), QStringList{"Excel Files (*.XLS *.xls)"});
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            if (name.empty()) {
                // With an empty name, the test checks that the edit holds SaveDialog1's initial
                // FileName and then cancels with Escape.
                EXPECT_EQ(edit->text(), "Demo");  // the initial name
                QTest::keyClick(edit, Qt::Key_Escape);
                return;
            }
            edit->setText(QString::fromStdString(name));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The click runs the button's handler, which opens the dialog. The watcher answers the
        // dialog before the check of dialogSeen.
        QTest::mouseClick(Button(), Qt::LeftButton);
        EXPECT_TRUE(dialogSeen);
    }

    std::unique_ptr<TForm1> form;
};

// The bytes that the worksheet module writes for the window's grid as it is.
Bytes ExpectedExport(const TForm1& form, const testsupport::TempDir& dir) {
    // This writes the grid directly through StringGridToXLS to give the bytes a save through the
    // window must match. It also leaves reference.xls in dir, which the folder listings below
    // expect.
    const std::string path = dir.File("reference.xls");
    xlsfile::StringGridToXLS(*form.StringGrid1, path);
    return testsupport::ReadFileBytes(path);
}

}  // namespace

TEST_F(MainWindow, FormCreateFillsTheGridAndTheChart) {
    const platform::TStringGrid& grid = *form->StringGrid1;
    // 110 rows: the heading row 0, the values 0 to 100 in rows 1 to 101, and rows 102 to 109 left
    // empty.
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 110);
    EXPECT_EQ(grid.Cells(0, 0), "");
    EXPECT_EQ(grid.Cells(0, 1), "0");
    EXPECT_EQ(grid.Cells(1, 101), "100");
    EXPECT_EQ(grid.Cells(0, 102), "");
    EXPECT_EQ(grid.Cells(1, 109), "");
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(grid.Cells(0, i + 1), std::to_string(i));

    const platform::TLineSeries& series = *form->Series1;
    ASSERT_EQ(series.Count(), 101);
    EXPECT_EQ(series.Point(100).X, 100.0);
    EXPECT_EQ(series.Point(100).Y, 100.0);
    EXPECT_EQ(series.Point(37).Label, "");
    // Each point has its own colour RGB(0, 128, 0) while the series colour is red. On screen the
    // line is red, and point 5's configuration is green.
    EXPECT_EQ(series.Point(37).Color, platform::RGB(0, 128, 0));
    EXPECT_EQ(series.SeriesColor, platform::clRed);

    // On screen: the grid's view and the chart's line show the same.
    auto* view = form->Window()->findChild<QTableView*>("StringGrid1");
    ASSERT_NE(view, nullptr);
    // The fixed row 0 and column 0 become Qt's headers, so model cell (row r, column c) is grid
    // cell (c + 1, r + 1). For example, model row 100 is grid row 101, which holds "100".
    EXPECT_EQ(view->model()->headerData(100, Qt::Vertical).toString(), "100");
    EXPECT_EQ(view->model()->index(100, 0).data().toString(), "100");
    EXPECT_EQ(view->model()->index(101, 0).data().toString(), "");
    auto* chartView = form->Window()->findChild<QChartView*>("Chart1");
    ASSERT_NE(chartView, nullptr);
    ASSERT_EQ(chartView->chart()->series().size(), 1);
    auto* line = qobject_cast<QLineSeries*>(chartView->chart()->series().front());
    ASSERT_EQ(line->count(), 101);
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(line->at(i), QPointF(i, i)) << "point " << i;  // in the order added
    // The axes span the points (a chart left at its default axes shows 0..1).
    const auto horizontal = chartView->chart()->axes(Qt::Horizontal);
    const auto vertical = chartView->chart()->axes(Qt::Vertical);
    ASSERT_EQ(horizontal.size(), 1);
    ASSERT_EQ(vertical.size(), 1);
    auto* x = qobject_cast<QValueAxis*>(horizontal.front());
    auto* y = qobject_cast<QValueAxis*>(vertical.front());
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->min(), 0);
    EXPECT_EQ(x->max(), 100);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), 100);
    EXPECT_TRUE(chartView->renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_EQ(line->color(), QColor(255, 0, 0));
    EXPECT_EQ(line->pointConfiguration(5).value(QXYSeries::PointConfiguration::Color).value<QColor>(),
              QColor(0, 128, 0));
    EXPECT_EQ(chartView->chart()->title(), "TChart");
}

TEST_F(MainWindow, ResourceLaysOutTheWindow) {
    QWidget* window = form->Window();
    EXPECT_EQ(window->windowTitle(), "Form1");
    EXPECT_EQ(window->size(), QSize(428, 466));  // the client area of a 436 x 500 window
    EXPECT_EQ(window->pos(), QPoint(335, 130));
    auto* chart = window->findChild<QWidget*>("Chart1");
    auto* grid = window->findChild<QTableView*>("StringGrid1");
    QPushButton* button = Button();
    ASSERT_TRUE(chart && grid && button);
    // The chart is aligned to the top across the full 428 width. The grid starts under it at 257
    // and fills the rest: 466 - 257 = 209.
    EXPECT_EQ(chart->geometry(), QRect(0, 0, 428, 257));
    EXPECT_EQ(grid->geometry(), QRect(0, 257, 169, 209));
    EXPECT_EQ(button->geometry(), QRect(288, 400, 129, 57));
    EXPECT_EQ(button->text(), QString::fromUtf8("\xE5\xAD\x98\xE5\x85\xA5" "Excel File"));  // 存入
    EXPECT_EQ(form->Button2->Caption, "\xB4\xE6\xC8\xEB" "Excel File");         // held as GBK

    EXPECT_EQ(grid->horizontalHeader()->defaultSectionSize(), 64);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 24);
    // The view takes no edits, and selection covers one connected block of cells.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_TRUE(grid->showGrid());
    EXPECT_FALSE(form->Chart1->View3D);
    EXPECT_TRUE(form->Chart1->BackWallBrush.Clear);
    EXPECT_FALSE(form->Series1->Pointer.Visible);
    EXPECT_FALSE(form->Series1->Marks.Visible);
    EXPECT_EQ(form->Series1->XValues.Order, platform::loAscending);
    EXPECT_EQ(form->Series1->YValues.Order, platform::loNone);
    EXPECT_EQ(form->SaveDialog1->DefaultExt, "XLS");
    EXPECT_EQ(form->SaveDialog1->FileName, "Demo");
    EXPECT_EQ(form->SaveDialog1->Filter, "Excel Files|*.XLS");

    // Resized: the chart keeps its height across the full width, the grid its
    // width down the rest of the height, the button its place.
    window->resize(600, 700);
    // At 600 by 700, the chart only widens, the grid's height grows to 700 - 257 = 443, and the
    // unaligned button stays where the resource put it.
    EXPECT_EQ(chart->geometry(), QRect(0, 0, 600, 257));
    EXPECT_EQ(grid->geometry(), QRect(0, 257, 169, 443));
    EXPECT_EQ(button->geometry(), QRect(288, 400, 129, 57));
}

TEST_F(MainWindow, SavingANameWithoutExtensionWritesTheGrid) {
    testsupport::TempDir dir;
    // The name has no extension, so the dialog's default suffix XLS makes the file Sample.XLS.
    SaveAs(dir.File("Sample"));
    const std::string saved = dir.File("Sample.XLS");
    ASSERT_TRUE(testsupport::PathExists(saved));
    const Bytes first = testsupport::ReadFileBytes(saved);
    // 3052 bytes is the size of the file the grid gives; the byte comparison with the direct
    // export checks every one of them.
    EXPECT_EQ(first.size(), 3052u);
    EXPECT_EQ(first, ExpectedExport(*form, dir));
    const auto cells = testsupport::ParseCells(testsupport::ParseRecords(first));
    // 220 cells is 2 columns times 110 rows, including the empty ones.
    ASSERT_EQ(cells.size(), 220u);
    // The cells come column by column: column 0's 110 cells first, so cells[101] is row 101, and
    // cells[110] starts column 1.
    EXPECT_EQ(cells[101].text, "100");  // column 0, row 101
    EXPECT_EQ(cells[110].col, 1);

    // DontConfirmOverwrite means the second save asks nothing and writes the same bytes again.
    SaveAs(saved);  // the same file again: no question, the same bytes
    EXPECT_EQ(testsupport::ReadFileBytes(saved), first);
}

// A file whose name is not UTF-8, picked in the dialog (which shows each bad
// byte as U+FFFD), is the file written: no other file is made beside it.
TEST_F(MainWindow, ANameThatIsNotUtf8IsTheFileWritten) {
    testsupport::TempDir dir;
    // The raw name holds the single byte 0xE9, which is not UTF-8 on its own.
    const std::string raw = dir.File("caf\xE9.XLS");
    // The existing 10 bytes let the test see that this very file is overwritten, rather than a
    // second file being made beside it.
    testsupport::WriteFileBytes(raw, Bytes(10, 0x11));
    // decodeName gives the text the dialog would show for the raw name, with U+FFFD in place of
    // the bad byte.
    const QString shown = QFile::decodeName(raw.c_str());
    ASSERT_TRUE(shown.contains(QChar(0xFFFD)));
    SaveAs(shown.toStdString());
    EXPECT_EQ(testsupport::ReadFileBytes(raw), ExpectedExport(*form, dir));
    // Only the raw file and the reference export are in the folder, so the save made no file named
    // after the decoded text.
    EXPECT_EQ(testsupport::ListFolder(dir.Path()), (std::vector<std::string>{"caf\xE9.XLS", "reference.xls"}));
}

TEST_F(MainWindow, CancellingWritesNothing) {
    testsupport::TempDir dir;
    const std::string before = QDir::currentPath().toStdString();
    // The current folder is dir, so a save under a relative name such as the initial "Demo" would
    // land there. It is put back before the check, so later tests are not affected.
    QDir::setCurrent(QString::fromStdString(dir.Path()));
    SaveAs("");
    QDir::setCurrent(QString::fromStdString(before));
    EXPECT_TRUE(QDir(QString::fromStdString(dir.Path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(MainWindow, ExportErrorShowsTheBoxAndTheWindowGoesOn) {
    testsupport::TempDir dir;
    const std::string held = dir.File("held.XLS"), fifo = dir.File("pipe.XLS");
    testsupport::WriteFileBytes(held, Bytes(100, 0x55));
    // A blocking open for writing on a FIFO waits for a reader. The expected message shows that
    // the export refuses it instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // holder keeps a Fcntl-kind lock on held for as long as it lives, which is the whole loop.
    testsupport::LockHolder holder(held, testsupport::LockHolder::Fcntl);
    struct Case {
        const char* name;
        std::string target;
        std::string message;
    };
    const Case cases[] = {
        {"a missing folder", dir.File("missing/folder/out.XLS"),
         "Cannot create file " + dir.File("missing/folder/out.XLS") + "."},
        {"a file another program holds with lockf", held, "Cannot open file " + held + "."},
        {"a FIFO that nobody reads (no hang)", fifo, "Cannot open file " + fifo + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog preselects its last name as it loads that folder, which can
        // overwrite what was typed: let the last name be the one typed.
        form->SaveDialog1->FileName = c.target;
        QString boxText, boxTitle;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // boxWatch is declared outside the dialog handler, so the box watcher made inside it stays
        // alive after that handler returns, when the export runs and shows the box.
        testsupport::Watch boxWatch;
        const auto dialogWatch = testsupport::WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(QString::fromStdString(c.target));
            boxWatch = testsupport::WhenShown<QMessageBox>([&](QMessageBox* box) {
                boxText = box->text();
                boxTitle = box->windowTitle();
                icon = box->icon();
                box->button(QMessageBox::Ok)->click();
            });
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(Button(), Qt::LeftButton);
        // The expected message ends with a full stop, which BoxText adds.
        EXPECT_EQ(boxText.toStdString(), c.message);
        EXPECT_EQ(boxTitle.toStdString(), platform::Application->Title());
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
    // The failed save of out.XLS did not create the missing folders.
    EXPECT_FALSE(testsupport::PathExists(dir.File("missing")));
    // The failed open left held's 100 bytes of 0x55 as they were.
    EXPECT_EQ(testsupport::ReadFileBytes(held), Bytes(100, 0x55));

    EXPECT_TRUE(form->Visible());  // and a save afterwards works
    // FileName is set for the same reason as inside the loop: the dialog preselects its last name.
    form->SaveDialog1->FileName = dir.File("after.XLS");
    SaveAs(dir.File("after.XLS"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("after.XLS")).size(), 3052u);
    // The failed cases left no files, and this test made no reference export, so only these three
    // names remain.
    EXPECT_EQ(testsupport::ListFolder(dir.Path()),
              (std::vector<std::string>{"after.XLS", "held.XLS", "pipe.XLS"}));
}
