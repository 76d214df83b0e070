// Writes a small table to the worksheet file named on the command line, and
// twice as the two sheets of the workbook beside it (<name>.book), with the
// installed worksheet library; then shows that its errors are caught by
// their type across the library's boundary.
#include <XLSFile.h>
#include <XLSWorkbook.h>
#include <platform/MemDataSet.h>

#include <cstdio>
#include <string>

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
        xlsfile::DataSetToXLS(prices, "/no-such-folder/prices.xls", options);
    } catch (const platform::EFCreateError& error) {
        std::printf("%s\n", error.what());
        return 0;
    }
    return 1;
}
