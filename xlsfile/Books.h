// The file formats whose files hold sheets (the .xls workbook, the .xlsx): each is
// a writer of the file and the sink of one of its sheets, registered here
// once. An export of sheets is written against TBookFile, which holds the
// writer of the format its layout asks for; the export's loop is compiled
// for each format's sink (ExportSinks.h). Internal to the worksheet module.
#pragma once

#include <memory>
#include <variant>

#include "ExportSinks.h"

namespace xlsfile::detail {

// What the exports need of a format that holds sheets, beside its writer's
// AddSheet, EndSheet, CommitUnpublished and Stream: the sink of a sheet.
template <typename Book>
struct TBookFormat;

template <>
struct TBookFormat<TWorkbookWriter> {
    using Sink = TWorkbookSink;
};
template <>
struct TBookFormat<TXlsxBook> {
    using Sink = TXlsxSink;
};

// One file of sheets, in the format its layout names.
class TBookFile {
public:
    // Opens the new file (see TWorkbookWriter); raises for a layout that
    // holds no sheets.
    TBookFile(const platform::String& fileName, const TLayout& layout);

    // Calls f with the writer, as its own type.
    template <typename F>
    decltype(auto) Visit(F&& f) {
        return std::visit([&](auto& book) -> decltype(auto) { return f(*book); }, book_);
    }
    platform::TFileStream& Stream() {
        return Visit([](auto& book) -> platform::TFileStream& { return book.Stream(); });
    }

private:
    std::variant<std::unique_ptr<TWorkbookWriter>, std::unique_ptr<TXlsxBook>> book_;
};

}  // namespace xlsfile::detail
