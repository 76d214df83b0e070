/*
 * Builds the shared strings part. LookUp hashes a text into an open-addressed table of remembered
 * texts and returns the stored index on a match. Append escapes each new text into a <si> element
 * deflated into body_ and numbers it from 0. The table, its entries and their bytes share one
 * block, set up at the first lookup. Finish runs once, last: it ends body_ as the final stream,
 * then deflates the head with both counts as a stream that the body follows.
 */
#include "XlsxStrings.h"

#include "XmlText.h"

namespace xlsfile::detail {

namespace {

// A 64-bit hash of the bytes, eight at a time, each word mixed in by a
// 128-bit multiply folded to 64 bits; the last 1..7 bytes read as words
// that may overlap (the length is in the hash).
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

std::uint64_t HashOf(const unsigned char* p, std::size_t n) {
    constexpr std::uint64_t K0 = 0xA0761D6478BD642Full, K1 = 0xE7037ED1A0B428DBull;
    auto word64 = [](const unsigned char* q) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        return w;
    };
    auto word32 = [](const unsigned char* q) {
        std::uint32_t w;
        std::memcpy(&w, q, 4);
        return std::uint64_t{w};
    };
    // The length seeds the hash: "ab" and "abb" give the same tail word (a, b, b) and differ only
    // by it.
    std::uint64_t h = K0 ^ n;
    const std::size_t total = n;
    for (; n >= 8; p += 8, n -= 8) h = Fold(h ^ word64(p), K1);
    if (n > 0) {
        std::uint64_t w;
        // Reads the 8 bytes that end at the text's end, so nothing past it is read, then shifts
        // right by 8 * (8 - n) bits: 40 bits for n = 3.
        if (total >= 8) w = word64(p + n - 8) >> (8 * (8 - n));
        else if (n >= 4) w = word32(p) | word32(p + n - 4) << 32;
        else w = std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16;
        h = Fold(h ^ w, K1);
    }
    return Fold(h, K0);
}

constexpr std::string_view SiOpen = "<si><t>", SiOpenPreserve = "<si><t xml:space=\"preserve\">",
                           SiClose = "</t></si>";

}  // namespace

TXlsxStrings::TXlsxStrings() = default;

void TXlsxStrings::SetUpSlots() {
    block_.Acquire();
    slots_ = reinterpret_cast<TSlot*>(block_.Data());
    entries_ = reinterpret_cast<TEntry*>(block_.Data() + EntriesAt);
    keys_ = block_.Data() + KeysAt;
    // Zeroed because entry 0 marks a slot empty, which is where LookUp's probe stops.
    std::memset(slots_, 0, SlotCount * sizeof(TSlot));
}

std::uint32_t TXlsxStrings::Append(std::string_view text) {
    const std::string_view open = NeedsPreserve(text) ? SiOpenPreserve : SiOpen;
    constexpr std::size_t Direct = 8192;  // at most this many bytes are escaped in place
    if (text.size() <= Direct) {
        // Room for the longer opening tag, 7 bytes per text byte at worst, and the close; texts
        // over Direct bytes are escaped into escaped_ first instead.
        char* const start = body_.Room(SiOpenPreserve.size() + MaxEscapedSize(text.size()) + SiClose.size());
        char* p = PutChars(start, open);
        p = EscapeText(p, text);
        p = PutChars(p, SiClose);
        body_.Advance(static_cast<std::size_t>(p - start));
    } else {
        escaped_.resize(MaxEscapedSize(text.size()));
        const char* end = EscapeText(escaped_.data(), text);
        body_.Put(open);
        body_.Put(std::string_view(escaped_.data(), static_cast<std::size_t>(end - escaped_.data())));
        body_.Put(SiClose);
    }
    return unique_++;
}

std::uint32_t TXlsxStrings::LookUp(std::string_view text) {
    if (text.size() > MaxRememberedBytes) return Append(text);
    // Refer skips the lookup while unsampled_ + 1 < SampleEvery, so 63 texts are appended unseen
    // and this reset lets every 64th through.
    if (misses_ >= MissesBeforeSampling) {  // sampling: this one is looked up
        unsampled_ = 0;
    }
    if (!slots_) SetUpSlots();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint64_t hash = HashOf(bytes, text.size());
    const auto tag = static_cast<std::uint16_t>(hash >> 48);
    constexpr std::size_t mask = SlotCount - 1;
    std::size_t at = hash & mask;
    // There are twice as many slots as entries allowed, so an empty slot always ends the probe.
    for (; slots_[at].entry != 0; at = (at + 1) & mask) {
        const TSlot slot = slots_[at];
        if (slot.tag != tag) continue;
        const TEntry& entry = entries_[slot.entry - 1];
        if (entry.keyLength == text.size() && std::memcmp(keys_ + entry.keyAt, bytes, text.size()) == 0) {
            misses_ = 0;
            return entry.index;
        }
    }
    const std::uint32_t index = Append(text);
    if (full_) {
        ++misses_;
        return index;
    }
    std::memcpy(keys_ + keysUsed_, bytes, text.size());
    entries_[entryCount_++] = {index, static_cast<std::uint32_t>(keysUsed_), static_cast<std::uint32_t>(text.size())};
    keysUsed_ += text.size();
    slots_[at] = {tag, static_cast<std::uint16_t>(entryCount_)};
    // Full when the entries run out or when a next text of MaxRememberedBytes might not fit the
    // key bytes.
    full_ = entryCount_ == MaxRemembered || keysUsed_ + MaxRememberedBytes > MaxRememberedTotal;
    return index;
}

void TXlsxStrings::Finish(TDeflatedPart& head) {
    body_.Put("</sst>");
    body_.Finish(true);
    head.Reset();
    head.Put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"");
    head.Put(std::to_string(count_));
    head.Put("\" uniqueCount=\"");
    head.Put(std::to_string(unique_));
    head.Put("\">");
    head.Finish(false);
}

}  // namespace xlsfile::detail
