// The one list of sources: a new source is a line here and a library in
// xlsexport/CMakeLists.txt.
#include "Sources.h"

#include <cctype>

#include "platform/CsvDataSet.h"
#include "platform/MariaDBDataSet.h"
#include "platform/ODBCDataSet.h"
#include "platform/PostgreSQLDataSet.h"
#include "platform/SQLiteDataSet.h"

namespace xlsexport {

using platform::String;
using platform::TSourceKind;

// Built once, on the first call, as a function-local static; the order here decides which kind
// wins in SourceFor when prefixes or suffixes overlap.
const std::vector<const TSourceKind*>& Sources() {
    static const std::vector<const TSourceKind*> sources{
        &platform::SQLiteSource(),
        &platform::PostgreSQLSource(),
        &platform::MariaDBSource(),
        &platform::ODBCSource(),
        &platform::CsvSource(),
    };
    return sources;
}

namespace {

// The scheme of "scheme://..." or "scheme:key=value;...", or an empty view
// when source has none (a scheme is a letter, then letters, digits, '+', '-'
// and '.'). A file name may hold a colon, but not in these forms.
std::string_view SchemeOf(const String& source) {
    const std::size_t colon = source.find(':');
    // The colon must come after at least one character, and the first character must be a letter.
    // For "C:\data.db", 'C' passes, but the rest has neither "//" nor both '=' and ';', so it
    // names no scheme.
    if (colon == String::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(source[0]))) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    const std::string_view rest = std::string_view(source).substr(colon + 1);
    const bool uri = rest.substr(0, 2) == "//";
    const bool keyValues = rest.find('=') != std::string_view::npos && rest.find(';') != std::string_view::npos;
    return uri || keyValues ? std::string_view(source).substr(0, colon) : std::string_view();
}

// Compares by tolower on single bytes, so the match ignores ASCII case; a text shorter than the
// prefix never matches.
bool StartsWithLetters(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EndsWithLetters(std::string_view text, std::string_view suffix) {
    // The strict '>' means the text must be longer than the suffix, so a bare ".csv" is not taken
    // as a file name.
    return text.size() > suffix.size() && StartsWithLetters(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

const TSourceKind& SourceFor(const String& source) {
    const TSourceKind* files = nullptr;
    String known;
    for (const TSourceKind* kind : Sources()) {
        // If several kinds have no prefixes, the last one listed becomes the file kind.
        if (kind->Prefixes.empty()) files = kind;
        for (std::string_view prefix : kind->Prefixes) {
            if (StartsWithLetters(source, prefix)) return *kind;
            // Gathers every prefix for the error message; it is used only when no prefix matched,
            // so by then the list is complete.
            known += String(known.empty() ? "" : ", ") + String(prefix);
        }
    }
    for (const TSourceKind* kind : Sources())
        for (std::string_view suffix : kind->Suffixes)
            if (EndsWithLetters(source, suffix)) return *kind;
    const std::string_view scheme = SchemeOf(source);
    if (scheme.empty() && files) return *files;
    // When no kind is without prefixes, a source with no scheme also ends here, and the scheme in
    // the message is empty.
    throw platform::Exception("Unknown kind of source " + String(scheme) + ": the sources are " + known +
                              ", a .csv or .tsv file and a database file");
}

void CancelRunningQueries(int abandon) noexcept {
    for (const TSourceKind* kind : Sources()) kind->Running.Cancel(abandon);
}

void ShutDownRunningQueries() noexcept {
    for (const TSourceKind* kind : Sources()) kind->Running.ShutDown();
}

String SourceHelp() {
    String help;
    for (const TSourceKind* kind : Sources()) {
        help += "    " + String(kind->Synopsis) + "\n";
        String text = kind->Help;
        // Indents each line of Help; a trailing newline adds no empty line, and an empty Help adds
        // only the synopsis.
        for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == String::npos) end = text.size();
            help += "        " + text.substr(at, end - at) + "\n";
        }
    }
    return help;
}

}  // namespace xlsexport
