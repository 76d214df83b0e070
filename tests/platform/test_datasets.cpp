// The in-memory data set and the cells of a grid, as the exports read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/StringCells.h"
#include "platform/MemDataSet.h"

using namespace platform;

TEST(MemDataSet, WalksRecordsAndConvertsValues) {
    TMemDataSet data;
    data.AddField("I", ftInteger);
    data.AddField("D", ftFloat);
    data.AddField("S", ftString);
    data.AddField("B", ftBoolean);
    data.AppendRecord({std::int64_t{-12}, 0.1, String("42"), std::int64_t{1}});
    data.AppendRecord({std::monostate{}, 2.0, String("x"), std::int64_t{0}});
    EXPECT_EQ(data.FieldCount(), 4);
    EXPECT_EQ(data.Fields(2).FieldName(), "S");
    EXPECT_EQ(data.Fields(3).DataType(), ftBoolean);

    data.First();
    ASSERT_FALSE(data.Eof());
    EXPECT_EQ(data.Fields(0).AsString(), "-12");
    EXPECT_EQ(data.Fields(0).AsFloat(), -12.0);
    EXPECT_EQ(data.Fields(1).AsString(), "0.1");
    EXPECT_EQ(data.Fields(2).AsInteger(), 42);
    EXPECT_EQ(data.Fields(3).AsString(), "True");

    data.Next();
    ASSERT_FALSE(data.Eof());
    EXPECT_TRUE(data.Fields(0).IsNull());
    EXPECT_EQ(data.Fields(0).AsString(), "");
    EXPECT_EQ(data.Fields(3).AsString(), "False");
    try {
        data.Fields(2).AsInteger();
        FAIL() << "'x' read as an integer";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field S holds 'x', which is not an integer");
    }
    data.Next();
    EXPECT_TRUE(data.Eof());
    data.First();
    EXPECT_EQ(data.RecNo(), 0u);

    EXPECT_THROW(data.Fields(4), Exception);
    EXPECT_THROW(data.AppendRecord({std::int64_t{1}}), Exception);
    EXPECT_THROW(data.AddField("late", ftString), Exception);
}

TEST(MemDataSet, ADoubleHasAnIntegerFormOnlyWhenWholeAndInRange) {
    TMemDataSet data;
    data.AddField("D", ftFloat);
    for (double d : {1e300, -1e300, 9.3e18, 2.5, std::nan("")}) data.AppendRecord({d});
    data.AppendRecord({-0x1p63});
    data.First();
    for (const char* text : {"1e+300", "-1e+300", "9.3e+18", "2.5", "nan"}) {
        SCOPED_TRACE(text);
        try {
            data.Fields(0).AsInteger();
            ADD_FAILURE() << "read as an integer";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), std::string("Field D holds '") + text + "', which is not an integer");
        }
        data.Next();
    }
    EXPECT_EQ(data.Fields(0).AsInteger(), INT64_MIN);
}

TEST(MemDataSet, AMessageQuotesOnlyAShortPieceOfALongValue) {
    TMemDataSet data;
    data.AddField("S", ftString);
    data.AppendRecord({String(10'000'000, 'x')});
    data.First();
    try {
        data.Fields(0).AsInteger();
        FAIL() << "read as an integer";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Field S holds '" + String(40, 'x') + "...', which is not an integer");
    }
}

TEST(MemDataSet, EmptyDataSetIsAtItsEndAtOnce) {
    TMemDataSet data;
    data.AddField("A", ftString);
    data.First();
    EXPECT_TRUE(data.Eof());
}

// The cells tell a subclass (the form's grid component, whose view follows them).
struct TWatchedCells : TStringCells {
    int sizeChanges = 0;
    std::vector<std::pair<int, int>> changed;
    void SizeChanged() override { ++sizeChanges; }
    void CellChanged(int c, int r) override { changed.emplace_back(c, r); }
};

TEST(StringCells, ResizingKeepsCellsAndTellsASubclass) {
    TWatchedCells grid;
    int& sizeChanges = grid.sizeChanges;
    std::vector<std::pair<int, int>>& changed = grid.changed;

    grid.SetColCount(3);
    grid.SetRowCount(4);
    grid.SetCells(2, 3, "corner");
    grid.SetCells(0, 1, "kept");
    grid.SetRowCount(2);
    grid.SetColCount(1);
    grid.SetRowCount(10);
    EXPECT_EQ(grid.Cells(0, 1), "kept");
    EXPECT_EQ(grid.Cells(0, 9), "");
    EXPECT_EQ(sizeChanges, 5);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{2, 3}, {0, 1}}));
    EXPECT_THROW(grid.Cells(1, 0), Exception);
    EXPECT_THROW(grid.SetCells(0, 10, "x"), Exception);
    EXPECT_THROW(grid.Cells(-1, 0), Exception);
}
