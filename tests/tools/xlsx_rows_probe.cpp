// Writes a .xlsx of N rows, each a distinct text and two numbers, for the
// memory test to measure: xlsx_rows_probe FILE N.
#include <cstdlib>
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
        std::string text;
        for (std::uint32_t row = 1; row <= rows; ++row) {
            text = "distinct text number " + std::to_string(row * 7919u);
            book.Text(row, 0, text);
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
