// Writes a small table to the worksheet file named on the command line, and
// twice as the two sheets of the workbook beside it (<name>.book), and the
// same table a record per call with TXLSWriter (<name>.records), with the
// installed worksheet library; then shows that its errors are caught by
// their type across the library's boundary.
#include <XLSFile.h>
#include <XLSWorkbook.h>
#include <platform/MemDataSet.h>

#include <cstdio>
#include <string>

// The table of main, a record per call, in the portable layout; false when
// the writer tells of anything it did not write as given.
static bool WriteRecords(const std::string& fileName) {
    xlsfile::TXLSWriter writer(fileName, xlsfile::TLayout::Portable(1252));
    if (!writer.Layout().IsPortable()) return false;
    writer.WriteBOF();
    writer.ColWidth(0, 10);
    writer.WriteDimension();
    writer.CellHeading(0, 0, "item");
    writer.CellHeading(0, 1, "price");
    writer.CellHeading(0, 2, "sold");
    writer.CellStr(1, 0, "Tee");
    writer.CellDouble(1, 1, 2.5);
    writer.CellDateTime(1, 2, 45292.0, xlsfile::cfDate);
    writer.CellStr(2, 0, "Caf\xC3\xA9");
    writer.CellWord(2, 1, 3);
    writer.CellDateTime(2, 2, 45351.0, xlsfile::cfDate);
    writer.FreezeRows(1);
    // The widest of column 0 is its bold heading, wider than its 4 characters.
    if (!(writer.WidestValue(0) > 4)) return false;
    writer.WriteEOF();
    const xlsfile::TXLSWriter::TTextReport& report = writer.TextReport();
    return report.Cut == 0 && report.Replaced == 0 && report.NonFinite == 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    platform::TMemDataSet prices;
    prices.AddField("item", platform::ftString);
    prices.AddField("price", platform::ftFloat);
    prices.AddField("sold", platform::ftDate);
    prices.AppendRecord({platform::String("Tee"), 2.5, platform::String("2024-01-01")});
    prices.AppendRecord({platform::String("Caf\xC3\xA9"), 3.25, platform::String("2024-02-29")});

    xlsfile::TExportOptions options;
    options.Layout = xlsfile::TLayout::Portable(1252);
    try {
        xlsfile::DataSetToXLS(prices, argv[1], options);
        xlsfile::TWorkbookExport book(std::string(argv[1]) + ".book");
        book.AddDataSet("Prices", prices);
        book.AddDataSet("\xD0\xA6\xD0\xB5\xD0\xBD\xD1\x8B", prices);  // "Цены"
        book.Commit();
        if (!WriteRecords(std::string(argv[1]) + ".records")) return 3;
        xlsfile::DataSetToXLS(prices, "/no-such-folder/prices.xls", options);
    } catch (const platform::EFCreateError& error) {
        std::printf("%s\n", error.what());
        return 0;
    }
    return 1;
}
