#include "SharedStrings.h"

#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/detail/Utf8.h"

namespace xlsfile::detail {

TEncodedText EncodeText(std::string_view utf8, std::size_t maxUnits, std::vector<std::uint16_t>& units,
                        std::string& composed) {
    TEncodedText r;
    const auto* bytes = platform::detail::Utf8Bytes(utf8);
    std::size_t i = 0;
    while (i < utf8.size() && bytes[i] < 0x80) ++i;
    if (i == utf8.size()) {  // ASCII is composed already, a unit a character
        const std::size_t kept = std::min(utf8.size(), maxUnits);
        units.assign(bytes, bytes + kept);
        r.shown = kept;
        r.cut = kept < utf8.size();
        return r;
    }
    if (const std::uint8_t* bad = u8_check(bytes, utf8.size())) {
        units.clear();
        r.valid = false;
        r.faultOffset = static_cast<std::size_t>(bad - bytes);
        r.faultText = utf8;
        return r;
    }
    std::string_view text = utf8;
    std::size_t length = 0;
    if (std::uint8_t* nfc = u8_normalize(UNINORM_NFC, bytes, utf8.size(), nullptr, &length)) {
        composed.assign(reinterpret_cast<const char*>(nfc), length);
        std::free(nfc);
        text = composed;
    }
    // As many units as the text has bytes at most, and no more than a cell
    // holds: a character for which no room is left (u16_uctomb's -2) is where
    // the text is cut, so never inside a surrogate pair. (u8_to_u16 of the
    // whole text, then the cut and a count, took 5% more instructions over a
    // workbook of non-ASCII texts: it calls out for every character, ASCII too.)
    units.resize(std::min(text.size(), maxUnits));
    std::uint16_t* const first = units.data();
    std::uint16_t* to = first;
    const std::uint8_t* from = platform::detail::Utf8Bytes(text);
    for (const std::uint8_t* const end = from + text.size(); from < end;) {
        ucs4_t c;
        const int took = u8_mbtouc_unsafe(&c, from, static_cast<std::size_t>(end - from));  // well-formed: checked
        const int stored = u16_uctomb(to, c, first + units.size() - to);
        if (stored < 0) {
            r.cut = true;
            break;
        }
        from += took;
        to += stored;
        ++r.shown;
    }
    units.resize(static_cast<std::size_t>(to - first));
    return r;
}

TSharedStrings::TSharedStrings() {
    used_ = 8;  // cstTotal, cstUnique: set when the table is written
}

namespace {

// A 64-bit hash of the characters and their form, taken eight bytes at a
// time: each word mixed in by a 128-bit multiply folded to 64 bits. Only the
// table sees it, so the words may be read in the host's order.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

inline std::uint64_t Word64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t Word32(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The last 1 to 7 bytes are read as whole words that may overlap bytes
// already taken (the length is in the hash, so the same bytes of the same
// length always hash alike): a word built a byte at a time would stall the
// multiply that reads it.
std::uint64_t HashOf(const unsigned char* p, std::size_t n, bool wide) {
    constexpr std::uint64_t K0 = 0xA0761D6478BD642Full, K1 = 0xE7037ED1A0B428DBull;
    std::uint64_t h = K0 ^ (n << 1 | (wide ? 1 : 0));
    const std::size_t total = n;
    for (; n >= 8; p += 8, n -= 8) h = Fold(h ^ Word64(p), K1);
    if (n > 0) {
        std::uint64_t w;
        if (total >= 8) w = Word64(p + n - 8) >> (8 * (8 - n));  // the last n bytes
        else if (n >= 4) w = Word32(p) | Word32(p + n - 4) << 32;
        else w = std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16;
        h = Fold(h ^ w, K1);
    }
    return Fold(h, K0);
}

inline std::uint16_t TagOf(std::uint64_t hash) { return static_cast<std::uint16_t>(hash >> 48); }

}  // namespace

void TSharedStrings::SetUpSlots() {
    block_.Acquire();
    slots_ = reinterpret_cast<TSlot*>(block_.Data());
    entries_ = reinterpret_cast<TEntry*>(block_.Data() + EntriesAt);
    keys_ = block_.Data() + KeysAt;
    std::memset(slots_, 0, SlotCount * sizeof(TSlot));
    slotsSet_ = true;
}

bool TSharedStrings::CharsOf(const std::vector<std::uint16_t>& units) {
    bool wide = false;
    for (std::uint16_t u : units)
        if (u > 0xFF) {
            wide = true;
            break;
        }
    const std::uint16_t* u = units.data();
    const std::size_t n = units.size();
    chars_.resize(n * (wide ? 2 : 1));
    unsigned char* p = chars_.data();
    if (wide) {
        for (std::size_t k = 0; k < n; ++k) {
            p[2 * k] = static_cast<unsigned char>(u[k] & 0xFF);
            p[2 * k + 1] = static_cast<unsigned char>(u[k] >> 8);
        }
    } else {
        for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(u[k]);
    }
    return wide;
}

std::uint32_t TSharedStrings::Refer(const std::vector<std::uint16_t>& units) {
    const bool wide = CharsOf(units);
    return ReferChars(chars_.data(), chars_.size(), wide);
}

std::uint32_t TSharedStrings::LookUp(const unsigned char* chars, std::size_t bytes, bool wide) {
    ++total_;
    const std::size_t length = bytes + 1;  // as remembered: the flags byte, then the characters
    if (length > MaxRememberedBytes) return Append(chars, bytes, wide);
    if (misses_ >= MissesBeforeSampling) {  // sampling: most texts go straight in
        if (++unsampled_ < SampleEvery) return Append(chars, bytes, wide);
        unsampled_ = 0;
    }
    if (!slotsSet_) SetUpSlots();
    const std::uint64_t hash = HashOf(chars, bytes, wide);
    const std::uint16_t tag = TagOf(hash);
    constexpr std::size_t mask = SlotCount - 1;
    const unsigned char flags = wide ? 1 : 0;
    std::size_t at = hash & mask;
    for (; slots_[at].entry != 0; at = (at + 1) & mask) {
        const TSlot slot = slots_[at];
        if (slot.tag != tag) continue;
        const TEntry& entry = entries_[slot.entry - 1];
        const unsigned char* key = keys_ + entry.keyAt;
        if (entry.keyLength == length && key[0] == flags && biff8::EqualShort(key + 1, chars, bytes)) {
            misses_ = 0;
            return entry.index;
        }
    }
    const std::uint32_t index = Append(chars, bytes, wide);
    if (full_) {
        ++misses_;
        return index;
    }
    const auto keyAt = static_cast<std::uint32_t>(keysUsed_);
    keys_[keysUsed_] = flags;
    biff8::CopyShort(keys_ + keysUsed_ + 1, chars, bytes);
    keysUsed_ += length;
    entries_[entryCount_++] = {index, keyAt, static_cast<std::uint32_t>(length)};
    slots_[at] = {tag, static_cast<std::uint16_t>(entryCount_)};
    // Full when no more strings, or no string of the longest remembered length, fit.
    full_ = entryCount_ == MaxRemembered || keysUsed_ + MaxRememberedBytes > MaxRememberedTotal;
    return index;
}

void TSharedStrings::AddUnreferenced(const std::vector<std::uint16_t>& units) {
    const bool wide = CharsOf(units);
    Append(chars_.data(), chars_.size(), wide);
}

void TSharedStrings::NextRecord() {
    if (inFirst_ && spill_) {
        // The padding string ends the SST record; WriteFront writes it, and
        // WriteBack moves the buckets after it by its size, which emitted_
        // does not count.
        padIndex_ = unique_++;
        NoteBucket(padIndex_, biff8::HeadSize + used_, biff8::HeadSize + used_);
        recordLimit_ = biff8::MaxRecordData;
    }
    emitted_ += biff8::HeadSize + used_;
    if (inFirst_) {
        first_.assign(current_.get(), current_.get() + used_);
        inFirst_ = false;
    } else {
        unsigned char head[biff8::HeadSize];
        biff8::Set16(head, biff8::IdContinue);
        biff8::Set16(head + 2, static_cast<std::uint16_t>(used_));
        if (spill_) {
            spill_(head, sizeof head);
            spill_(current_.get(), used_);
        } else {
            spool_.Write(head, sizeof head);
            spool_.Write(current_.get(), used_);
        }
    }
    used_ = 0;
}

void TSharedStrings::NoteBucket(std::uint32_t index, std::uint64_t position, std::size_t inRecord) {
    // perBucket_ is a power of two: 8, doubled each time the buckets are thinned.
    if ((index & (perBucket_ - 1u)) != 0) return;
    if (buckets_.size() == MaxBuckets) {  // twice the strings a bucket: every other one stays
        for (std::size_t k = 0; k < MaxBuckets / 2; ++k) buckets_[k] = buckets_[2 * k];
        buckets_.resize(MaxBuckets / 2);
        perBucket_ = static_cast<std::uint16_t>(perBucket_ * 2);
    }
    if ((index & (perBucket_ - 1u)) == 0)
        buckets_.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint16_t>(inRecord)});
}

std::uint32_t TSharedStrings::AppendAny(const unsigned char* chars, std::size_t bytes, bool wide) {
    const std::size_t charSize = wide ? 2 : 1;
    // cch and the flags stay with the first character in one record; when
    // spilling, the first record takes only whole strings, so that the
    // padding can follow it.
    if (used_ + 3 + (bytes == 0 ? 0 : charSize) > biff8::MaxRecordData ||
        (inFirst_ && spill_ && used_ + 3 + bytes > recordLimit_))
        NextRecord();
    const std::uint32_t index = unique_++;
    NoteBucket(index, emitted_ + biff8::HeadSize + used_, biff8::HeadSize + used_);
    unsigned char* head = current_.get() + used_;
    biff8::Set16(head, static_cast<std::uint16_t>(bytes / charSize));
    head[2] = wide ? 1 : 0;
    used_ += 3;
    std::size_t done = 0;
    while (done < bytes) {
        std::size_t room = (biff8::MaxRecordData - used_) / charSize * charSize;
        if (room == 0) {  // on in a CONTINUE, which repeats the flags
            NextRecord();
            current_[used_++] = wide ? 1 : 0;
            room = (biff8::MaxRecordData - used_) / charSize * charSize;
        }
        const std::size_t n = std::min(room, bytes - done);
        biff8::CopyShort(current_.get() + used_, chars + done, n);
        used_ += n;
        done += n;
    }
    return index;
}

void TSharedStrings::WriteSst(const TByteSink& sink) {
    unsigned char* sst = inFirst_ ? current_.get() : first_.data();
    const std::size_t sstSize = inFirst_ ? used_ : first_.size();
    biff8::Set32(sst, total_);
    biff8::Set32(sst + 4, unique_);
    unsigned char head[biff8::HeadSize];
    biff8::Set16(head, biff8::IdSST);
    biff8::Set16(head + 2, static_cast<std::uint16_t>(sstSize));
    sink(head, sizeof head);
    sink(sst, sstSize);
}

void TSharedStrings::WriteLast(const TByteSink& sink, std::uint32_t base) {
    if (!inFirst_) {
        unsigned char head[biff8::HeadSize];
        biff8::Set16(head, biff8::IdContinue);
        biff8::Set16(head + 2, static_cast<std::uint16_t>(used_));
        sink(head, sizeof head);
        sink(current_.get(), used_);
    }
    // The strings after the padding lie its record further on than counted.
    std::vector<biff8::TStringBucket> buckets = buckets_;
    if (Spilling())
        for (std::size_t k = 0; k < buckets.size(); ++k)
            if (k * perBucket_ > padIndex_) buckets[k].position += static_cast<std::uint32_t>(PaddingSize());
    biff8::TBytes ext;
    biff8::PutExtSST(ext, perBucket_, buckets, base);
    sink(ext.data(), ext.size());
}

void TSharedStrings::WriteTo(const TByteSink& sink, std::uint32_t base) {
    if (Spilling()) throw platform::Exception("The shared strings went to their sectors as they filled");
    WriteSst(sink);
    if (!inFirst_) CopyScratch(spool_, 0, spool_.Size(), sink);
    WriteLast(sink, base);
}

void TSharedStrings::WriteFront(const TByteSink& sink) {
    if (!Spilling()) return WriteSst(sink);
    biff8::Set32(first_.data(), total_);
    biff8::Set32(first_.data() + 4, unique_);
    std::vector<unsigned char> record(biff8::HeadSize);
    biff8::Set16(record.data(), biff8::IdSST);
    biff8::Set16(record.data() + 2, static_cast<std::uint16_t>(first_.size() + PaddingSize()));
    record.insert(record.end(), first_.begin(), first_.end());
    const std::size_t at = record.size();
    record.resize(at + PaddingSize(), ' ');
    biff8::Set16(record.data() + at, static_cast<std::uint16_t>(paddingSpaces_));
    record[at + 2] = 0;  // narrow
    sink(record.data(), record.size());
}

void TSharedStrings::WriteBack(const TByteSink& sink, std::uint32_t base) { WriteLast(sink, base); }

}  // namespace xlsfile::detail
