// Explode: the decoder of the PKWARE Data Compression Library "implode" format.
//
// Stream layout:
//
//   byte 0     literal coding: 0 = binary (literals are 8 raw bits), 1 = coded (not supported)
//   byte 1     dictionary size: 4 = 1024, 5 = 2048, 6 = 4096 bytes
//   then a bit stream, least significant bit of each byte first, of items:
//     0 + 8 bits                 a literal byte
//     1 + length code + extra    a copy; length 519 ends the stream
//         + distance code + extra (2 bits for length 2, else 4/5/6 bits per dictionary size)
//
// The length and distance codes are fixed canonical prefix codes (shorter codes first, equal
// lengths in symbol order) whose bits are stored inverted, most significant first.
//
// The decoder never writes beyond the output limit it is given, never reads beyond its input and
// ends on every input: each item consumes at least one bit, and a stream without the end code is
// reported as truncated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tolvane::engine {

namespace dcl {

inline constexpr int kMinDictBits = 4;  // 1024-byte dictionary
inline constexpr int kMaxDictBits = 6;  // 4096-byte dictionary
inline constexpr size_t kMaxDictionary = 4096;
inline constexpr int kMinMatch = 2;
inline constexpr int kMaxMatch = 518;
inline constexpr int kEndLength = 519;
inline constexpr size_t kMaxLen2Distance = 256;  // copies of two bytes reach only this far

inline constexpr int kLengthSymbols = 16;
inline constexpr int kDistanceSymbols = 64;

// Length symbol s stands for kLengthBase[s] + (kLengthExtra[s] extra bits).
inline constexpr std::array<uint16_t, kLengthSymbols> kLengthBase{3,  2,  4,  5,  6,  7,  8,   9,
                                                                  10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<uint8_t, kLengthSymbols> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0,
                                                                  1, 2, 3, 4, 5, 6, 7, 8};

// Code lengths in bits, per symbol.
inline constexpr std::array<uint8_t, kLengthSymbols> kLengthCodeBits{2, 3, 3, 3, 4, 4, 4, 5,
                                                                     5, 5, 5, 6, 6, 6, 7, 7};
std::array<uint8_t, kDistanceSymbols> DistanceCodeBits();

// The bits of a code as they appear in the stream (first bit in bit 0), for every symbol.
struct PrefixCode {
    uint16_t streamBits;
    uint8_t length;
};
const std::array<PrefixCode, kLengthSymbols>& LengthCodes();
const std::array<PrefixCode, kDistanceSymbols>& DistanceCodes();

}  // namespace dcl

enum class ExplodeError {
    None,
    BadHeader,      // first byte not 0/1 or dictionary byte not 4-6
    CodedLiterals,  // literal coding 1: not produced by this program
    Truncated,      // the input ended before the end code
    BadDistance,    // a copy from before the start of the output
    OutputLimit,    // the output would exceed the given limit
    OutputFailed,   // the sink refused the data
    InputFailed,    // the source reported a read error
};

std::string_view ExplodeErrorText(ExplodeError e);

// Source: fills up to `max` bytes, returns how many (0 at the end). A negative result is a read
// error. Sink: takes the bytes, false on a write error.
using ByteSource = std::function<ptrdiff_t(uint8_t* buffer, size_t max)>;
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

struct ExplodeResult {
    ExplodeError error = ExplodeError::None;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    int dictBits = 0;
    bool ok() const { return error == ExplodeError::None; }
};

// Decodes the whole stream. Output beyond `outputLimit` bytes is an error (nothing past it is
// handed to the sink). Bytes after the end code are ignored.
ExplodeResult Explode(const ByteSource& source, const ByteSink& sink,
                      uint64_t outputLimit = UINT64_MAX);

// In memory. On success `out` holds the decoded bytes; after an error its contents are partial.
ExplodeResult ExplodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                            uint64_t outputLimit = UINT64_MAX);

}  // namespace tolvane::engine
