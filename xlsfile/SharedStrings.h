// The workbook's texts: UTF-8 made into record characters, and the shared
// string table (SST) they are kept in. Internal to the worksheet module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Biff8Records.h"
#include "Scratch.h"
#include "TableBlock.h"

namespace xlsfile::detail {

// A cell's text as the workbook writes it.
struct TEncodedText {
    std::size_t shown = 0;  // characters kept
    bool cut = false;       // the text passed the most a cell holds
    bool valid = true;      // false: no UTF-8; faultOffset is where, in faultText
    std::size_t faultOffset = 0;
    std::string_view faultText;
};

// UTF-8 text into UTF-16 code units (units, replaced), brought to its
// composed form (NFC) first, and cut after the last whole character within
// maxUnits (never inside a surrogate pair). composed is scratch the fault
// text may point into.
TEncodedText EncodeText(std::string_view utf8, std::size_t maxUnits, std::vector<std::uint16_t>& units,
                        std::string& composed);

// True when every byte of text is ASCII: UTF-8 that is composed already, a
// character a byte, each the same in a record's narrow form. Eight bytes at
// a time.
inline bool IsAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    if (n >= 8) {
        std::uint64_t w;
        for (; n > 8; p += 8, n -= 8) {
            std::memcpy(&w, p, 8);
            any |= w;
        }
        std::memcpy(&w, p + n - 8, 8);  // the last eight, which may overlap bytes seen
        any |= w;
    } else if (n >= 4) {  // two words that may overlap
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        any = a | b;
    } else {
        for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    }
    return (any & 0x8080808080808080ull) == 0;
}

// The shared string table, built as strings come: its records (SST, then
// CONTINUE where one passes 8,224 bytes) go to a scratch file as each fills,
// or into the workbook's file where SpillTo says; only the first, whose
// counts are known at the end, and the last stay in memory. A string
// already in the table is referred to again, as long as the table that
// finds it has room: it holds at most MaxRemembered strings of at most
// MaxRememberedBytes bytes each, MaxRememberedTotal bytes in all;
// once full, new strings are appended whether seen before or not.
//
// The table only saves room: the SST may hold the same string more than
// once. So once it is full and the last MissesBeforeSampling lookups found
// nothing, only one text in SampleEvery is looked up and the others are
// appended as they are; the first sampled lookup that finds its string
// brings back a lookup for every text. A column of few distinct values is
// still shared (its texts are found all the time), and a stream of new texts
// costs an append each, without the hash and the probe that cannot find it.
class TSharedStrings {
public:
    static constexpr std::size_t MaxRemembered = 16384;
    static constexpr std::size_t MaxRememberedBytes = 512;
    static constexpr std::size_t MaxRememberedTotal = 1u << 20;
    static constexpr std::uint32_t MissesBeforeSampling = 1024;
    static constexpr std::uint32_t SampleEvery = 64;
    // EXTSST keeps at most this many buckets: when full, a bucket holds
    // twice the strings and every other bucket is dropped.
    static constexpr std::size_t MaxBuckets = 128;

    TSharedStrings();

    // The index of the string of these code units, adding it when it is new
    // (or not remembered); counts one reference.
    std::uint32_t Refer(const std::vector<std::uint16_t>& units);
    // The same for a string given as its characters in the record's form:
    // narrow, a byte a character (each below U+0100), or wide, UTF-16LE
    // (bytes even). What Refer makes of the code units, without them.
    [[gnu::always_inline]] std::uint32_t ReferChars(const unsigned char* chars, std::size_t bytes, bool wide) {
        // While sampling, most texts go straight in: that path without a call.
        if (misses_ >= MissesBeforeSampling && bytes < MaxRememberedBytes && unsampled_ + 1 < SampleEvery) {
            ++total_;
            ++unsampled_;
            return Append(chars, bytes, wide);
        }
        return LookUp(chars, bytes, wide);
    }
    // Adds a string no cell refers to.
    void AddUnreferenced(const std::vector<std::uint16_t>& units);

    std::uint32_t UniqueCount() const { return unique_; }
    // The bytes of the SST and CONTINUE records (the padding's too, when
    // spilling), and of EXTSST.
    std::uint64_t RecordsSize() const {
        return emitted_ + biff8::HeadSize + used_ + (Spilling() ? PaddingSize() : 0);
    }
    std::uint64_t ExtSstSize() const { return biff8::HeadSize + 2 + 8 * buckets_.size(); }

    // Hands the records to sink in order: SST and its CONTINUEs, then
    // EXTSST, whose offsets count from base (where the SST starts in the
    // stream). Not once spilling.
    void WriteTo(const TByteSink& sink, std::uint32_t base);

    // Set before the first record fills: the records after the first go to
    // sink as each fills (head and data), instead of the scratch file. A
    // workbook in a regular file puts them into sectors of their own while
    // its cells are written. Then the first record takes only whole strings
    // and keeps room for one more; once it is full (Spilling()), that last
    // string is one no cell refers to: spaces, as many as SetPadding
    // chooses (at most MaxPadding), so that the records after it start where
    // the stream needs them to. (A reader such as xlrd wants a string in the
    // SST record itself: the padding is one.)
    static constexpr std::size_t MaxPadding = 511;
    void SpillTo(TByteSink sink) {
        spill_ = std::move(sink);
        if (inFirst_) recordLimit_ = biff8::MaxRecordData - 3 - MaxPadding;
    }
    bool Spilling() const { return padIndex_ != NoPadding; }
    void SetPadding(std::size_t spaces) { paddingSpaces_ = std::min(spaces, MaxPadding); }
    // Spilling: the bytes of the SST record, its padding last, written by
    // WriteFront; then the records spilled; then WriteBack, the last record
    // and EXTSST.
    std::uint64_t FrontSize() const { return biff8::HeadSize + first_.size() + PaddingSize(); }
    void WriteFront(const TByteSink& sink);
    void WriteBack(const TByteSink& sink, std::uint32_t base);

private:
    // Lays out the code units as record characters in chars_; true when wide.
    bool CharsOf(const std::vector<std::uint16_t>& units);
    // ReferChars past its sampling path: the lookup, and the string added when new.
    std::uint32_t LookUp(const unsigned char* chars, std::size_t bytes, bool wide);
    // Adds the string; a narrow one that fits the record and starts no
    // EXTSST bucket is laid out here, the rest by AppendAny.
    std::uint32_t Append(const unsigned char* chars, std::size_t bytes, bool wide) {
        const std::uint32_t index = unique_;
        if (!wide && used_ + 3 + bytes <= recordLimit_ && (index & (perBucket_ - 1u)) != 0) {
            unique_ = index + 1;
            unsigned char* head = current_.get() + used_;
            biff8::Set16(head, static_cast<std::uint16_t>(bytes));
            head[2] = 0;
            biff8::CopyShort(head + 3, chars, bytes);
            used_ += 3 + bytes;
            return index;
        }
        return AppendAny(chars, bytes, wide);
    }
    std::uint32_t AppendAny(const unsigned char* chars, std::size_t bytes, bool wide);
    // Starts a bucket of EXTSST at the string index, at position (in the
    // records, from the SST's head) and inRecord, when index opens one.
    void NoteBucket(std::uint32_t index, std::uint64_t position, std::size_t inRecord);
    std::size_t PaddingSize() const { return 3 + paddingSpaces_; }
    // The records as they were written: the SST's data and its CONTINUEs, then EXTSST.
    void WriteRecords(const TByteSink& sink);
    void WriteSst(const TByteSink& sink);
    void WriteLast(const TByteSink& sink, std::uint32_t base);
    void NextRecord();

    TScratch spool_;                // the records between the first and the current one
    TByteSink spill_;               // or where they go instead, as each fills
    static constexpr std::uint32_t NoPadding = 0xFFFFFFFF;
    std::uint32_t padIndex_ = NoPadding;  // the padding string's index, once spilling
    std::size_t paddingSpaces_ = 0;
    std::size_t recordLimit_ = biff8::MaxRecordData;  // the room a whole string may take in current_
    std::vector<unsigned char> first_;    // the SST record's data, once it is full
    // The data of the record being filled: used_ bytes of a record's most.
    std::unique_ptr<unsigned char[]> current_{new unsigned char[biff8::MaxRecordData]};
    std::size_t used_ = 0;
    bool inFirst_ = true;           // current_ is the SST record itself
    std::uint64_t emitted_ = 0;     // bytes of the records before current_ (heads included)
    std::uint32_t total_ = 0, unique_ = 0;
    // Once the table is full: lookups in a row that found nothing, and
    // while sampling, texts appended since the last one looked up.
    bool full_ = false;
    std::uint32_t misses_ = 0;
    std::uint32_t unsampled_ = 0;
    std::uint16_t perBucket_ = 8;
    std::vector<biff8::TStringBucket> buckets_;
    // The remembered strings: an open-addressed table of slots (the hash's
    // top 16 bits, the entry's number + 1; 0: empty), placed by the hash's
    // low bits, SlotCount of them set at the first text, so that at most half
    // are used and a probe stays short; each entry the string's index and where its
    // bytes (flags byte, then the characters) are in keys_. A slot is 4
    // bytes: the whole table (128 KiB) mostly stays in the cache, and a new
    // text is told from the others by the slot alone. Slots, entries and
    // keys have fixed places in one block, mapped at the first text: no
    // vector grows and copies, nor faults in its new room page by page.
    struct TSlot {
        std::uint16_t tag;
        std::uint16_t entry;
    };
    static_assert(MaxRemembered < 0xFFFF, "an entry's number + 1 fits a slot");
    struct TEntry {
        std::uint32_t index;
        std::uint32_t keyAt;
        std::uint32_t keyLength;  // the flags byte and the characters
    };
    static constexpr std::size_t SlotCount = 2 * MaxRemembered;
    static_assert((SlotCount & (SlotCount - 1)) == 0, "a slot is placed by the hash's low bits");
    static constexpr std::size_t EntriesAt = SlotCount * sizeof(TSlot);
    static constexpr std::size_t KeysAt = EntriesAt + MaxRemembered * sizeof(TEntry);
    static_assert(KeysAt + MaxRememberedTotal <= TTableBlock::Size, "the table fits its block");
    static_assert(EntriesAt % alignof(TEntry) == 0);
    // Maps the block and clears every slot, at the first text.
    void SetUpSlots();
    TTableBlock block_;
    TSlot* slots_ = nullptr;
    bool slotsSet_ = false;
    TEntry* entries_ = nullptr;
    std::size_t entryCount_ = 0;
    unsigned char* keys_ = nullptr;
    std::size_t keysUsed_ = 0;
    std::vector<unsigned char> chars_;  // Refer's characters, reused
};

}  // namespace xlsfile::detail
