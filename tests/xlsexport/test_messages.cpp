// The lines that name a sheet: the report at the end of a several-sheet
// export, the progress line, and a sheet's failure.
#include <gtest/gtest.h>

#include <string>

#include "Messages.h"

using std::string;

TEST(Messages, TheReportGivesEachSheetItsNameAndRecords) {
    struct Case {
        const char* label;
        string line, expected;
    };
    const Case cases[] = {
        {"the file and its sheets", xlsexport::WorkbookReportLine("week.xls", 3), "wrote week.xls, 3 sheets"},
        {"one sheet", xlsexport::WorkbookReportLine("week.xls", 1), "wrote week.xls, 1 sheet"},
        {"a file name with a line break", xlsexport::WorkbookReportLine("a\nb.xls", 2), "wrote a b.xls, 2 sheets"},
        {"a sheet", xlsexport::SheetReportLine("Orders", 1200), "sheet 'Orders': 1200 records"},
        {"one record", xlsexport::SheetReportLine("Orders", 1), "sheet 'Orders': 1 record"},
        {"none", xlsexport::SheetReportLine("Empty", 0), "sheet 'Empty': 0 records"},
        {"a further sheet of a split one", xlsexport::SheetReportLine("Orders (2)", 65535, "Orders"),
         "sheet 'Orders (2)': 65535 records, going on from 'Orders'"},
        {"a Unicode name whole, past 40 bytes", xlsexport::SheetReportLine("Παραγγελίες Δεκεμβρίου 2026", 7),
         "sheet 'Παραγγελίες Δεκεμβρίου 2026': 7 records"},
        {"an invisible character by its code point", xlsexport::SheetReportLine("\xEF\xBB\xBFOrders", 2),
         "sheet 'U+FEFFOrders': 2 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.line, c.expected);
    }
}

TEST(Messages, TheProgressLineNamesItsSheet) {
    struct Case {
        const char* label;
        string line, expected;
    };
    const Case cases[] = {
        {"no sheet: the one-query line", xlsexport::ProgressText("", 65535, 65535, 2.34), "65535 rows written, 2.3 s"},
        {"no sheet, past the cap", xlsexport::ProgressText("", 16583, 16383, 12.0),
         "16383 rows written, 200 more counted, 12.0 s"},
        {"a sheet", xlsexport::ProgressText("Orders (2)", 70000, UINT64_MAX, 61.25),
         "sheet 'Orders (2)': 70000 rows written, 61.2 s"},
        {"a sheet past the cap", xlsexport::ProgressText("Заказы", 65600, 65535, 1.0),
         "sheet 'Заказы': 65535 rows written, 65 more counted, 1.0 s"},
        {"the largest count", xlsexport::ProgressText("x", UINT64_MAX, UINT64_MAX, 1e6),
         "sheet 'x': 18446744073709551615 rows written, 1000000.0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.line, c.expected);
    }
}

TEST(Messages, AFailureNamesItsSheet) {
    EXPECT_EQ(xlsexport::SheetFailure("Orders", "At row 15001, column 3 'amount': integer overflow"),
              "Sheet 'Orders': At row 15001, column 3 'amount': integer overflow");
    EXPECT_EQ(xlsexport::SheetFailure("a\tb", "no such table: x"), "Sheet 'a b': no such table: x");
}
