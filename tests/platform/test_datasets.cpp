// The in-memory data set and the cells of a grid, as the exports read them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/StringCells.h"
#include "platform/MemDataSet.h"

using namespace platform;

// Covers the field list, the record cursor, conversions between forms, and the rejections:
// out-of-range index, short record, and adding a field after records.
TEST(MemDataSet, WalksRecordsAndConvertsValues) {
    TMemDataSet data;
    data.AddField("I", ftInteger);
    data.AddField("D", ftFloat);
    data.AddField("S", ftString);
    data.AddField("B", ftBoolean);
    // Values go in field order; the boolean column takes an int64, and 1 reads back as "True" in
    // that column.
    data.AppendRecord({std::int64_t{-12}, 0.1, String("42"), std::int64_t{1}});
    // std::monostate is the null value, so this record's integer field is null.
    data.AppendRecord({std::monostate{}, 2.0, String("x"), std::int64_t{0}});
    EXPECT_EQ(data.FieldCount(), 4);
    EXPECT_EQ(data.Fields(2).FieldName(), "S");
    EXPECT_EQ(data.Fields(3).DataType(), ftBoolean);

    data.First();
    ASSERT_FALSE(data.Eof());
    EXPECT_EQ(data.Fields(0).AsString(), "-12");
    // An integer field also reads as a float: -12 gives -12.0.
    EXPECT_EQ(data.Fields(0).AsFloat(), -12.0);
    EXPECT_EQ(data.Fields(1).AsString(), "0.1");
    // A string field converts its text, so "42" reads as the integer 42.
    EXPECT_EQ(data.Fields(2).AsInteger(), 42);
    EXPECT_EQ(data.Fields(3).AsString(), "True");

    data.Next();
    ASSERT_FALSE(data.Eof());
    EXPECT_TRUE(data.Fields(0).IsNull());
    // A null field reads as the empty string, not as "0".
    EXPECT_EQ(data.Fields(0).AsString(), "");
    EXPECT_EQ(data.Fields(3).AsString(), "False");
    // The exact message is checked because it names both the field and the value that failed to
    // convert.
    try {
        data.Fields(2).AsInteger();
        FAIL() << "'x' read as an integer";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field S holds 'x', which is not an integer");
    }
    // Stepping past the second and last record is what sets Eof.
    data.Next();
    EXPECT_TRUE(data.Eof());
    data.First();
    // First rewinds after Eof, and record numbers count from 0.
    EXPECT_EQ(data.RecNo(), 0u);

    // Only four fields exist, so index 4 is out of range.
    EXPECT_THROW(data.Fields(4), Exception);
    // A record must give one value per field; this one gives one value for four fields.
    EXPECT_THROW(data.AppendRecord({std::int64_t{1}}), Exception);
    // The field list is fixed once records have been appended.
    EXPECT_THROW(data.AddField("late", ftString), Exception);
}

// Each double is stored as its own record and read in turn; the loop expects every one to be
// refused with its formatted text.
TEST(MemDataSet, ADoubleHasAnIntegerFormOnlyWhenWholeAndInRange) {
    TMemDataSet data;
    data.AddField("D", ftFloat);
    // 9.3e18 is whole but exceeds INT64_MAX (about 9.22e18), so it is refused like the
    // out-of-range 1e300 values, the fraction and NaN.
    for (double d : {1e300, -1e300, 9.3e18, 2.5, std::nan("")}) data.AppendRecord({d});
    // -0x1p63 is exactly INT64_MIN, so the lower bound is inclusive and this one converts.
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

// A ten-million-character value is quoted as its first 40 characters followed by "...".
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

// With no records, First leaves the cursor at Eof at once.
TEST(MemDataSet, EmptyDataSetIsAtItsEndAtOnce) {
    TMemDataSet data;
    data.AddField("A", ftString);
    data.First();
    EXPECT_TRUE(data.Eof());
}

// The cells tell a subclass (the form's grid component, whose view follows them).
struct TWatchedCells : TStringCells {
    // Counts SizeChanged calls; one is expected for each SetColCount or SetRowCount.
    int sizeChanges = 0;
    // Holds the (column, row) of each CellChanged call, in order.
    std::vector<std::pair<int, int>> changed;
    void SizeChanged() override { ++sizeChanges; }
    void CellChanged(int c, int r) override { changed.emplace_back(c, r); }
};

// Shrinking drops cells outside the new bounds but keeps those inside; growing back yields empty
// cells.
TEST(StringCells, ResizingKeepsCellsAndTellsASubclass) {
    TWatchedCells grid;
    // References make the later expectations read the subclass's counters directly.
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
    // Five resize calls give five notifications; the two SetCells calls give the only cell
    // notifications, so a cell dropped by shrinking is not reported as changed.
    EXPECT_EQ(sizeChanges, 5);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{2, 3}, {0, 1}}));
    // After SetColCount(1), column 1 is out of range, as are row 10 and a negative column.
    EXPECT_THROW(grid.Cells(1, 0), Exception);
    EXPECT_THROW(grid.SetCells(0, 10, "x"), Exception);
    EXPECT_THROW(grid.Cells(-1, 0), Exception);
}

// The one table of values: every form read as text, integer, number and kind,
// in the column kinds where a form reads otherwise.
TEST(Values, TheTableReadsEveryForm) {
    // Builds a TValue of the given form, then lets the setter fill the member that form reads.
    const auto make = [](TValueForm form, auto set) {
        TValue v;
        v.Form = form;
        set(v);
        return v;
    };
    // Each case pairs a value and its column kind with the expected text, the optional integer and
    // number, and the resulting kind.
    struct Case {
        const char* label;
        TValue value;
        TFieldType column;
        const char* text;
        bool hasInteger;
        std::int64_t integer;
        bool hasNumber;
        double number;
        TFieldType kind;
    };
    const Case cases[] = {
        {"null", TValue{}, ftInteger, "", true, 0, true, 0, ftInteger},
        {"integer", make(TValueForm::Integer, [](TValue& v) { v.Integer = -70000; }), ftInteger, "-70000", true, -70000,
         true, -70000, ftInteger},
        {"boolean", make(TValueForm::Integer, [](TValue& v) { v.Integer = 2; }), ftBoolean, "True", true, 2, true, 2,
         ftBoolean},
        {"unsigned beyond 2^63", make(TValueForm::Unsigned, [](TValue& v) { v.Unsigned = 18446744073709551615u; }),
         ftInteger, "18446744073709551615", false, 0, true, 18446744073709551615.0, ftString},
        {"whole double", make(TValueForm::Double, [](TValue& v) { v.Double = 4.0; }), ftFloat, "4", true, 4, true, 4,
         ftFloat},
        {"fraction", make(TValueForm::Double, [](TValue& v) { v.Double = 0.1; }), ftFloat, "0.1", false, 0, true, 0.1,
         ftFloat},
        {"digits", make(TValueForm::Text, [](TValue& v) { v.Text = "123"; }), ftInteger, "123", true, 123, true, 123,
         ftInteger},
        {"words", make(TValueForm::Text, [](TValue& v) { v.Text = "12 apples"; }), ftInteger, "12 apples", false, 0,
         false, 0, ftInteger},
        // A value of a kind of its own (SQLite's storage classes): the column's kind gives way.
        {"text of its own kind", make(TValueForm::Text, [](TValue& v) { v.Text = "007"; v.Kind = ftString; }),
         ftInteger, "007", true, 7, true, 7, ftString},
        {"unsigned kept an integer", make(TValueForm::Unsigned, [](TValue& v) {
             // This case is the unsigned case above with Kind set: the kind stays ftInteger, while
             // without Kind it became ftString.
             v.Unsigned = 18446744073709551615u;
             v.Kind = ftInteger;
         }), ftInteger, "18446744073709551615", false, 0, true, 18446744073709551615.0, ftInteger},
        // A number with its source's own text: shown by it, and a real's integer is the text's.
        {"integer with its text", make(TValueForm::Integer, [](TValue& v) { v.Integer = 42; v.Text = " 42 "; }),
         ftInteger, " 42 ", true, 42, true, 42, ftInteger},
        {"whole real shown whole", make(TValueForm::Double, [](TValue& v) { v.Double = 2; v.Text = "2"; }), ftFloat,
         "2", true, 2, true, 2, ftFloat},
        {"whole real shown as a real", make(TValueForm::Double, [](TValue& v) { v.Double = 2; v.Text = "2.0"; }),
         ftFloat, "2.0", false, 0, true, 2, ftFloat},
        {"boolean real with its text", make(TValueForm::Double, [](TValue& v) { v.Double = 1; v.Text = "1.0"; }),
         ftBoolean, "1.0", false, 0, true, 1, ftBoolean},
    };
    // Every case goes through all four readers, so each row of the table checks text, integer,
    // number and kind together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Scratch space handed to Text; 32 bytes hold the 20 digits of the largest unsigned value.
        char digits[32];
        EXPECT_EQ(values::Text(c.value, c.column, digits), c.text);
        // Preset to -1 so that an expected 0, as in the null case, shows the reader wrote it.
        std::int64_t integer = -1;
        EXPECT_EQ(values::Integer(c.value, integer), c.hasInteger);
        if (c.hasInteger) {
            EXPECT_EQ(integer, c.integer);
        }
        double number = -1;
        EXPECT_EQ(values::Float(c.value, number), c.hasNumber);
        if (c.hasNumber) {
            EXPECT_EQ(number, c.number);
        }
        EXPECT_EQ(values::KindOf(c.value, c.column), c.kind);
    }
    TDateTime moment = 0;
    // A date form's text reads as a moment in a date column.
    EXPECT_TRUE(values::DateTime(make(TValueForm::Date, [](TValue& v) { v.Text = "2024-01-01"; }), ftDate, moment));
    EXPECT_EQ(moment, 45292);
    // A bare integer of the same value in a date column gives no moment.
    EXPECT_FALSE(values::DateTime(make(TValueForm::Integer, [](TValue& v) { v.Integer = 45292; }), ftDate, moment));
    // A number read from a date's text is still that date.
    moment = 0;
    // The text "2024-01-01" decides the moment, not the integer 20240101, so the result matches
    // the date-form case.
    EXPECT_TRUE(values::DateTime(make(TValueForm::Integer, [](TValue& v) {
                                     v.Integer = 20240101;
                                     v.Text = "2024-01-01";
                                 }),
                                 ftDate, moment));
    EXPECT_EQ(moment, 45292);
}

// The in-memory data set hands its record as values, the same its fields read.
TEST(MemDataSet, TheCurrentValuesAreWhatTheFieldsRead) {
    // CurrentValues points at the current record's values, one per field, and gives nullptr once
    // Eof is reached.
    TMemDataSet data;
    data.AddField("I", ftInteger);
    data.AddField("S", ftString);
    // At 100 characters this text is longer than a short-string buffer can hold.
    String longText(100, 'x');  // beyond any short-string buffer
    data.AppendRecord({std::int64_t{7}, String("short")});
    data.AppendRecord({std::monostate{}, longText});
    data.First();
    const TValue* row = data.CurrentValues();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0].Form, TValueForm::Integer);
    EXPECT_EQ(row[0].Integer, 7);
    EXPECT_EQ(row[1].Text, "short");
    data.Next();
    row = data.CurrentValues();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0].Form, TValueForm::Null);
    EXPECT_TRUE(data.Fields(0).IsNull());
    EXPECT_EQ(row[1].Text, longText);
    // AsStringView yields the same long text the raw value holds.
    EXPECT_EQ(data.Fields(1).AsStringView(), longText);
    data.Next();
    // After the last record there is no current record, so the pointer is null.
    EXPECT_EQ(data.CurrentValues(), nullptr);
}
