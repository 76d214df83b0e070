// Files written by the exports, read back by an independent reader (xlrd).
#include <gtest/gtest.h>

#include "PlatformSupport.h"
#include "TestSupport.h"
#include "XLSFile.h"
#include "platform/MemDataSet.h"

using namespace xlsfile;
using namespace platform;

TEST(Interop, XlrdReadsTheMainWindowGrid) {
    const TStringCells grid = testsupport::SampleGrid();
    testsupport::TempDir dir;
    const std::string path = dir.File("grid.xls");
    StringGridToXLS(grid, path);

    std::vector<std::string> expected = {"SHEET\t1\t110\t2"};
    for (int col = 0; col < 2; ++col)
        for (int i = 0; i <= 100; ++i) expected.push_back(testsupport::XlrdText(i + 1, col, std::to_string(i)));
    EXPECT_EQ(testsupport::ReadWithXlrd(path), expected);
}

TEST(Interop, XlrdReadsEveryValueOfADataSetWithItsType) {
    TMemDataSet data;
    data.AddField("Id", ftInteger);
    data.AddField("Price", ftFloat);
    data.AddField("Name", ftString);
    data.AddField("Paid", ftBoolean);
    data.AddField("Big", ftInteger);
    data.AddField("Cash", ftCurrency);
    data.AppendRecord({std::int64_t{1}, 2.5, String("caf\xE9"), std::int64_t{1}, std::int64_t{70000},
                       1.25});
    data.AppendRecord({std::int64_t{65535}, -0.125, String(300, 'w'), std::int64_t{0},
                       std::int64_t{-3}, 2.0});
    data.AppendRecord({std::monostate{}, std::monostate{}, String(), std::monostate{},
                       std::monostate{}, std::monostate{}});
    testsupport::TempDir dir;
    const std::string path = dir.File("data.xls");
    DataSetToXLS(data, path);

    const std::vector<std::string> expected = {
        "SHEET\t1\t4\t6",  // the record of NULLs is row 3, all empty
        testsupport::XlrdText(0, 0, "Id"), testsupport::XlrdNumber(1, 0, "1.0"), testsupport::XlrdNumber(2, 0, "65535.0"),
        testsupport::XlrdText(0, 1, "Price"), testsupport::XlrdNumber(1, 1, "2.5"), testsupport::XlrdNumber(2, 1, "-0.125"),
        testsupport::XlrdText(0, 2, "Name"), testsupport::XlrdText(1, 2, "caf\xE9"), testsupport::XlrdText(2, 2, std::string(255, 'w')),
        testsupport::XlrdText(0, 3, "Paid"), testsupport::XlrdText(1, 3, "True"), testsupport::XlrdText(2, 3, "False"),
        testsupport::XlrdText(0, 4, "Big"), testsupport::XlrdNumber(1, 4, "70000.0"), testsupport::XlrdNumber(2, 4, "-3.0"),
        testsupport::XlrdText(0, 5, "Cash"),  // Currency values are written as empty cells
    };
    EXPECT_EQ(testsupport::ReadWithXlrd(path), expected);
}
