#include "SharedStrings.h"

#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>

#include "platform/detail/Utf8.h"

namespace xlsfile::detail {

TEncodedText EncodeText(std::string_view utf8, std::size_t maxUnits, std::vector<std::uint16_t>& units,
                        std::string& composed) {
    TEncodedText r;
    units.clear();
    // ASCII is composed already, a unit a character.
    std::size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    std::string_view text = utf8;
    if (i < utf8.size()) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
        if (const std::uint8_t* bad = u8_check(bytes, utf8.size())) {
            r.valid = false;
            r.faultOffset = static_cast<std::size_t>(bad - bytes);
            r.faultText = utf8;
            return r;
        }
        std::size_t length = 0;
        if (std::uint8_t* nfc = u8_normalize(UNINORM_NFC, bytes, utf8.size(), nullptr, &length)) {
            composed.assign(reinterpret_cast<const char*>(nfc), length);
            std::free(nfc);
            text = composed;
        }
    }
    units.reserve(std::min(text.size(), maxUnits));
    for (std::size_t at = 0; at < text.size();) {
        char32_t code;
        const std::size_t size = platform::detail::DecodeUtf8(text, at, code);
        if (size == 0) {  // checked above; what NFC made is well-formed
            r.valid = false;
            r.faultOffset = at;
            r.faultText = text;
            return r;
        }
        const std::size_t need = code >= 0x10000 ? 2 : 1;
        if (units.size() + need > maxUnits) {
            r.cut = true;
            break;
        }
        if (need == 2) {
            const char32_t v = code - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        ++r.shown;
        at += size;
    }
    return r;
}

TSharedStrings::TSharedStrings() {
    current_.resize(8);  // cstTotal, cstUnique: set when the table is written
}

namespace {

bool IsWide(const std::vector<std::uint16_t>& units) {
    for (std::uint16_t u : units)
        if (u > 0xFF) return true;
    return false;
}

}  // namespace

namespace {

// FNV-1a, 64 bits: quick on the short texts cells hold.
std::uint64_t HashOf(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

std::uint32_t TSharedStrings::Refer(const std::vector<std::uint16_t>& units) {
    ++total_;
    const bool wide = IsWide(units);
    const std::size_t bytes = units.size() * (wide ? 2 : 1) + 1;
    if (bytes > MaxRememberedBytes) return Append(units, wide);
    key_.clear();
    key_.push_back(wide ? '\1' : '\0');
    for (std::uint16_t u : units) {
        key_.push_back(static_cast<char>(u & 0xFF));
        if (wide) key_.push_back(static_cast<char>(u >> 8));
    }
    if (slots_.empty()) slots_.resize(SlotCount);
    const std::uint64_t hash = HashOf(key_);
    std::size_t at = hash & (SlotCount - 1);
    for (; slots_[at].index != UINT32_MAX; at = (at + 1) & (SlotCount - 1)) {
        const TSlot& slot = slots_[at];
        if (slot.hash == hash && slot.keyLength == key_.size() &&
            keys_.compare(slot.keyAt, slot.keyLength, key_) == 0)
            return slot.index;
    }
    const std::uint32_t index = Append(units, wide);
    if (remembered_ < MaxRemembered && keys_.size() + key_.size() <= MaxRememberedTotal) {
        slots_[at] = {hash, index, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key_.size())};
        keys_ += key_;
        ++remembered_;
    }
    return index;
}

void TSharedStrings::AddUnreferenced(const std::vector<std::uint16_t>& units) { Append(units, IsWide(units)); }

void TSharedStrings::NextRecord() {
    emitted_ += biff8::HeadSize + current_.size();
    if (inFirst_) {
        first_.swap(current_);
        inFirst_ = false;
    } else {
        unsigned char head[biff8::HeadSize];
        biff8::Set16(head, biff8::IdContinue);
        biff8::Set16(head + 2, static_cast<std::uint16_t>(current_.size()));
        spool_.Write(head, sizeof head);
        spool_.Write(current_.data(), current_.size());
    }
    current_.clear();
}

std::uint32_t TSharedStrings::Append(const std::vector<std::uint16_t>& units, bool wide) {
    const std::size_t charSize = wide ? 2 : 1;
    // cch and the flags stay with the first character in one record.
    if (current_.size() + 3 + (units.empty() ? 0 : charSize) > biff8::MaxRecordData) NextRecord();
    const std::uint32_t index = unique_++;
    if (index % perBucket_ == 0) {
        if (buckets_.size() == MaxBuckets) {  // twice the strings a bucket: every other one stays
            for (std::size_t k = 0; k < MaxBuckets / 2; ++k) buckets_[k] = buckets_[2 * k];
            buckets_.resize(MaxBuckets / 2);
            perBucket_ = static_cast<std::uint16_t>(perBucket_ * 2);
        }
        if (index % perBucket_ == 0) {
            const std::size_t inRecord = biff8::HeadSize + current_.size();
            buckets_.push_back({static_cast<std::uint32_t>(emitted_ + inRecord), static_cast<std::uint16_t>(inRecord)});
        }
    }
    biff8::Put16(current_, static_cast<std::uint16_t>(units.size()));
    biff8::Put8(current_, wide ? 1 : 0);
    std::size_t done = 0;
    while (done < units.size()) {
        std::size_t room = (biff8::MaxRecordData - current_.size()) / charSize;
        if (room == 0) {  // on in a CONTINUE, which repeats the flags
            NextRecord();
            biff8::Put8(current_, wide ? 1 : 0);
            room = (biff8::MaxRecordData - current_.size()) / charSize;
        }
        const std::size_t n = std::min(room, units.size() - done);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint16_t u = units[done + k];
            current_.push_back(static_cast<unsigned char>(u & 0xFF));
            if (wide) current_.push_back(static_cast<unsigned char>(u >> 8));
        }
        done += n;
    }
    return index;
}

void TSharedStrings::WriteTo(const TByteSink& sink, std::uint32_t base) {
    std::vector<unsigned char>& sst = inFirst_ ? current_ : first_;
    biff8::Set32(sst.data(), total_);
    biff8::Set32(sst.data() + 4, unique_);
    unsigned char head[biff8::HeadSize];
    biff8::Set16(head, biff8::IdSST);
    biff8::Set16(head + 2, static_cast<std::uint16_t>(sst.size()));
    sink(head, sizeof head);
    sink(sst.data(), sst.size());
    if (!inFirst_) {
        CopyScratch(spool_, 0, spool_.Size(), sink);
        biff8::Set16(head, biff8::IdContinue);
        biff8::Set16(head + 2, static_cast<std::uint16_t>(current_.size()));
        sink(head, sizeof head);
        sink(current_.data(), current_.size());
    }
    biff8::TBytes ext;
    biff8::PutExtSST(ext, perBucket_, buckets_, base);
    sink(ext.data(), ext.size());
}

}  // namespace xlsfile::detail
