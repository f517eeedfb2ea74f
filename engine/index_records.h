// The records of an index file (the compiled form of one filelist) and their codecs: bytes in,
// values out, no file access (engine/index_file.h reads and writes index files).
//
// An index is a sequence of fixed 17-byte records (record numbers count from 0):
//
//   record 0      signature   kind 42 ('*'), 43 ('+') after a conversion, 45 ('-') while one runs;
//                             text "P FileList43" (complete), "No complete\0" (compile running),
//                             "P FileList42" (older format); value = filelist size in bytes
//   record 1      stamp       kind = display line mode; text "Fill packed\0" (complete) or
//                             "Not packed\0\0"; value = filelist DOS date/time (date word high)
//   records 2-3   address     34 bytes: length byte (0-33) + the BBS's FidoNet address text
//   4 ...         file records, one per file entry, in filelist order
//   [marker]      text "************", then 5 records (one 85-byte area image) per area
//   [marker]      text "\x1Atime&data**", then the totals record (kind = news flag,
//                 bytes 1-6 total size, bytes 7-12 new-files size, both 48-bit reals) and,
//                 from the updater only, the new-version total record (bytes 1-6)
//
// One record:
//
//   +------+--------------------------------+-------------+
//   | kind |  text field (12 bytes)         | value (LE32)|
//   +------+--------------------------------+-------------+
//    0      1                                13            17
//
// A file record is  state | name (8, padded) | ext (3, padded) | fingerprint | line offset.
//
// Everything here is written and read field by field, little-endian; nothing is a struct dump.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::engine {

inline constexpr size_t kRecordSize = 17;
inline constexpr size_t kTextSize = 12;
inline constexpr size_t kKeySize = 11;
inline constexpr size_t kHeaderRecords = 4;
inline constexpr size_t kAreaImageRecords = 5;
inline constexpr size_t kAreaImageSize = kAreaImageRecords * kRecordSize;  // 85
inline constexpr size_t kAreaStringMax = 84;
inline constexpr size_t kAreaNameMax = 69;
inline constexpr size_t kAddressMax = 33;
// Records per read-ahead block (65,535 bytes).
inline constexpr size_t kBlockRecords = 3855;

inline constexpr uint8_t kKindIndex = 42;       // '*'
inline constexpr uint8_t kKindConverted = 43;   // '+'
inline constexpr uint8_t kKindConverting = 45;  // '-'

// The twelve-byte texts of the header and marker records.
inline constexpr std::string_view kTextComplete{"P FileList43", 12};
inline constexpr std::string_view kTextOldFormat{"P FileList42", 12};
inline constexpr std::string_view kTextIncomplete{"No complete\0", 12};
inline constexpr std::string_view kTextPacked{"Fill packed\0", 12};
inline constexpr std::string_view kTextNotPacked{"Not packed\0\0", 12};
inline constexpr std::string_view kTextAreaMarker{"************", 12};
inline constexpr std::string_view kTextTotalsMarker{"\x1Atime&data**", 12};

// News flag of the totals record.
inline constexpr uint8_t kNewsSeen = 0;
inline constexpr uint8_t kNewsFromCompiler = 1;
inline constexpr uint8_t kNewsFromUpdater = 2;

using RecordBytes = std::array<uint8_t, kRecordSize>;

// ---------------------------------------------------------------------------------------------
// 48-bit real: byte 0 = binary exponent, bias 129 (0 means the value 0); bytes 1-5 = 39-bit
// fraction, least significant byte first; bit 7 of byte 5 = sign.
// value = (-1)^sign * 2^(exp-129) * (1 + fraction / 2^39).     1024 = 8B 00 00 00 00 00.
using Real48 = std::array<uint8_t, 6>;

// Every real of up to 40 significant bits (all integers below 2^40) converts exactly; others are
// rounded to nearest. Values beyond the format's range saturate to its largest magnitude; NaN and
// values too small for it give 0.
Real48 EncodeReal48(double value);
// Exact: every 48-bit real is a double.
double DecodeReal48(const uint8_t* bytes);

// ---------------------------------------------------------------------------------------------
// One 17-byte record.
struct IndexRecord {
    uint8_t kind = 0;
    std::array<uint8_t, kTextSize> text{};
    int32_t value = 0;

    RecordBytes Encode() const;
    void EncodeTo(uint8_t* out) const;                // writes exactly kRecordSize bytes
    static IndexRecord Decode(const uint8_t* bytes);  // reads exactly kRecordSize bytes

    std::string_view Text() const {
        return {reinterpret_cast<const char*>(text.data()), kTextSize};
    }
    bool TextIs(std::string_view twelve) const { return Text() == twelve; }
    void SetText(std::string_view s);  // copies at most 12 bytes, pads with NUL
    bool IsAreaMarker() const { return TextIs(kTextAreaMarker); }
    bool IsTotalsMarker() const { return TextIs(kTextTotalsMarker); }
};

// ---------------------------------------------------------------------------------------------
// File states (the kind byte of a file record).
enum FileState : uint8_t {
    kStateNew = 0,
    kStateKnown = 1,
    kStateNewSelected = 2,
    kStateKnownSelected = 3,
    kStateNewVersion = 4,
    kStateNewVersionSelected = 5,
};

uint8_t SelectState(uint8_t s);          // 0->2 1->3 4->5
uint8_t UnselectState(uint8_t s);        // 2->0 3->1 5->4
uint8_t InvertState(uint8_t s);          // 0<->2 1<->3 4<->5
uint8_t CarryOverState(uint8_t s);       // 0,1,4 -> 1; 2,3,5 -> 3
uint8_t MarkNewVersionState(uint8_t s);  // 1->4 3->5
inline bool IsNewState(uint8_t s) {
    return s == 0 || s == 2;
}
inline bool IsNewVersionState(uint8_t s) {
    return s == 4 || s == 5;
}
inline bool IsSelectedState(uint8_t s) {
    return s == 2 || s == 3 || s == 5;
}

// ---------------------------------------------------------------------------------------------
// The 11-byte lookup key: name (8) + extension (3), upper case, space padded.
using FileKey = std::array<char, kKeySize>;

// From the first word of an upper-cased file-entry line: everything from the fourth character
// after the first dot on is cut off; the rest is split at its last dot like a DOS path splitter
// (name at most 8, extension at most 3).
FileKey MakeFileKey(std::string_view firstWord);
// Key text "NAME.EXT" (both parts right-trimmed; no dot when there is no extension).
std::string KeyToName(const FileKey& key);

// Decimal text with a comma before every group of three digits from the right (1,234,567).
std::string WithThousands(int64_t value);
namespace fingerprint_detail {
extern const uint8_t* const kDigitSum;
uint8_t LargeSizeFingerprint(int64_t size);
}  // namespace fingerprint_detail

// Sum modulo 256 of the character codes of WithThousands(size), without building the text: '0'
// for every digit plus the digits' values, ',' for every full group of three before the last,
// '-' for a negative size. Sizes below 10^8 (all but the largest) are done inline, in
// independent steps.
inline uint8_t SizeFingerprint(int64_t size) {
    if (size < 0 || size >= 100000000) return fingerprint_detail::LargeSizeFingerprint(size);
    const unsigned v = static_cast<unsigned>(size);
    const unsigned digits = 1u + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) +
                            (v >= 100000) + (v >= 1000000) + (v >= 10000000);
    const unsigned commas = (v >= 1000) + (v >= 1000000);
    return static_cast<uint8_t>(digits * '0' + commas * ',' +
                                fingerprint_detail::kDigitSum[v % 10000] +
                                fingerprint_detail::kDigitSum[v / 10000]);
}

struct FileRecord {
    uint8_t state = kStateNew;
    FileKey key{};
    uint8_t fingerprint = 0;
    int32_t lineOffset = 0;

    IndexRecord ToRecord() const;
    static FileRecord FromRecord(const IndexRecord& r);
};

// ---------------------------------------------------------------------------------------------
// Area string: 4-byte header line offset, the name (at most 69 characters), and, when the area
// has files, 1A + 4-byte file count + 48-bit real (total size in KB, truncated). Stored as an
// 85-byte area image: length byte (at most 84) + content; bytes after the content are zero.
struct AreaInfo {
    int32_t offset = 0;
    std::string name;
    bool hasCounts = false;
    int32_t fileCount = 0;
    double sizeKb = 0;  // trunc(sum of sizes / 1024)
};

inline constexpr std::string_view kLocalAreaName = "Local area";
inline constexpr std::string_view kTechnicalAreaName = "Techinical area";

std::string EncodeAreaString(const AreaInfo& area);  // the content, at most 84 bytes
std::array<uint8_t, kAreaImageSize> EncodeAreaImage(const AreaInfo& area);
// Never reads beyond the given bytes: a length above 84 or above the content is cut, a content
// shorter than 4 bytes gives offset 0, a truncated counts suffix is ignored.
AreaInfo DecodeAreaString(std::string_view content);
AreaInfo DecodeAreaImage(const uint8_t* image);  // reads exactly kAreaImageSize bytes

// ---------------------------------------------------------------------------------------------
// Header values kept while an index is open.
struct IndexHeader {
    int32_t filelistSize = 0;
    uint32_t filelistDateTime = 0;  // DOS packed: date word high, time word low
    uint8_t lineMode = 0;           // 0 = 25 lines, 1 = 43/50, 2 = 30, 3 = 34
    std::string address;            // at most 33 characters
};

// Records 0-3; `final` chooses "P FileList43"/"Fill packed" over "No complete"/"Not packed"
// (the provisional header also carries size 0).
std::array<IndexRecord, kHeaderRecords> EncodeHeader(const IndexHeader& h, bool final);
// Address from the 34 bytes of records 2-3 (their text and value fields, kind bytes included:
// the string starts at record 2's byte 0). A length above 33 is cut to 33.
std::string DecodeAddress(const IndexRecord& r2, const IndexRecord& r3);

struct Totals {
    uint8_t newsFlag = kNewsFromCompiler;
    double totalSize = 0;
    double newSize = 0;
};
IndexRecord EncodeTotals(const Totals& t);
Totals DecodeTotals(const IndexRecord& r);
IndexRecord EncodeNewVersionTotal(double size);
double DecodeNewVersionTotal(const IndexRecord& r);
IndexRecord MarkerRecord(std::string_view twelve);  // kind 0, value 0

// ---------------------------------------------------------------------------------------------
// The filelist's stamp as the index header records it.
struct FilelistStamp {
    int64_t size = 0;
    uint32_t dosDateTime = 0;
};
// DOS packed date/time of a time in local time (2-second resolution; years before 1980 give
// 1980-01-01 00:00, after 2107 the last day of 2107).
uint32_t DosDateTime(std::time_t t);

// Adds "Local area" (no area table) and "Techinical area" (first area not at offset 0).
void AddPseudoAreas(std::vector<AreaInfo>& areas, bool hadAreaTable, int32_t firstFileOffset);

}  // namespace tolvane::engine
