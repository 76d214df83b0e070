// The shared strings part of a .xlsx workbook (xl/sharedStrings.xml), built
// as texts come: each new string's <si> deflated into a scratch file at
// once, so memory stays flat however many there are. A string already in
// the table is referred to again as long as the table that finds it has
// room, within the same bounds as the .xls workbook's (TSharedStrings): at
// most MaxRemembered strings of at most MaxRememberedBytes bytes each,
// MaxRememberedTotal bytes in all; once full, new strings are appended
// whether seen before or not, and after MissesBeforeSampling lookups in a
// row that found nothing only one text in SampleEvery is looked up, until
// one is found again. Internal to the worksheet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DeflatedPart.h"
#include "TableBlock.h"

namespace xlsfile::detail {

class TXlsxStrings {
public:
    static constexpr std::size_t MaxRemembered = 16384;
    static constexpr std::size_t MaxRememberedBytes = 512;
    static constexpr std::size_t MaxRememberedTotal = 1u << 20;
    static constexpr std::uint32_t MissesBeforeSampling = 1024;
    static constexpr std::uint32_t SampleEvery = 64;

    TXlsxStrings();

    // The index of the string (well-formed UTF-8, composed, cut already),
    // adding it when it is new or not remembered; counts one reference.
    std::uint32_t Refer(std::string_view text) {
        ++count_;
        if (misses_ >= MissesBeforeSampling && text.size() < MaxRememberedBytes && unsampled_ + 1 < SampleEvery) {
            ++unsampled_;
            return Append(text);
        }
        return LookUp(text);
    }

    std::uint64_t Count() const { return count_; }         // references, as <sst count=...>
    std::uint32_t UniqueCount() const { return unique_; }  // strings in the part

    // Ends the part: its head (with the counts) deflated into head, the
    // body's end into the body; the entry is head then Body().
    void Finish(TDeflatedPart& head);
    TDeflatedPart& Body() { return body_; }

private:
    std::uint32_t LookUp(std::string_view text);
    std::uint32_t Append(std::string_view text);
    void SetUpSlots();

    TDeflatedPart body_;
    std::uint64_t count_ = 0;
    std::uint32_t unique_ = 0;
    bool full_ = false;
    std::uint32_t misses_ = 0, unsampled_ = 0;
    std::string escaped_;  // a long text's XML, reused

    // The remembered strings: an open-addressed table of 4-byte slots (the
    // hash's top 16 bits, the entry's number + 1; 0: empty), at most half
    // used, and the entries and their bytes, all in one block mapped at the
    // first text.
    struct TSlot {
        std::uint16_t tag;
        std::uint16_t entry;
    };
    struct TEntry {
        std::uint32_t index, keyAt, keyLength;
    };
    static constexpr std::size_t SlotCount = 2 * MaxRemembered;
    static constexpr std::size_t EntriesAt = SlotCount * sizeof(TSlot);
    static constexpr std::size_t KeysAt = EntriesAt + MaxRemembered * sizeof(TEntry);
    static_assert(KeysAt + MaxRememberedTotal <= TTableBlock::Size, "the table fits its block");
    static_assert(MaxRemembered < 0xFFFF, "an entry's number + 1 fits a slot");
    TTableBlock block_;
    TSlot* slots_ = nullptr;
    TEntry* entries_ = nullptr;
    unsigned char* keys_ = nullptr;
    std::size_t entryCount_ = 0, keysUsed_ = 0;
};

}  // namespace xlsfile::detail
