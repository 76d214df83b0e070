// The .xlsx workbook: what each call makes of the package. The parts, each
// in its own file: the ZIP container (ZipWriter), a part deflated as it
// comes (DeflatedPart), a sheet's XML (XlsxSheet), the shared strings
// (XlsxStrings), the styles (XlsxStyles) and the fixed parts (XlsxPackage).
//
// The entries in the file: [Content_Types].xml and _rels/.rels at the first
// sheet (the content types name the sheets by a Default, so they need no
// count), then each sheet as it ends, then at the commit the shared
// strings, the styles, the workbook and its relationships, the document
// properties, and the central directory.
#include "XlsxBook.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Layout.h"
#include "SharedStrings.h"
#include "SheetNames.h"
#include "XlsxPackage.h"
#include "XlsxSheet.h"
#include "XlsxStrings.h"
#include "XlsxStyles.h"
#include "ZipWriter.h"
#include "platform/detail/Utf8.h"

namespace xlsfile::detail {

using platform::String;

static_assert(TXlsxBook::LastRow == TXlsxSheet::LastRow && TXlsxBook::ColumnLimit == TXlsxSheet::ColumnLimit,
              "a book's sheet is TXlsxSheet's");

class TXlsxBookState {
public:
    explicit TXlsxBookState(const String& fileName)
        : stream(std::make_unique<platform::TFileStream>(fileName)),
          created(static_cast<std::int64_t>(std::time(nullptr))),
          zip(*stream, DosTimeOf(created)) {}

    std::unique_ptr<platform::TFileStream> stream;
    std::int64_t created;
    TZipWriter zip;
    TSheetNames names;
    std::vector<std::string> sheetNames;
    TXlsxStyles styles;
    TXlsxStrings strings;
    TXlsxSheet sheet;
    std::unique_ptr<TDeflatedPart> head;  // a sheet's head, a small part; made at the first sheet
    TXLSWriter::TTextReport report;
    std::uint32_t firstCutRow = 0;
    std::vector<std::uint16_t> units;
    std::string composed, text;
    bool committed = false;

    TDeflatedPart& Head() {
        if (!head) head = std::make_unique<TDeflatedPart>();
        return *head;
    }

    // A whole part from its text.
    void AddPart(const char* name, std::string_view xml) {
        TDeflatedPart& part = Head();
        part.Reset();
        part.Put(xml);
        part.Finish(true);
        zip.AddEntry(name, {&part});
    }

    void EndSheet() {
        if (!sheet.Open()) return;
        TDeflatedPart& part = Head();
        sheet.Finish(part, sheetNames.size() == 1);
        zip.AddEntry(SheetPartName(sheetNames.size()), {&part, &sheet.Body()});
    }

    void StartSheet(std::string_view name) {
        EndSheet();
        names.Add(name);  // raises, saying why, for a name Excel refuses or has already
        if (sheetNames.empty()) {
            AddPart(ContentTypesName, ContentTypesXml());
            AddPart(RootRelsName, RootRelsXml());
        }
        sheetNames.emplace_back(name);
        sheet.Start();
        report = {};
        firstCutRow = 0;
    }

    [[gnu::always_inline]] void CheckStyle(std::uint32_t row, std::uint16_t col, std::uint16_t style) const {
        if (style >= styles.Count()) [[unlikely]] FailStyle(row, col, style);
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void FailStyle(std::uint32_t row, std::uint16_t col,
                                                                 std::uint16_t style) {
        throw ECellError("Cell row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                         std::to_string(col + 1) + " names the style " + std::to_string(style) +
                         ", which was never made");
    }

    // An infinity or NaN, which no reader shows and SpreadsheetML cannot hold
    // as a number: the caller writes it as text.
    [[noreturn, gnu::cold, gnu::noinline]] static void FailNonFinite(std::uint32_t row, std::uint16_t col,
                                                                     double value) {
        throw ECellError("Cell row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                         std::to_string(col + 1) + " is no finite number (" +
                         (std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf") + "): write it as text");
    }

    // A text that is not ASCII, or too long: checked, composed and cut, then shared.
    [[gnu::noinline]] void EncodedText(std::uint32_t row, std::uint16_t col, std::string_view value,
                                       std::uint16_t style) {
        const TEncodedText encoded = EncodeText(value, TXlsxBook::MaxTextUnits, units, composed);
        if (!encoded.valid)
            throw ECellError("The text at row " + std::to_string(std::uint64_t{row} + 1) + ", column " +
                             std::to_string(col + 1) + " is not UTF-8: " +
                             DescribeCharacter(encoded.faultText, encoded.faultOffset) + " at byte " +
                             std::to_string(encoded.faultOffset + 1));
        sheet.Check(row, col);
        text.clear();
        platform::detail::AppendUtf8(text, units.data(), units.size());
        const std::uint32_t index = strings.Refer(text);
        if (encoded.cut && report.Cut++ == 0) {
            firstCutRow = row;
            report.FirstCutRow = static_cast<std::uint16_t>(row > 0xFFFF ? 0xFFFF : row);
            report.FirstCutCol = col;
        }
        sheet.Shared(row, col, index, style);
    }

    void Commit(bool publish) {
        if (committed) throw platform::Exception("The workbook is saved already");
        EndSheet();
        if (sheetNames.empty()) throw platform::Exception("A workbook needs a sheet: none was added");
        TDeflatedPart& part = Head();
        strings.Finish(part);
        zip.AddEntry(SharedStringsName, {&part, &strings.Body()});
        AddPart(StylesName, styles.Xml());
        AddPart(WorkbookName, WorkbookXml(sheetNames));
        AddPart(WorkbookRelsName, WorkbookRelsXml(sheetNames.size()));
        AddPart(CoreName, CoreXml(created));
        AddPart(AppName, AppXml(sheetNames));
        zip.Finish();
        stream->Prepare();
        committed = true;
        if (publish) stream->Publish();
    }
};

TXlsxBook::TXlsxBook(const String& fileName) : state_(std::make_unique<TXlsxBookState>(fileName)) {}

TXlsxBook::~TXlsxBook() = default;

std::uint16_t TXlsxBook::AddNumberFormat(std::string_view code, bool bold) {
    if (state_->committed) throw platform::Exception("The workbook is saved already");
    return state_->styles.Add(code, bold);
}

void TXlsxBook::AddSheet(std::string_view name) { state_->StartSheet(name); }

void TXlsxBook::EndSheet() { state_->EndSheet(); }

std::size_t TXlsxBook::SheetCount() const { return state_->sheetNames.size(); }

void TXlsxBook::Text(std::uint32_t row, std::uint16_t col, std::string_view utf8, std::uint16_t style) {
    TXlsxBookState& s = *state_;
    s.CheckStyle(row, col, style);
    if (utf8.size() <= MaxTextUnits && IsAscii(utf8)) [[likely]] {
        // A byte a character, composed already, within the limit: nothing to decode.
        s.sheet.Check(row, col);
        s.sheet.Shared(row, col, s.strings.Refer(utf8), style);
        return;
    }
    s.EncodedText(row, col, utf8, style);
}

void TXlsxBook::Number(std::uint32_t row, std::uint16_t col, double value, std::uint16_t style) {
    TXlsxBookState& s = *state_;
    s.CheckStyle(row, col, style);
    if (!std::isfinite(value)) [[unlikely]] TXlsxBookState::FailNonFinite(row, col, value);
    s.sheet.Check(row, col);
    s.sheet.Number(row, col, value, style);
}

void TXlsxBook::Integer(std::uint32_t row, std::uint16_t col, std::int64_t value, std::uint16_t style) {
    TXlsxBookState& s = *state_;
    s.CheckStyle(row, col, style);
    s.sheet.Check(row, col);
    s.sheet.Integer(row, col, value, style);
}

void TXlsxBook::Boolean(std::uint32_t row, std::uint16_t col, bool value) {
    state_->sheet.Check(row, col);
    state_->sheet.Boolean(row, col, value);
}

void TXlsxBook::ColWidth(std::uint16_t col, double characters) { state_->sheet.ColWidth(col, characters); }

void TXlsxBook::FreezeRows(std::uint32_t rows) {
    if (state_->sheet.Open()) state_->sheet.FreezeRows(rows);
}

const TXLSWriter::TTextReport& TXlsxBook::TextReport() const { return state_->report; }

std::uint32_t TXlsxBook::FirstCutRow() const { return state_->firstCutRow; }

void TXlsxBook::CommitUnpublished() { state_->Commit(false); }

void TXlsxBook::Commit() { state_->Commit(true); }

platform::TFileStream& TXlsxBook::Stream() { return *state_->stream; }

}  // namespace xlsfile::detail
