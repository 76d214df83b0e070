// The application object: the error box, handlers that fail, the form
// loader's errors, and the end of the event loop.
#include <gtest/gtest.h>

#include <QChartView>
#include <QLineSeries>
#include <QMessageBox>
#include <QTableView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiSupport.h"
#include "Unit1.h"
#include "platform/Chart.h"
#include "platform/Forms.h"

using platform::Application;
using platform::Exception;
using platform::String;

namespace {

// Runs call and returns the text of the error box it shows ("<none>" if none).
String BoxShownBy(const std::function<void()>& call) {
    String text = "<none>";
    // The result of WhenShown is held in a named value until the function returns, so the handler
    // stays in place for the whole of call. The handler checks that the box is the application's
    // critical error box, titled with Application->Title(), then clicks OK so the box does not
    // keep call waiting.
    const auto watch = testsupport::WhenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text().toStdString();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->windowTitle().toStdString(), Application->Title());
        box->button(QMessageBox::Ok)->click();
    });
    call();
    return text;
}

// A form whose resource the test gives.
class TTestForm : public platform::TForm {
public:
    // The class name "TTestForm" is what the resource errors quote (for example "not a TTestForm"
    // and "not found in TTestForm"). The code page CP1252 decides how caption bytes are shown on
    // screen.
    TTestForm() : TForm("TTestForm", "CP1252") {
        // Known is the only handler a resource can name here. Each run adds one to created, so the
        // tests count the OnCreate and OnClick calls made through it.
        DeclareHandler("Known", [this](platform::TObject*) { ++created; });
        // Binds the resource's component named Button1 to the field. Loading fails if the resource
        // lacks Button1, or if its class does not fit the field.
        DeclareField("Button1", Button1);
    }
    platform::TButton* Button1 = nullptr;
    int created = 0;
};

// Loads text into a fresh TTestForm and returns the platform Exception's message, or "<loaded>" if
// loading succeeded. Other exception types are not caught here.
String LoadError(const String& text) {
    TTestForm form;
    try {
        // "test.dfm" is only the name the errors report; each expected message begins with it.
        form.LoadResourceText(text, "test.dfm");
    } catch (const Exception& e) {
        return e.what();
    }
    return "<loaded>";
}

}  // namespace

// A full stop is added only when the last byte compares greater than '.'. For example, '3' gets
// one and '!' does not, and a text already ending in '.' gets none. The multi-byte case shows that
// bytes of 8 bits count as greater, so the comparison treats them as unsigned.
TEST(Application, BoxTextEndsWithAFullStopWhenTheLastCharacterSortsAfterIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Cannot create file /x/y.XLS", "Cannot create file /x/y.XLS."},
        {"Disk full.", "Disk full."},
        {"Really!", "Really!"},          // '!' sorts before '.'
        {"Count: 3", "Count: 3."},       // '3' sorts after '.'
        {"path/", "path/."},             // '/' sorts after '.'
        {"x-", "x-"},                    // '-' sorts before '.'
        {"", ""},
        {"\xE5\xAD\x98", "\xE5\xAD\x98."},  // bytes of 8-bit text sort after '.'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // SCOPED_TRACE puts the message in any failure report, so a failing case can be told from
        // the others.
        EXPECT_EQ(platform::TApplication::BoxText(c.message), c.shown);
    }
}

// RunEvent catches what the handler throws, shows the error box and then returns normally, which
// is what lets BoxShownBy return its text.
TEST(Application, FailingHandlersShowTheBoxAndReturn) {
    testsupport::EnsureApplication();
    // The message "Bad thing" gains its full stop through BoxText before it is shown.
    EXPECT_EQ(BoxShownBy([] { Application->RunEvent([] { throw Exception("Bad thing"); }); }), "Bad thing.");
    // Anything that is not a platform error shows an empty message.
    EXPECT_EQ(BoxShownBy([] { Application->RunEvent([] { throw 42; }); }), "");
    EXPECT_EQ(BoxShownBy([] { Application->RunEvent([] { throw std::runtime_error("std"); }); }), "");
    EXPECT_EQ(BoxShownBy([] { Application->RunEvent([] {}); }), "<none>");
}

TEST(Application, ThereIsOneApplicationObjectAndItIsMains) {
    // The test program's main made one, as the program's main does.
    ASSERT_NE(Application, nullptr);
    const platform::TApplication* made = Application;
    // Making a second TApplication throws a platform Exception, and the global Application still
    // points to the first one afterwards.
    EXPECT_THROW(platform::TApplication second, Exception);
    EXPECT_EQ(Application, made);
}

TEST(Application, RunEndsWhenTheMainFormCloses) {
    testsupport::EnsureApplication();
    // This test needs no main form yet, so no earlier test in this process may have made one.
    // CreateForm makes the new form the main form when there is none.
    ASSERT_EQ(Application->MainForm(), nullptr);
    // CreateForm sets the global Form1 and runs the form's FormCreate before it returns; the
    // filled grid cell below is the proof.
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    // Row 0 of the grid is its heading, so the value 100 sits in row 101.
    EXPECT_EQ(Form1->StringGrid1->Cells(1, 101), "100");  // FormCreate ran during creation
    // The timer fires inside Run's event loop. Closing the main form from there is what ends Run
    // in this test.
    QTimer::singleShot(50, [] { Form1->Close(); });
    Application->Run();
    // Once Run ends, the main form has been destroyed and the global Form1 has been reset to null.
    EXPECT_EQ(Form1, nullptr);  // destroyed with its components
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(FormLoader, BindsFieldsAndHandlersAndRunsOnCreate) {
    testsupport::EnsureApplication();
    TTestForm form;
    // The resource names Known for both OnCreate and OnClick. OnCreate runs during loading, so
    // created is already 1 before the form is shown.
    form.LoadResourceText(
        "object Test: TTestForm\n"
        "  Width = 208\n"
        "  Height = 134\n"
        "  OnCreate = Known\n"
        "  object Button1: TButton\n"
        "    Width = 75\n"
        "    Height = 25\n"
        "    Caption = 'Go'\n"
        "    OnClick = Known\n"
        "  end\n"
        "end\n",
        "test.dfm");
    EXPECT_EQ(form.created, 1);
    ASSERT_NE(form.Button1, nullptr);
    EXPECT_EQ(form.Button1->Caption, "Go");
    form.Show();
    // This waits up to 60 seconds for the window to be exposed, so that the synthetic mouse click
    // below reaches a button that is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window(), 60000));
    // Each Qt widget's objectName is its component's name from the resource.
    auto* button = form.Window()->findChild<QPushButton*>("Button1");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The click on the Qt button reaches the OnClick binding, which adds one more call to created.
    EXPECT_EQ(form.created, 2);
}

TEST(FormLoader, TextsShowInTheFormsCodePage) {
    testsupport::EnsureApplication();
    TTestForm form;  // CP1252: 0xE9 is e acute, 0x81 is no character at all
    // #233 and #129 are character codes written as numbers next to quoted text. The loader keeps
    // each one as a single byte in the caption.
    form.LoadResourceText(
        "object Test: TTestForm\n"
        "  Caption = 'Caf'#233\n"
        "  object Button1: TButton\n"
        "    Caption = #129'A'\n"
        "  end\n"
        "end\n",
        "test.dfm");
    // The title shown is the caption's byte 0xE9, converted from the form's code page into Qt's
    // UTF-16 text.
    EXPECT_EQ(form.Window()->windowTitle(), QString::fromUtf8("Caf\xC3\xA9"));
    auto* button = form.Window()->findChild<QPushButton*>("Button1");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("\xEF\xBF\xBD" "A"));  // U+FFFD, then the rest
    EXPECT_EQ(form.Button1->Caption, "\x81" "A");                         // the bytes stay as held
}

TEST(FormLoader, AlignedControlsFollowTheWindowAndSettingsAreApplied) {
    testsupport::EnsureApplication();
    TTestForm form;
    // The controls are made in the order chart, button, grid, and their TabOrder values reverse
    // that order. ClientWidth and ClientHeight give the window an inside size of 300 by 200.
    form.LoadResourceText(
        "object Test: TTestForm\n"
        "  ClientWidth = 300\n"
        "  ClientHeight = 200\n"
        "  object C: TChart\n"
        "    Height = 120\n"
        "    Align = alTop\n"
        "    TabOrder = 2\n"
        "    object S: TLineSeries\n"
        "      XValues.Multiplier = 2\n"
        "      YValues.Multiplier = 0.5\n"
        "    end\n"
        "  end\n"
        "  object Button1: TButton\n"
        "    Height = 30\n"
        "    Align = alBottom\n"
        "    TabOrder = 1\n"
        "  end\n"
        "  object G: TStringGrid\n"
        "    Left = 10\n"
        "    Top = 130\n"
        "    Height = 30\n"
        "    TabOrder = 0\n"
        "  end\n"
        "end\n",
        "test.dfm");
    QWidget* window = form.Window();
    auto* button = window->findChild<QPushButton*>("Button1");
    auto* chart = window->findChild<QChartView*>("C");
    ASSERT_TRUE(button && chart);
    // With alBottom, the button's top is the client height minus its height: 200 - 30 = 170. Its
    // width is the full 300.
    EXPECT_EQ(button->geometry(), QRect(0, 170, 300, 30));
    form.Show();
    window->resize(500, 400);  // the button stays at the bottom, across the width
    QCoreApplication::processEvents();
    // After the resize to 500 by 400, the button's top is 400 - 30 = 370 and its width is 500.
    EXPECT_EQ(button->geometry(), QRect(0, 370, 500, 30));
    // The chart is aligned to the top, so it keeps its Height of 120 and stretches to the new
    // width.
    EXPECT_EQ(chart->geometry(), QRect(0, 0, 500, 120));
    // The keyboard goes by TabOrder (grid, button, chart), not in the order the
    // controls were made (chart, button, grid).
    const auto nextStop = [](QWidget* w) {
        // nextStop walks Qt's focus chain from w. It skips widgets that cannot take Tab focus and
        // w's own children, since a chart view or table has inner widgets in the chain. It stops
        // at the next real tab stop, or at w itself if there is none.
        QWidget* n = w->nextInFocusChain();
        while (n != w && (!(n->focusPolicy() & Qt::TabFocus) || w->isAncestorOf(n))) n = n->nextInFocusChain();
        return n;
    };
    auto* grid = window->findChild<QTableView*>("G");
    ASSERT_NE(grid, nullptr);
    // By TabOrder the stops are grid (0), button (1), chart (2), so after the button comes the
    // chart, and after the chart the cycle wraps to the grid.
    EXPECT_EQ(nextStop(button), chart);
    EXPECT_EQ(nextStop(chart), grid);

    // The multipliers scale what is drawn, not the points the series holds.
    auto* series = static_cast<platform::TLineSeries*>(form.FindComponent("S"));
    // With the multipliers 2 and 0.5, the point (10, 10) is drawn at (10 × 2, 10 × 0.5) = (20, 5),
    // while the series itself still holds X = 10.
    series->AddXY(10, 10, "", platform::clRed);
    auto* line = qobject_cast<QLineSeries*>(chart->chart()->series().front());
    ASSERT_EQ(line->count(), 1);
    EXPECT_EQ(line->at(0), QPointF(20, 5));
    EXPECT_EQ(series->Point(0).X, 10.0);
    form.Close();
}

// Each case is a whole resource. A message gives the file, then the line where the loader could
// tell one, then the fault. The two checks on the Button1 field report no line.
TEST(FormLoader, ResourceErrorsNameWhatIsWrong) {
    testsupport::EnsureApplication();
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // 4294967396 is 2^32 + 100, so wrapping it to 32 bits would give 100 and load quietly. The
    // expected message shows the value is refused instead. Sizes refuse anything below 0, and
    // colours anything above 24 bits (16777215).
    const Case cases[] = {
        {"unknown class",
         "object Test: TTestForm\n  object Button1: TButton\n  end\n  object X: TMemo\n  end\nend\n",
         "test.dfm, line 4: class TMemo not found"},
        {"unknown property",
         "object Test: TTestForm\n  object Button1: TButton\n    Colour = clRed\n  end\nend\n",
         "test.dfm, line 3: property Colour does not exist in Button1 (TButton)"},
        {"unknown handler",
         "object Test: TTestForm\n  object Button1: TButton\n    OnClick = Button3Click\n  end\nend\n",
         "test.dfm, line 3: handler Button3Click not found in TTestForm"},
        {"wrong value",
         "object Test: TTestForm\n  Left = 'far'\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 2: property Left takes an integer, not 'far'"},
        {"wrong form class", "object Test: TOther\nend\n",
         "test.dfm, line 1: the resource describes a TOther, not a TTestForm"},
        {"missing component", "object Test: TTestForm\nend\n",
         "test.dfm: component Button1 of TTestForm is missing"},
        {"component of the wrong class",
         "object Test: TTestForm\n  object Button1: TStringGrid\n  end\nend\n",
         "test.dfm: component Button1 is a TStringGrid, which the field of TTestForm cannot hold"},
        {"series outside a chart",
         "object Test: TTestForm\n  object S: TLineSeries\n  end\nend\n",
         "test.dfm, line 2: a TLineSeries belongs inside a TChart"},
        {"unknown member of a set",
         "object Test: TTestForm\n  Font.Style = [fsHuge]\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 2: fsHuge is not a member of Font.Style"},
        // An integer that does not fit its field is refused, not wrapped.
        {"an integer past int",
         "object Test: TTestForm\n  Left = 4294967396\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 2: property Left takes an integer from -2147483648 to 2147483647, not 4294967396"},
        {"a negative size",
         "object Test: TTestForm\n  object Button1: TButton\n    Width = -5\n  end\nend\n",
         "test.dfm, line 3: property Width takes an integer from 0 to 2147483647, not -5"},
        {"a colour past 24 bits",
         "object Test: TTestForm\n  Color = 16777216\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 2: property Color takes an integer from 0 to 16777215, not 16777216"},
        // A setting the window cannot show is taken only with the value it shows.
        {"another screen density",
         "object Test: TTestForm\n  PixelsPerInch = 120\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 2: property PixelsPerInch takes only 96 (the one value shown), not 120"},
        {"dates on an axis",
         "object Test: TTestForm\n  object C: TChart\n    object S: TLineSeries\n      XValues.DateTime = True\n"
         "    end\n  end\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 4: property XValues.DateTime takes only False (the one value shown), not True"},
        {"round pointers",
         "object Test: TTestForm\n  object C: TChart\n    object S: TLineSeries\n      Pointer.Style = psCircle\n"
         "    end\n  end\n  object Button1: TButton\n  end\nend\n",
         "test.dfm, line 4: property Pointer.Style takes only psRectangle (the one value shown), not psCircle"},
        {"two fixed columns",
         "object Test: TTestForm\n  object G: TStringGrid\n    FixedCols = 2\n  end\n  object Button1: TButton\n"
         "  end\nend\n",
         "test.dfm, line 3: property FixedCols takes an integer from 0 to 1, not 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LoadError gives "<loaded>" if a case loads without an error, so such a case fails here
        // with that text.
        EXPECT_EQ(LoadError(c.text), c.message);
    }
}
