// The .xlsx workbook: what each call makes of the package. The parts, each
// in its own file: the ZIP container (ZipWriter), a part deflated as it
// comes (DeflatedPart), a sheet's XML (XlsxSheet), the shared strings
// (XlsxStrings), the styles (XlsxStyles) and the fixed parts (XlsxPackage).
//
// The entries in the file: [Content_Types].xml and _rels/.rels at the first
// sheet (the content types name the sheets by a Default, so they need no
// count), then each sheet as it ends (and its relationships, when it has
// links), then at the commit the shared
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
    std::vector<std::string> filterRefs;  // per sheet, its filter's range; empty: none
    TXlsxStyles styles;
    TXlsxStrings strings;
    TXlsxSheet sheet;
    std::unique_ptr<TDeflatedPart> head;  // a sheet's head, a small part; made at the first sheet
    TTextReport report;
    std::vector<double> widest = std::vector<double>(TXlsxBook::ColumnLimit, 0.0);  // the current sheet's, per column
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
        filterRefs.push_back(sheet.FilterRef());
        if (sheet.Links() == 0) {
            zip.AddEntry(SheetPartName(sheetNames.size()), {&part, &sheet.Body()});
            return;
        }
        zip.AddEntry(SheetPartName(sheetNames.size()), {&part, &sheet.Body(), &sheet.LinksPart()});
        zip.AddEntry(SheetRelsName(sheetNames.size()), {&sheet.Relationships()});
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
        std::fill(widest.begin(), widest.end(), 0.0);
    }

    [[gnu::always_inline]] void CheckStyle(std::uint32_t row, std::uint16_t col, std::uint16_t style) const {
        if (style >= styles.Count()) [[unlikely]] FailStyle(row, col, style);
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void FailStyle(std::uint32_t row, std::uint16_t col,
                                                                 std::uint16_t style) {
        FailCell(row, col, "names the style " + std::to_string(style) + ", which was never made");
    }

    // An infinity or NaN, which no reader shows and SpreadsheetML cannot hold
    // as a number: the caller writes it as text.
    [[noreturn, gnu::cold, gnu::noinline]] static void FailNonFinite(std::uint32_t row, std::uint16_t col,
                                                                     double value) {
        FailCell(row, col, std::string("is no finite number (") + (std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf") +
                               "): write it as text");
    }

    // A text that is not ASCII, or too long: checked, composed and cut, then shared.
    [[gnu::noinline]] void EncodedText(std::uint32_t row, std::uint16_t col, std::string_view value,
                                       std::uint16_t style) {
        const TEncodedText encoded = EncodeText(value, TXlsxBook::MaxTextUnits, units, composed);
        if (!encoded.valid) FailNotUtf8(row, col, encoded.faultText, encoded.faultOffset);
        sheet.Check(row, col);
        text.clear();
        platform::detail::AppendUtf8(text, units.data(), units.size());
        const std::uint32_t index = strings.Refer(text);
        if (encoded.cut) NoteCut(report, row, col);
        sheet.Shared(row, col, index, style);
        NoteText(col, encoded.shown, style);
    }

    // What a cell shows, as its column's width is fitted to it.
    [[gnu::always_inline]] void NoteWidth(std::uint16_t col, double shown) {
        if (widest[col] < shown) widest[col] = shown;
    }
    [[gnu::always_inline]] void NoteText(std::uint16_t col, std::size_t characters, std::uint16_t style) {
        NoteWidth(col, style == TXlsxBook::StyleHeading ? HeadingWidth(characters) : static_cast<double>(characters));
    }
    // A number in its style: the date and time styles show their format's width.
    [[gnu::always_inline]] void NoteNumber(std::uint16_t col, double value, std::uint16_t style) {
        if (style >= TXlsxBook::StyleDate && style <= TXlsxBook::StyleDateTime)
            NoteWidth(col, Formats[cfDate + (style - TXlsxBook::StyleDate)].shown);
        else
            NoteWidth(col, static_cast<double>(ShownNumberWidth(value)));
    }

    void Commit(bool publish) {
        if (committed) throw platform::Exception("The workbook is saved already");
        EndSheet();
        if (sheetNames.empty()) throw platform::Exception("A workbook needs a sheet: none was added");
        TDeflatedPart& part = Head();
        strings.Finish(part);
        zip.AddEntry(SharedStringsName, {&part, &strings.Body()});
        AddPart(StylesName, styles.Xml());
        AddPart(WorkbookName, WorkbookXml(sheetNames, filterRefs));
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
        s.NoteText(col, utf8.size(), style);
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
    s.NoteNumber(col, value, style);
}

void TXlsxBook::Integer(std::uint32_t row, std::uint16_t col, std::int64_t value, std::uint16_t style) {
    TXlsxBookState& s = *state_;
    s.CheckStyle(row, col, style);
    s.sheet.Check(row, col);
    s.sheet.Integer(row, col, value, style);
    s.NoteWidth(col, static_cast<double>(ShownIntegerWidth(value)));
}

void TXlsxBook::Boolean(std::uint32_t row, std::uint16_t col, bool value) {
    state_->sheet.Check(row, col);
    state_->sheet.Boolean(row, col, value);
    state_->NoteWidth(col, value ? 4.0 : 5.0);
}

void TXlsxBook::Link(std::uint32_t row, std::uint16_t col, std::string_view utf8) {
    Text(row, col, utf8, state_->styles.Link());
    state_->sheet.Link(row, col, utf8);
}

void TXlsxBook::Filter(std::uint32_t columns) {
    if (state_->sheet.Open()) state_->sheet.Filter(columns);
}

void TXlsxBook::ColWidth(std::uint16_t col, double characters) { state_->sheet.ColWidth(col, characters); }

void TXlsxBook::FreezeRows(std::uint32_t rows) {
    if (state_->sheet.Open()) state_->sheet.FreezeRows(rows);
}

TTextReport& TXlsxBook::Report() { return state_->report; }

double TXlsxBook::WidestValue(std::uint16_t col) const { return col < ColumnLimit ? state_->widest[col] : 0.0; }

void TXlsxBook::CommitUnpublished() { state_->Commit(false); }

void TXlsxBook::Commit() { state_->Commit(true); }

platform::TFileStream& TXlsxBook::Stream() { return *state_->stream; }

}  // namespace xlsfile::detail
