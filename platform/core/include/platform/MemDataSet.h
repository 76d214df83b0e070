// An in-memory data set, filled by the caller record by record.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/DB.h"

namespace platform {

class PLATFORM_API TMemDataSet : public TDataSet {
public:
    TMemDataSet();
    ~TMemDataSet() override;

    // Adds a column; only before the first record is appended.
    void AddField(const String& name, TFieldType type);
    // Adds a record with one value per field; raises Exception on a count mismatch.
    void AppendRecord(std::vector<TFieldValue> values);
    // The current record number (0-based); the count of records when at the end.
    std::size_t RecNo() const { return current_; }

    int FieldCount() const override;
    TField& Fields(int index) override;
    void First() override { current_ = 0; }
    void Next() override;
    bool Eof() const override { return current_ >= recordCount_; }
    const TValue* CurrentValues() const override;

private:
    std::vector<std::unique_ptr<TValueField>> fields_;
    std::vector<TValue> values_;  // record after record, a value per field
    std::deque<String> texts_;    // what the text values view (a deque: they never move)
    std::size_t recordCount_ = 0;
    std::size_t current_ = 0;
};

}  // namespace platform
