/*
 * Decompresses an imploded stream: two header bytes, then bits that hold literals, copies of
 * earlier output and an end mark. Prefix codes are built from their lengths on first use and then
 * spread into 256-entry lookup tables. A Decoder draws input from the source callback into a
 * 64-bit buffer, builds the output in a window that also serves as the history for copies, and
 * passes it to the sink when the window fills and at the end. Explode runs one Decoder over the
 * two callbacks, and ExplodeBuffer supplies callbacks for data in memory. Errors are returned in
 * the result, and the sink may already have received part of the output by then.
 */
#include "engine/explode.h"

#include <cstring>

namespace tolvane::engine {

namespace dcl {

// The lengths rise with the symbol number: symbol 0 has 2 bits, 1 and 2 have 4, 3 to 6 have 5, and
// so on. They form a complete code, since 1/4 + 2/16 + 4/32 + 15/64 + 26/128 + 16/256 = 1, which
// the lookup tables rely on.
std::array<uint8_t, kDistanceSymbols> DistanceCodeBits() {
    std::array<uint8_t, kDistanceSymbols> bits{};
    // 1 code of 2 bits, 2 of 4, 4 of 5, 15 of 6, 26 of 7, 16 of 8.
    constexpr std::array<std::pair<int, uint8_t>, 6> runs{
        {{1, 2}, {2, 4}, {4, 5}, {15, 6}, {26, 7}, {16, 8}}};
    // Runs on across the groups. The counts add up to 64 and must not exceed the size of the
    // array.
    size_t s = 0;
    for (auto [count, len] : runs)
        for (int i = 0; i < count; ++i) bits[s++] = len;
    return bits;
}

namespace {

// Canonical codes from code lengths, turned into stream order: inverted, first bit lowest.
template <size_t N>
std::array<PrefixCode, N> MakeCodes(const std::array<uint8_t, N>& lengths) {
    std::array<int, 17> count{};
    for (uint8_t len : lengths) ++count[len];
    std::array<int, 17> next{};
    int code = 0;
    for (int len = 1; len <= 16; ++len) {
        // The first code of a length follows the last one of the length before, with a bit added.
        // For the distance codes this gives 0 for 2 bits, then 2, 4, 12, 32, 94 and 240 for 8
        // bits; the 16 codes from 240 end exactly at 255.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::array<PrefixCode, N> codes{};
    for (size_t s = 0; s < N; ++s) {
        const int len = lengths[s];
        // Symbols of the same length get consecutive codes in symbol order.
        const int c = next[len]++;
        const int inverted = ~c & ((1 << len) - 1);
        // The decoder takes bits from the low end, so the first code bit has to be the lowest.
        // Distance symbol 1 has code 0100, inverted 1011, and is stored as 1101.
        uint16_t reversed = 0;
        for (int i = 0; i < len; ++i)
            if (inverted & (1 << (len - 1 - i))) reversed |= static_cast<uint16_t>(1u << i);
        codes[s] = {reversed, static_cast<uint8_t>(len)};
    }
    return codes;
}

}  // namespace

const std::array<PrefixCode, kLengthSymbols>& LengthCodes() {
    static const auto codes = MakeCodes(kLengthCodeBits);
    return codes;
}

const std::array<PrefixCode, kDistanceSymbols>& DistanceCodes() {
    static const auto codes = MakeCodes(DistanceCodeBits());
    return codes;
}

}  // namespace dcl

std::string_view ExplodeErrorText(ExplodeError e) {
    switch (e) {
        case ExplodeError::None:
            return "no error";
        case ExplodeError::BadHeader:
            return "not an imploded stream";
        case ExplodeError::CodedLiterals:
            return "coded literals are not supported";
        case ExplodeError::Truncated:
            return "compressed data truncated";
        case ExplodeError::BadDistance:
            return "copy distance beyond the start of the data";
        case ExplodeError::OutputLimit:
            return "decompressed data too large";
        case ExplodeError::OutputFailed:
            return "write error";
        case ExplodeError::InputFailed:
            return "read error";
    }
    // Reached for a value that is none of the enumerators, for instance one made by a cast.
    return "unknown error";
}

namespace {

// Every code of both tables is at most 8 bits long and both codes are complete, so one
// 256-entry table per code decodes a symbol from the next 8 stream bits.
struct DecodeEntry {
    uint8_t symbol;
    uint8_t length;
};

template <size_t N>
std::array<DecodeEntry, 256> MakeDecodeTable(const std::array<dcl::PrefixCode, N>& codes) {
    std::array<DecodeEntry, 256> table{};
    for (size_t s = 0; s < N; ++s) {
        // A code fills every entry whose low bits equal it, whatever the bits above are. Distance
        // symbol 0, with stream bits 11, takes the 64 entries 3, 7, 11 up to 255. A length above 8
        // would make the shift count negative.
        const int len = codes[s].length;
        for (int high = 0; high < (1 << (8 - len)); ++high)
            table[codes[s].streamBits | (high << len)] = {static_cast<uint8_t>(s),
                                                          static_cast<uint8_t>(len)};
    }
    return table;
}

const std::array<DecodeEntry, 256>& LengthTable() {
    static const auto table = MakeDecodeTable(dcl::LengthCodes());
    return table;
}

const std::array<DecodeEntry, 256>& DistanceTable() {
    static const auto table = MakeDecodeTable(dcl::DistanceCodes());
    return table;
}

// Decodes one stream and isn't reset, so a new stream needs a new Decoder. Run is the entry;
// Decode does the work through the bit readers, MakeRoom and Copy.
class Decoder {
  public:
    Decoder(const ByteSource& source, const ByteSink& sink, uint64_t limit)
        : source_(source), sink_(sink), limit_(limit), in_(kInSize), out_(kOutSize + kCopySlack) {}

    ExplodeResult Run() {
        ExplodeResult r;
        r.error = Decode(r.dictBits);
        // The rest of the window is flushed on success only. After an error, bytesOut also counts
        // decoded bytes that the sink didn't get.
        if (r.error == ExplodeError::None && !FlushOut()) r.error = ExplodeError::OutputFailed;
        r.bytesOut = outTotal_;
        // Takes off what was read ahead: bytes still in the input buffer and whole bytes in the
        // bit buffer. With 100 read, 10 unread and 19 bits left, the result is 100 - 10 - 2 = 88;
        // a partly used byte counts as consumed.
        r.bytesIn = inTotal_ - (inLen_ - inPos_) - static_cast<uint64_t>(bitCount_ / 8);
        return r;
    }

  private:
    static constexpr size_t kInSize = 64 * 1024;
    static constexpr size_t kOutSize = 64 * 1024 + dcl::kMaxDictionary;
    static constexpr int kItemBits = 32;
    static constexpr size_t kCopySlack = 8;  // a copy may write up to 7 bytes beyond its end

    // Tops the bit buffer up with whole bytes; false when the source failed.
    bool Fill() {
        // At 56 bits one more byte still fits and makes 64. The loop therefore leaves at least 57
        // bits unless the input ends.
        while (bitCount_ <= 56) {
            if (inPos_ == inLen_) {
                // The end of the input counts as success, so callers have to look at bitCount_
                // afterwards. The source isn't called again once it has returned 0.
                if (inEnd_) return true;
                const ptrdiff_t got = source_(in_.data(), in_.size());
                if (got < 0) return false;
                if (got == 0) {
                    inEnd_ = true;
                    return true;
                }
                inPos_ = 0;
                inLen_ = static_cast<size_t>(got);
                inTotal_ += inLen_;
            }
            // New bytes go above the bits already there. The cast comes first because the shift
            // can be as large as 56.
            bitBuf_ |= static_cast<uint64_t>(in_[inPos_++]) << bitCount_;
            bitCount_ += 8;
        }
        return true;
    }

    // Takes n bits (n <= 16) when they are there.
    bool Bits(int n, unsigned& value) {
        // With n = 0 this succeeds and gives 0, which suits length symbols without extra bits.
        if (bitCount_ < n) {
            if (!Fill()) {
                failedRead_ = true;
                return false;
            }
            if (bitCount_ < n) return false;
        }
        value = static_cast<unsigned>(bitBuf_ & ((1u << n) - 1));
        bitBuf_ >>= n;
        bitCount_ -= n;
        return true;
    }

    // Looks at 8 bits but takes just the length of the code found.
    bool Symbol(const std::array<DecodeEntry, 256>& table, unsigned& symbol) {
        if (bitCount_ < 8) {
            if (!Fill()) {
                failedRead_ = true;
                return false;
            }
        }
        const DecodeEntry e = table[bitBuf_ & 0xFF];
        // Near the end the missing high bits read as zero, so the lookup may find a code longer
        // than what is left. That is a cut-off stream, not a symbol.
        if (e.length > bitCount_) return false;
        symbol = e.symbol;
        bitBuf_ >>= e.length;
        bitCount_ -= e.length;
        return true;
    }

    // Tells a failed source from an input that simply ended, after Bits or Symbol has returned
    // false.
    ExplodeError Short() const {
        return failedRead_ ? ExplodeError::InputFailed : ExplodeError::Truncated;
    }

    // Hands everything not yet given to the sink over, keeping the last dictionary's worth.
    bool FlushOut() {
        if (outPos_ > flushed_ && !sink_(out_.data() + flushed_, outPos_ - flushed_)) return false;
        // The bytes stay in the window as history; just the mark moves.
        flushed_ = outPos_;
        return true;
    }

    // Called before an item is written, so that the longest copy fits without a further check.
    bool MakeRoom() {
        if (outPos_ + dcl::kMaxMatch <= kOutSize) return true;
        // The flush must come before the move, which overwrites the front of the window.
        if (!FlushOut()) return false;
        std::memmove(out_.data(), out_.data() + outPos_ - dcl::kMaxDictionary, dcl::kMaxDictionary);
        // The bytes moved to the front have been delivered already, so both positions start after
        // them. Later copies find a full dictionary before outPos_.
        outPos_ = flushed_ = dcl::kMaxDictionary;
        return true;
    }

    ExplodeError Decode(int& dictBits) {
        unsigned literalCoding = 0, dict = 0;
        // An input too short for the two header bytes is reported as a bad header, not as
        // truncated.
        if (!Bits(8, literalCoding) || !Bits(8, dict))
            return failedRead_ ? ExplodeError::InputFailed : ExplodeError::BadHeader;
        if (literalCoding > 1 || dict < dcl::kMinDictBits || dict > dcl::kMaxDictBits)
            return ExplodeError::BadHeader;
        if (literalCoding == 1) return ExplodeError::CodedLiterals;
        dictBits = static_cast<int>(dict);
        const auto& lengthTable = LengthTable();
        const auto& distanceTable = DistanceTable();
        for (;;) {
            // With 32 bits at hand a whole item is there (at most 1 + 7 + 8 + 8 + 6 bits): it is
            // taken without a check per field. Near the end of the input, field by field.
            if (bitCount_ < kItemBits && !Fill()) return ExplodeError::InputFailed;
            // Fewer than 32 bits at this point means that the input has ended, because Fill would
            // otherwise have supplied them.
            if (bitCount_ >= kItemBits) {
                if (!MakeRoom()) return ExplodeError::OutputFailed;
                // A 0 bit marks a literal, whose byte lies in bits 1 to 8; the cast cuts off what
                // follows, and flag and byte are dropped together.
                if ((bitBuf_ & 1) == 0) {
                    if (outTotal_ + 1 > limit_) return ExplodeError::OutputLimit;
                    out_[outPos_++] = static_cast<uint8_t>(bitBuf_ >> 1);
                    ++outTotal_;
                    Drop(9);
                    continue;
                }
                Drop(1);
                const DecodeEntry ls = lengthTable[bitBuf_ & 0xFF];
                Drop(ls.length);
                const int extraBits = dcl::kLengthExtra[ls.symbol];
                const unsigned length = dcl::kLengthBase[ls.symbol] + Take(extraBits);
                // The end mark is a length value, so it can be recognised only after the extra
                // bits are added. No distance follows it.
                if (length == dcl::kEndLength) return ExplodeError::None;
                // Copies of two bytes have 2 low distance bits whatever the dictionary size, so
                // they reach back at most 63 * 4 + 3 + 1 = 256 bytes.
                const int lowBits = length == 2 ? 2 : dictBits;
                const DecodeEntry ds = distanceTable[bitBuf_ & 0xFF];
                Drop(ds.length);
                // The symbol gives the high part, and 1 is added because a distance of 0 would
                // mean nothing. Symbol 2 with 4 low bits of value 5 gives 2 * 16 + 5 + 1 = 38.
                const uint64_t distance = ((uint64_t{ds.symbol} << lowBits) | Take(lowBits)) + 1;
                if (const ExplodeError e = Copy(length, distance); e != ExplodeError::None)
                    return e;
                continue;
            }
            // The same decoding as above, with a check for each field. A change to the format
            // handling has to be made in both branches.
            unsigned flag = 0;
            if (!Bits(1, flag)) return Short();
            if (!MakeRoom()) return ExplodeError::OutputFailed;
            if (flag == 0) {
                unsigned literal = 0;
                if (!Bits(8, literal)) return Short();
                if (outTotal_ + 1 > limit_) return ExplodeError::OutputLimit;
                out_[outPos_++] = static_cast<uint8_t>(literal);
                ++outTotal_;
                continue;
            }
            unsigned symbol = 0, extra = 0;
            if (!Symbol(lengthTable, symbol)) return Short();
            if (!Bits(dcl::kLengthExtra[symbol], extra)) return Short();
            const unsigned length = dcl::kLengthBase[symbol] + extra;
            if (length == dcl::kEndLength) return ExplodeError::None;
            const int lowBits = length == 2 ? 2 : dictBits;
            unsigned high = 0, low = 0;
            if (!Symbol(distanceTable, high) || !Bits(lowBits, low)) return Short();
            const uint64_t distance = ((uint64_t{high} << lowBits) | low) + 1;
            if (const ExplodeError e = Copy(length, distance); e != ExplodeError::None) return e;
        }
    }

    // Doesn't check that n bits are there; its callers work with at least 32 bits at hand.
    void Drop(int n) {
        bitBuf_ >>= n;
        bitCount_ -= n;
    }

    // The next n bits (n <= 16), which are there.
    unsigned Take(int n) {
        const unsigned value = static_cast<unsigned>(bitBuf_ & ((1u << n) - 1));
        Drop(n);
        return value;
    }

    // Relies on MakeRoom having run for this item. Both checks come before the first write, so a
    // copy that would pass the limit leaves no partial output.
    ExplodeError Copy(unsigned length, uint64_t distance) {
        // The comparison is with the whole output, not the window position, which MakeRoom sets
        // back. What a distance can reach is still in the window, since MakeRoom keeps a full
        // dictionary.
        if (distance > outTotal_) return ExplodeError::BadDistance;
        if (outTotal_ + length > limit_) return ExplodeError::OutputLimit;
        uint8_t* dst = out_.data() + outPos_;
        const uint8_t* src = dst - distance;
        if (distance >= 8) {
            // Eight bytes at a time: each eight read lie before the eight written.
            for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
        } else {
            // Source and target overlap here, and bytes just written are read again: distance 1
            // with length 5 repeats the last byte five times. Blocks of eight would read bytes not
            // yet written.
            for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
        }
        outPos_ += length;
        outTotal_ += length;
        return ExplodeError::None;
    }

    // The callbacks are held by reference and must outlive the Decoder.
    const ByteSource& source_;
    const ByteSink& sink_;
    const uint64_t limit_;
    std::vector<uint8_t> in_;
    size_t inPos_ = 0, inLen_ = 0;
    uint64_t inTotal_ = 0;
    bool inEnd_ = false;
    bool failedRead_ = false;
    // The next stream bit is the lowest one; bits from bitCount_ upwards are zero.
    uint64_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::vector<uint8_t> out_;
    // Positions in out_, with flushed_ never beyond outPos_; the bytes between them are still to
    // be delivered.
    size_t outPos_ = 0, flushed_ = 0;
    uint64_t outTotal_ = 0;
};

}  // namespace

ExplodeResult Explode(const ByteSource& source, const ByteSink& sink, uint64_t outputLimit) {
    Decoder decoder(source, sink, outputLimit);
    return decoder.Run();
}

// Replaces the content of out. After an error, out holds what was flushed until then, which may be
// nothing.
ExplodeResult ExplodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                            uint64_t outputLimit) {
    out.clear();
    size_t pos = 0;
    const ByteSource source = [&](uint8_t* buffer, size_t max) -> ptrdiff_t {
        // At the end of the data n is 0, which the decoder takes as the end of the input. The test
        // below keeps memcpy from being called with a null pointer for empty data.
        const size_t n = std::min(max, size - pos);
        if (n) std::memcpy(buffer, data + pos, n);
        pos += n;
        return static_cast<ptrdiff_t>(n);
    };
    const ByteSink sink = [&](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        // Neither callback reports failure, so write and read errors can't be returned from here.
        return true;
    };
    return Explode(source, sink, outputLimit);
}

}  // namespace tolvane::engine
