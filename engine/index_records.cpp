/*
 * Translates between the values the program works with and the fixed 17-byte records of the index.
 * IndexRecord is the common form: header, file, totals and marker data are first fitted into its
 * kind, text and value fields, and Encode and Decode turn those into bytes. Area descriptions are
 * larger and go through a byte image that the reader cuts into records. The functions keep no
 * changing state, and the encoders and decoders come in pairs that must agree on every offset.
 * State transitions, name keys, size fingerprints and DOS timestamps are worked out here too.
 */
#include "engine/index_records.h"

#include <cmath>
#include <cstring>

#include "frame/little_endian.h"

namespace tolvane::engine {

using frame::GetLe32;
using frame::PutLe32;

// ---------------------------------------------------------------------------------------------
Real48 EncodeReal48(double value) {
    // Byte 0 is the exponent plus 129, bytes 1 to 5 hold a 39-bit fraction with the low byte
    // first, and the top bit of byte 5 is the sign. The leading 1 of the mantissa is not stored.
    // For -2.5, frexp gives 0.625 * 2^2, so the exponent is 1 and the fraction 0.25 * 2^39 = 2^37;
    // the bytes are 82 00 00 00 00 A0 in hex. Zero and NaN become six zero bytes.
    Real48 out{};
    if (std::isnan(value) || value == 0) return out;
    bool negative = value < 0;
    double m = std::fabs(value);
    int exp2 = 0;
    double f = std::frexp(m, &exp2);  // m = f * 2^exp2, f in [0.5, 1)
    int exponent = exp2 - 1;          // m = (2f) * 2^exponent, 2f in [1, 2)
    uint64_t fraction = 0;
    if (std::isinf(value)) {
        // Any exponent past the range will do: the clamp below turns infinity into the largest
        // value.
        exponent = 1000;
    } else {
        double scaled = (2 * f - 1) * 549755813888.0;  // 2^39
        double rounded = std::nearbyint(scaled);
        fraction = static_cast<uint64_t>(rounded);
        // A mantissa just below 2 can round up to 2^39, which needs a 40th bit. It is carried into
        // the exponent with a zero fraction instead.
        if (fraction >= (uint64_t{1} << 39)) {
            fraction = 0;
            ++exponent;
        }
    }
    int biased = exponent + 129;
    // Exponent byte 0 is reserved for zero, so magnitudes too small for the format become zero.
    if (biased < 1) return out;
    // Too large a magnitude is held at the greatest one the format has, with its sign kept.
    if (biased > 255) {
        biased = 255;
        fraction = (uint64_t{1} << 39) - 1;
    }
    out[0] = static_cast<uint8_t>(biased);
    for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
    out[5] = static_cast<uint8_t>((out[5] & 0x7F) | (negative ? 0x80 : 0));
    return out;
}

double DecodeReal48(const uint8_t* b) {
    if (b[0] == 0) return 0;
    uint64_t fraction = 0;
    for (int i = 0; i < 5; ++i) fraction |= static_cast<uint64_t>(b[1 + i]) << (8 * i);
    // Bit 39 is the sign and must not count as part of the fraction.
    fraction &= (uint64_t{1} << 39) - 1;
    double mantissa = 1.0 + static_cast<double>(fraction) / 549755813888.0;
    double v = std::ldexp(mantissa, static_cast<int>(b[0]) - 129);
    return (b[5] & 0x80) ? -v : v;
}

// ---------------------------------------------------------------------------------------------
RecordBytes IndexRecord::Encode() const {
    RecordBytes out{};
    EncodeTo(out.data());
    return out;
}

// The value starts at byte 13, right behind the kind byte and the 12 text bytes, low byte first.
void IndexRecord::EncodeTo(uint8_t* out) const {
    out[0] = kind;
    std::memcpy(out + 1, text.data(), kTextSize);
    PutLe32(out + 13, static_cast<uint32_t>(value));
}

IndexRecord IndexRecord::Decode(const uint8_t* bytes) {
    IndexRecord r;
    r.kind = bytes[0];
    std::memcpy(r.text.data(), bytes + 1, kTextSize);
    r.value = static_cast<int32_t>(GetLe32(bytes + 13));
    return r;
}

void IndexRecord::SetText(std::string_view s) {
    // Short texts are filled up with NULs, and anything past kTextSize is cut off.
    text.fill(0);
    std::memcpy(text.data(), s.data(), std::min(s.size(), kTextSize));
}

// ---------------------------------------------------------------------------------------------
uint8_t SelectState(uint8_t s) {
    // States come in pairs, unselected and selected: 0 and 2, 1 and 3, 4 and 5. Values outside the
    // pairs pass through unchanged here and in the four functions that follow.
    switch (s) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 4:
            return 5;
        default:
            return s;
    }
}

uint8_t UnselectState(uint8_t s) {
    switch (s) {
        case 2:
            return 0;
        case 3:
            return 1;
        case 5:
            return 4;
        default:
            return s;
    }
}

uint8_t InvertState(uint8_t s) {
    switch (s) {
        case 0:
            return 2;
        case 2:
            return 0;
        case 1:
            return 3;
        case 3:
            return 1;
        case 4:
            return 5;
        case 5:
            return 4;
        default:
            return s;
    }
}

// Folds the three pairs into the pair 1 and 3, so the selection survives while the rest of the
// distinction is dropped.
uint8_t CarryOverState(uint8_t s) {
    switch (s) {
        case 0:
        case 1:
        case 4:
            return 1;
        case 2:
        case 3:
        case 5:
            return 3;
        default:
            return s;
    }
}

// Acts only on 1 and 3, the states CarryOverState yields: a selected 2 becomes 3 there and 5 here.
// States 0 and 2 are left alone.
uint8_t MarkNewVersionState(uint8_t s) {
    switch (s) {
        case 1:
            return 4;
        case 3:
            return 5;
        default:
            return s;
    }
}

// ---------------------------------------------------------------------------------------------
FileKey MakeFileKey(std::string_view word) {
    // At most three characters are kept after the first dot, and only then is the word split at
    // its last dot. "archive.tar.gz" is cut to "archive.tar" and gives "archive tar"; "a.b.c" is
    // short enough to stay whole and gives the name "a.b" with the extension "c".
    size_t firstDot = word.find('.');
    if (firstDot != std::string_view::npos && word.size() > firstDot + 4)
        word = word.substr(0, firstDot + 4);
    std::string_view name = word, ext;
    size_t lastDot = word.rfind('.');
    if (lastDot != std::string_view::npos) {
        name = word.substr(0, lastDot);
        ext = word.substr(lastDot + 1);
    }
    FileKey key;
    key.fill(' ');
    // Names longer than 8 characters are cut, so different long names can share one key.
    for (size_t i = 0; i < 8 && i < name.size(); ++i) key[i] = name[i];
    for (size_t i = 0; i < 3 && i < ext.size(); ++i) key[8 + i] = ext[i];
    return key;
}

std::string KeyToName(const FileKey& key) {
    std::string name(key.data(), 8);
    std::string ext(key.data() + 8, 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

std::string WithThousands(int64_t value) {
    bool negative = value < 0;
    // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
    // form.
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and before the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

namespace fingerprint_detail {

// kDigitSum[n]: the sum of the four digits of n.
constexpr auto kDigitSumTable = [] {
    std::array<uint8_t, 10000> t{};
    for (unsigned n = 0; n < 10000; ++n)
        t[n] = static_cast<uint8_t>(n % 10 + n / 10 % 10 + n / 100 % 10 + n / 1000);
    return t;
}();
const uint8_t* const kDigitSum = kDigitSumTable.data();

// Computes the byte sum, modulo 256, of the text WithThousands would give, without building it.
// For 1234 that is four digits at '0' (192), one comma (44) and the digit sum 10, together 246.
uint8_t LargeSizeFingerprint(int64_t size) {
    static constexpr auto kPow10 = [] {
        std::array<uint64_t, 20> t{};
        uint64_t p = 1;
        for (auto& x : t) {
            x = p;
            // The last step wraps past 64 bits, but its result is not stored; the largest entry is
            // 10^19.
            p *= 10;
        }
        return t;
    }();
    uint64_t v = size < 0 ? 0 - static_cast<uint64_t>(size) : static_cast<uint64_t>(size);
    unsigned digits = 1;
    // Zero keeps the one digit set above; __builtin_clzll is undefined for it.
    if (v) {
        // log10 from the bit length (1233/4096 ~ log10 2), then one correction.
        const unsigned d = (static_cast<unsigned>(64 - __builtin_clzll(v)) * 1233) >> 12;
        // 999 and 1000 both have 10 bits, so d is 3 for each; the comparison with kPow10[3] = 1000
        // adds the fourth digit only for 1000.
        digits = d + (v >= kPow10[d]);
    }
    unsigned sum = digits * '0' + ((digits - 1) / 3) * ',' + (size < 0 ? '-' : 0);
    // Takes four digits at a time. Leading zeros within a group add nothing, and the rest left
    // after the loop is below 10000, so it fits the table.
    for (; v >= 10000; v /= 10000) sum += kDigitSum[v % 10000];
    sum += kDigitSum[v];
    return static_cast<uint8_t>(sum);
}

}  // namespace fingerprint_detail

// text[11] is byte 12 of the record. IndexFile::PutFileRecord writes the same layout straight into
// its buffer, so a change here has to be made there and in FromRecord too.
IndexRecord FileRecord::ToRecord() const {
    IndexRecord r;
    r.kind = state;
    std::memcpy(r.text.data(), key.data(), kKeySize);
    r.text[11] = fingerprint;
    r.value = lineOffset;
    return r;
}

FileRecord FileRecord::FromRecord(const IndexRecord& r) {
    FileRecord f;
    f.state = r.kind;
    std::memcpy(f.key.data(), r.text.data(), kKeySize);
    f.fingerprint = r.text[11];
    f.lineOffset = r.value;
    return f;
}

// ---------------------------------------------------------------------------------------------
std::string EncodeAreaString(const AreaInfo& area) {
    // Four offset bytes, the name, and with counts a 0x1A byte, a 4-byte count and a 6-byte real.
    // An area named "Games" with counts takes 4 + 5 + 11 = 20 bytes.
    std::string s(4, '\0');
    PutLe32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(area.offset));
    s += std::string_view(area.name).substr(0, kAreaNameMax);
    if (area.hasCounts) {
        s += '\x1A';
        uint8_t count[4];
        PutLe32(count, static_cast<uint32_t>(area.fileCount));
        s.append(reinterpret_cast<const char*>(count), 4);
        Real48 kb = EncodeReal48(area.sizeKb);
        s.append(reinterpret_cast<const char*>(kb.data()), kb.size());
    }
    return s;
}

std::array<uint8_t, kAreaImageSize> EncodeAreaImage(const AreaInfo& area) {
    std::array<uint8_t, kAreaImageSize> image{};
    std::string s = EncodeAreaString(area);
    // The length must fit one byte and the copy is not checked, so 4 + kAreaNameMax + 11 has to
    // stay below kAreaImageSize.
    image[0] = static_cast<uint8_t>(s.size());
    std::memcpy(image.data() + 1, s.data(), s.size());
    return image;
}

AreaInfo DecodeAreaString(std::string_view content) {
    AreaInfo area;
    if (content.size() > kAreaStringMax) content = content.substr(0, kAreaStringMax);
    if (content.size() < 4) return area;
    const auto* p = reinterpret_cast<const uint8_t*>(content.data());
    area.offset = static_cast<int32_t>(GetLe32(p));
    std::string_view rest = content.substr(4);
    // The search starts behind the offset, whose bytes may themselves be 0x1A. Without a mark the
    // whole rest is the name.
    size_t mark = rest.find('\x1A');
    area.name = std::string(rest.substr(0, mark));
    // The counts need 10 bytes behind the mark; with fewer, the area keeps its name and offset but
    // gets no counts.
    if (mark != std::string_view::npos && rest.size() - mark - 1 >= 10) {
        const auto* q = reinterpret_cast<const uint8_t*>(rest.data() + mark + 1);
        area.hasCounts = true;
        area.fileCount = static_cast<int32_t>(GetLe32(q));
        area.sizeKb = DecodeReal48(q + 4);
    }
    return area;
}

AreaInfo DecodeAreaImage(const uint8_t* image) {
    // The length byte can say up to 255, so it is limited before it is used to read the image.
    size_t len = std::min<size_t>(image[0], kAreaStringMax);
    return DecodeAreaString(std::string_view(reinterpret_cast<const char*>(image + 1), len));
}

// ---------------------------------------------------------------------------------------------
std::array<IndexRecord, kHeaderRecords> EncodeHeader(const IndexHeader& h, bool final) {
    std::array<IndexRecord, kHeaderRecords> r{};
    r[0].kind = kKindIndex;
    r[0].SetText(final ? kTextComplete : kTextIncomplete);
    // A header that is not final carries size 0 and the incomplete texts, so it does not pass for
    // that of a finished index.
    r[0].value = final ? h.filelistSize : 0;
    r[1].kind = h.lineMode;
    r[1].SetText(final ? kTextPacked : kTextNotPacked);
    r[1].value = static_cast<int32_t>(h.filelistDateTime);
    // The address string: 34 bytes spread over records 2 and 3.
    uint8_t bytes[2 * kRecordSize] = {};
    std::string_view addr = std::string_view(h.address).substr(0, kAddressMax);
    // A length byte comes first, so record 2 takes the first 16 characters and record 3 the rest.
    // The text runs through the kind and value fields as well, which is why DecodeAddress encodes
    // both records back to bytes.
    bytes[0] = static_cast<uint8_t>(addr.size());
    std::memcpy(bytes + 1, addr.data(), addr.size());
    r[2] = IndexRecord::Decode(bytes);
    r[3] = IndexRecord::Decode(bytes + kRecordSize);
    return r;
}

std::string DecodeAddress(const IndexRecord& r2, const IndexRecord& r3) {
    RecordBytes a = r2.Encode(), b = r3.Encode();
    uint8_t bytes[2 * kRecordSize];
    std::memcpy(bytes, a.data(), kRecordSize);
    std::memcpy(bytes + kRecordSize, b.data(), kRecordSize);
    size_t len = std::min<size_t>(bytes[0], kAddressMax);
    return std::string(reinterpret_cast<const char*>(bytes + 1), len);
}

IndexRecord EncodeTotals(const Totals& t) {
    IndexRecord r;
    r.kind = t.newsFlag;
    Real48 a = EncodeReal48(t.totalSize), b = EncodeReal48(t.newSize);
    // Two 6-byte reals fill the 12 text bytes exactly.
    std::memcpy(r.text.data(), a.data(), 6);
    std::memcpy(r.text.data() + 6, b.data(), 6);
    return r;
}

Totals DecodeTotals(const IndexRecord& r) {
    Totals t;
    t.newsFlag = r.kind;
    t.totalSize = DecodeReal48(r.text.data());
    t.newSize = DecodeReal48(r.text.data() + 6);
    return t;
}

IndexRecord EncodeNewVersionTotal(double size) {
    IndexRecord r;
    Real48 a = EncodeReal48(size);
    std::memcpy(r.text.data(), a.data(), 6);
    return r;
}

double DecodeNewVersionTotal(const IndexRecord& r) {
    return DecodeReal48(r.text.data());
}

IndexRecord MarkerRecord(std::string_view twelve) {
    IndexRecord r;
    r.SetText(twelve);
    return r;
}

// ---------------------------------------------------------------------------------------------
uint32_t DosDateTime(std::time_t t) {
    // The date goes in the upper 16 bits and the time in the lower, so later times compare
    // greater. 2024-03-05 14:30:10 gives the date 44 << 9 | 3 << 5 | 5 = 22629 and the time 14 <<
    // 11 | 30 << 5 | 5 = 29637. Seconds are halved, so 10 and 11 give the same stamp.
    std::tm tm{};
    // Times that cannot be converted, and those before 1980, become midnight on 1 January 1980.
    if (!localtime_r(&t, &tm)) return (1u << 5 | 1u) << 16;
    int year = tm.tm_year + 1900;
    if (year < 1980) return (1u << 5 | 1u) << 16;
    // The year has 7 bits, 1980 + 127 = 2107 at most; later times are held at the last moment the
    // format can express.
    if (year > 2107) {
        year = 2107;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    // A leap second, 60, counts as 59.
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | sec / 2);
    return date << 16 | time;
}

// Afterwards the list is not empty and its first area starts at offset 0. With no area table and
// the first file at offset 120, "Local area" starts at 120 and the technical area is put before it
// at 0; with the first file at 0, "Local area" stands alone.
void AddPseudoAreas(std::vector<AreaInfo>& areas, bool hadAreaTable, int32_t firstFileOffset) {
    if (!hadAreaTable || areas.empty()) {
        areas.clear();
        AreaInfo local;
        local.offset = firstFileOffset;
        local.name = std::string(kLocalAreaName);
        areas.push_back(local);
    }
    if (areas.front().offset != 0) {
        AreaInfo tech;
        tech.offset = 0;
        tech.name = std::string(kTechnicalAreaName);
        areas.insert(areas.begin(), tech);
    }
}

}  // namespace tolvane::engine
