// Writes a .xlsx of N rows, each a distinct text and two numbers, for the
// memory test to measure: xlsx_rows_probe FILE N.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "XlsxBook.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: xlsx_rows_probe FILE ROWS\n";
        return 2;
    }
    try {
        const unsigned long rows = std::strtoul(argv[2], nullptr, 10);
        xlsfile::detail::TXlsxBook book(argv[1]);
        book.AddSheet("Rows");
        book.Text(0, 0, "text", xlsfile::detail::TXlsxBook::StyleHeading);
        // The text made in place: the probe itself allocates nothing a row.
        char text[64] = "distinct text number ";
        const std::size_t prefix = std::strlen(text);
        for (std::uint32_t row = 1; row <= rows; ++row) {
            const char* end = std::to_chars(text + prefix, text + sizeof text, std::uint64_t{row} * 7919u).ptr;
            book.Text(row, 0, std::string_view(text, static_cast<std::size_t>(end - text)));
            book.Integer(row, 1, row);
            book.Number(row, 2, row / 3.0);
        }
        book.Commit();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
