/*
 * Builds the in-memory table the Queries sheet is written from, one record per query read;
 * ParametersText and LocalDateTimeText turn each query's parameters and read time into the texts
 * the record holds.
 */
#include "QueriesSheet.h"

#include <ctime>

namespace xlsexport {

using platform::String;

std::unique_ptr<platform::TMemDataSet> QueriesTable(const std::vector<TQueryRead>& queries) {
    auto table = std::make_unique<platform::TMemDataSet>();
    table->AddField("Sheet", platform::ftString);
    table->AddField("Query", platform::ftString);
    table->AddField("Parameters", platform::ftString);
    table->AddField("Rows", platform::ftInteger);
    table->AddField("Read at", platform::ftDateTime);
    for (const TQueryRead& q : queries) {
        // With no parameters the field gets an empty TFieldValue, not an empty text.
        const String parameters = ParametersText(q.params);
        table->AppendRecord({q.sheet, q.query,
                             parameters.empty() ? platform::TFieldValue() : platform::TFieldValue(parameters),
                             static_cast<std::int64_t>(q.rows), LocalDateTimeText(q.readAt)});
    }
    return table;
}

String ParametersText(const platform::TQueryParams& params) {
    String text;
    for (const String& param : params) {
        // A separator goes before every parameter but the first: {a, b} gives "a", "b".
        if (!text.empty()) text += ", ";
        text += '"';
        for (const char c : param) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

String LocalDateTimeText(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    // 32 bytes hold the 19 characters of "2026-12-17 07:48:02" and the terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace xlsexport
