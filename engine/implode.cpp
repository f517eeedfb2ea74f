#include "engine/implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/sys/system_info.h"

namespace tolvane::engine {

namespace {

constexpr int kHashBits = 15;
constexpr size_t kHashSize = size_t{1} << kHashBits;
constexpr size_t kPairSize = 65536;
constexpr size_t kOutFlush = 64 * 1024;
constexpr int kMaxChain = 32;    // chain steps per search
constexpr int kNiceLength = 64;  // a copy this long is taken without looking further
constexpr int kLiteralPrice = 9;

// Length symbol of a copy length (2..519).
int LengthSymbol(int length) {
    if (length == 2) return 1;
    if (length == 3) return 0;
    if (length <= 9) return length - 2;
    int s = 8;
    while (s + 1 < dcl::kLengthSymbols && dcl::kLengthBase[s + 1] <= length) ++s;
    return s;
}

struct Prices {
    std::array<uint8_t, dcl::kMaxMatch + 2> length{};  // code + extra bits
    std::array<uint8_t, dcl::kDistanceSymbols> distance{};
};

const Prices& PriceTable() {
    static const Prices prices = [] {
        Prices p;
        for (int len = dcl::kMinMatch; len <= dcl::kEndLength; ++len) {
            const int s = LengthSymbol(len);
            p.length[len] = static_cast<uint8_t>(dcl::kLengthCodeBits[s] + dcl::kLengthExtra[s]);
        }
        p.distance = dcl::DistanceCodeBits();
        return p;
    }();
    return prices;
}

// A stretch of the input encoded on its own: copies reach back into the dictionary before it (up
// to dictSize bytes of the input before the segment) but never past its end. The input is cut
// into segments of a fixed size, so the stream is the same whatever number of threads encodes
// them; the segments' bits are joined in order.
constexpr size_t kSegment = 128 * 1024;
constexpr int kMaxThreads = 8;

// Bits of one segment: whole 32-bit words in `words` (little-endian bytes), the rest in tail.
struct SegmentBits {
    std::vector<uint8_t> words;
    uint64_t bitBuf = 0;
    int bitCount = 0;

    void Put(uint32_t value, int n) {
        bitBuf |= uint64_t{value} << bitCount;
        bitCount += n;
        if (bitCount >= 32) {
            const size_t at = words.size();
            words.resize(at + 4);
            const uint32_t w = static_cast<uint32_t>(bitBuf);
            for (int i = 0; i < 4; ++i)
                words[at + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (8 * i));
            bitBuf >>= 32;
            bitCount -= 32;
        }
    }
};

// The match finder and encoder of one segment. Positions are offsets into the caller's buffer,
// which holds the dictionary before the segment.
class SegmentEncoder {
  public:
    SegmentEncoder(int dictBits, const Prices& prices)
        : dictBits_(dictBits), dictSize_(int32_t{64} << dictBits), prices_(prices) {}

    // Encodes data[from, to); data[from - history, from) is the dictionary.
    void Encode(const uint8_t* data, int32_t history, int32_t from, int32_t to, SegmentBits& out) {
        data_ = data;
        end_ = to;
        std::fill(head_.begin(), head_.end(), kNoPosition);
        std::fill(pairHead_.begin(), pairHead_.end(), kNoPosition);
        inserted_ = from - history;
        InsertUpTo(from);
        out.words.clear();
        out.words.reserve(static_cast<size_t>(to - from) + 64);
        out.bitBuf = 0;
        out.bitCount = 0;
        int32_t pos = from;
        Match m;
        bool haveMatch = false;
        while (pos < to) {
            InsertUpTo(pos);
            if (!haveMatch) m = Find(pos);
            haveMatch = false;
            if (m.length < 2) {
                PutLiteral(out, data_[pos]);
                ++pos;
                continue;
            }
            if (m.length < kNiceLength && pos + 1 < to) {
                InsertUpTo(pos + 1);
                const Match next = Find(pos + 1);
                // A literal and the later copy, when they cost fewer bits per byte.
                if (next.length > m.length && int64_t(kLiteralPrice + next.price) * m.length <
                                                  int64_t(m.price) * (next.length + 1)) {
                    PutLiteral(out, data_[pos]);
                    ++pos;
                    m = next;
                    haveMatch = true;
                    continue;
                }
            }
            PutCopy(out, m.length, m.distance, dictBits_);
            pos += m.length;
        }
    }

    static void PutLiteral(SegmentBits& out, uint8_t byte) { out.Put(uint32_t{byte} << 1, 9); }

    static void PutCopy(SegmentBits& out, int length, int32_t distance, int dictBits) {
        const int s = LengthSymbol(length);
        const auto& lc = dcl::LengthCodes()[s];
        out.Put(1u | uint32_t{lc.streamBits} << 1, 1 + lc.length);
        if (dcl::kLengthExtra[s])
            out.Put(static_cast<uint32_t>(length - dcl::kLengthBase[s]), dcl::kLengthExtra[s]);
        if (length == dcl::kEndLength) return;
        const int lowBits = length == 2 ? 2 : dictBits;
        const uint32_t d = static_cast<uint32_t>(distance - 1);
        const auto& dc = dcl::DistanceCodes()[d >> lowBits];
        out.Put(dc.streamBits, dc.length);
        out.Put(d & ((1u << lowBits) - 1), lowBits);
    }

  private:
    static constexpr int32_t kNoPosition = INT32_MIN / 2;

    struct Match {
        int length = 0;
        int32_t distance = 0;
        int price = 0;
    };

    static uint32_t Hash3(const uint8_t* p) {
        const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    static uint32_t Pair(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

    // How many bytes of a and b agree, at most maxLen: eight at a time while they fit.
    static int MatchLength(const uint8_t* a, const uint8_t* b, int maxLen) {
        int len = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; len + 8 <= maxLen; len += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + len, 8);
                std::memcpy(&y, b + len, 8);
                if (x != y) return len + __builtin_ctzll(x ^ y) / 8;
            }
        }
        while (len < maxLen && a[len] == b[len]) ++len;
        return len;
    }

    void InsertUpTo(int32_t p) {
        for (; inserted_ < p; ++inserted_) {
            const uint8_t* q = data_ + inserted_;
            if (inserted_ + 2 < end_) {
                const uint32_t h = Hash3(q);
                prev_[static_cast<size_t>(inserted_) & (dcl::kMaxDictionary - 1)] = head_[h];
                head_[h] = inserted_;
            }
            if (inserted_ + 1 < end_) pairHead_[Pair(q)] = inserted_;
        }
    }

    int Price(int length, int32_t distance) const {
        const int lowBits = length == 2 ? 2 : dictBits_;
        const int32_t symbol = (distance - 1) >> lowBits;
        return 1 + prices_.length[static_cast<size_t>(length)] +
               prices_.distance[static_cast<size_t>(symbol)] + lowBits;
    }

    // Best copy at p: the longest within the dictionary, the nearest among equally long ones.
    Match Find(int32_t p) const {
        Match best;
        const int32_t avail = end_ - p;
        if (avail < dcl::kMinMatch) return best;
        const int maxLen = std::min<int32_t>(avail, dcl::kMaxMatch);
        const uint8_t* cur = data_ + p;
        if (avail >= 3) {
            int32_t c = head_[Hash3(cur)];
            for (int steps = 0; steps < kMaxChain && c != kNoPosition; ++steps) {
                const int32_t distance = p - c;
                if (distance <= 0 || distance > dictSize_) break;
                const uint8_t* cand = data_ + c;
                if (cand[best.length] == cur[best.length] && cand[0] == cur[0]) {
                    const int len = MatchLength(cand, cur, maxLen);
                    if (len > best.length &&
                        (len >= 3 || distance <= int32_t(dcl::kMaxLen2Distance))) {
                        best.length = len;
                        best.distance = distance;
                        if (len >= kNiceLength || len == maxLen) break;
                    }
                }
                const int32_t next = prev_[static_cast<size_t>(c) & (dcl::kMaxDictionary - 1)];
                if (next >= c) break;
                c = next;
            }
        }
        if (best.length < 2) {
            const int32_t c = pairHead_[Pair(cur)];
            const int32_t distance = p - c;
            if (c != kNoPosition && distance > 0 && distance <= int32_t(dcl::kMaxLen2Distance)) {
                best.length = 2;
                best.distance = distance;
            }
        }
        if (best.length >= 2) best.price = Price(best.length, best.distance);
        return best;
    }

    const int dictBits_;
    const int32_t dictSize_;
    const Prices& prices_;
    const uint8_t* data_ = nullptr;
    int32_t end_ = 0;
    int32_t inserted_ = 0;  // positions below this are in the hash tables
    std::vector<int32_t> head_ = std::vector<int32_t>(kHashSize, kNoPosition);
    std::vector<int32_t> prev_ = std::vector<int32_t>(dcl::kMaxDictionary, kNoPosition);
    std::vector<int32_t> pairHead_ = std::vector<int32_t>(kPairSize, kNoPosition);
};

int ImplodeThreads() {
    const unsigned n = platform::UsableProcessors();
    return static_cast<int>(std::min<unsigned>(n, kMaxThreads));
}

}  // namespace

// The input gathers in `buf` (the dictionary of the next segment, then whole segments); a batch
// of one segment per thread is encoded at once, and the segments' bits reach the sink in order.
struct Imploder::State {
    ByteSink sink;
    int dictBits;
    int32_t dictSize;
    const Prices& prices = PriceTable();
    int threads = ImplodeThreads();

    std::vector<uint8_t> buf;
    size_t history = 0;  // dictionary bytes at the start of buf
    uint64_t bytesIn = 0;
    std::vector<std::unique_ptr<SegmentEncoder>> encoders;
    std::vector<SegmentBits> bits;

    std::vector<uint8_t> out;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint64_t outTotal = 0;
    bool failed = false;
    bool finished = false;

    size_t BatchBytes() const { return kSegment * static_cast<size_t>(threads); }

    void PutBits(uint32_t value, int n) {
        bitBuf |= uint64_t{value} << bitCount;
        bitCount += n;
        if (bitCount >= 32) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bitBuf >> (8 * i)));
            bitBuf >>= 32;
            bitCount -= 32;
        }
    }

    void Append(const SegmentBits& b) {
        if (bitCount == 0) {
            out.insert(out.end(), b.words.begin(), b.words.end());
        } else {
            for (size_t i = 0; i < b.words.size(); i += 4)
                PutBits(uint32_t{b.words[i]} | uint32_t{b.words[i + 1]} << 8 |
                            uint32_t{b.words[i + 2]} << 16 | uint32_t{b.words[i + 3]} << 24,
                        32);
        }
        if (b.bitCount > 0) PutBits(static_cast<uint32_t>(b.bitBuf), b.bitCount);
        if (out.size() >= kOutFlush) FlushOut(false);
    }

    bool FlushOut(bool all) {
        if (all) {
            while (bitCount > 0) {
                out.push_back(static_cast<uint8_t>(bitBuf));
                bitBuf >>= 8;
                bitCount = std::max(0, bitCount - 8);
            }
        }
        if (out.empty() || (!all && out.size() < kOutFlush)) return true;
        if (!failed && !sink(out.data(), out.size())) failed = true;
        outTotal += out.size();
        out.clear();
        return !failed;
    }

    // Encodes everything after the dictionary in segments, then keeps the dictionary of what
    // follows.
    void EncodeBuffered() {
        const size_t data = buf.size() - history;
        if (data == 0) return;
        const size_t segments = (data + kSegment - 1) / kSegment;
        while (encoders.size() < segments)
            encoders.push_back(std::make_unique<SegmentEncoder>(dictBits, prices));
        bits.resize(std::max(bits.size(), segments));
        auto encode = [&](size_t k) {
            const int32_t from = static_cast<int32_t>(history + k * kSegment);
            const int32_t to =
                static_cast<int32_t>(std::min(buf.size(), history + (k + 1) * kSegment));
            const int32_t before = std::min<int32_t>(from, dictSize);
            encoders[k]->Encode(buf.data(), before, from, to, bits[k]);
        };
        std::vector<std::thread> workers;
        try {
            for (size_t k = 1; k < segments; ++k) workers.emplace_back(encode, k);
        } catch (const std::system_error&) {
            // Fewer threads: the calling thread encodes the segments that got none.
            for (size_t k = workers.size() + 1; k < segments; ++k) encode(k);
        }
        encode(0);
        for (std::thread& w : workers) w.join();
        for (size_t k = 0; k < segments && !failed; ++k) Append(bits[k]);
        const size_t keep = std::min(buf.size(), static_cast<size_t>(dictSize));
        std::memmove(buf.data(), buf.data() + buf.size() - keep, keep);
        buf.resize(keep);
        history = keep;
    }
};

Imploder::Imploder(ByteSink sink, int dictBits) : s_(std::make_unique<State>()) {
    if (dictBits < dcl::kMinDictBits || dictBits > dcl::kMaxDictBits) dictBits = dcl::kMaxDictBits;
    s_->sink = std::move(sink);
    s_->dictBits = dictBits;
    s_->dictSize = int32_t{64} << dictBits;
    s_->buf.reserve(static_cast<size_t>(s_->dictSize) + s_->BatchBytes());
    s_->PutBits(0, 8);
    s_->PutBits(static_cast<uint32_t>(dictBits), 8);
}

Imploder::~Imploder() = default;

bool Imploder::Write(const uint8_t* data, size_t size) {
    State& s = *s_;
    while (size > 0 && !s.failed) {
        const size_t room = s.history + s.BatchBytes() - s.buf.size();
        const size_t n = std::min(room, size);
        s.buf.insert(s.buf.end(), data, data + n);
        s.bytesIn += n;
        data += n;
        size -= n;
        if (s.buf.size() == s.history + s.BatchBytes()) s.EncodeBuffered();
    }
    return !s.failed;
}

bool Imploder::Finish() {
    State& s = *s_;
    if (s.finished) return !s.failed;
    s.finished = true;
    s.EncodeBuffered();
    SegmentBits end;
    SegmentEncoder::PutCopy(end, dcl::kEndLength, 0, s.dictBits);
    s.Append(end);
    return s.FlushOut(true);
}

uint64_t Imploder::BytesIn() const {
    return s_->bytesIn;
}
uint64_t Imploder::BytesOut() const {
    return s_->outTotal + s_->out.size();
}

std::vector<uint8_t> ImplodeBuffer(const uint8_t* data, size_t size, int dictBits) {
    std::vector<uint8_t> result;
    Imploder imploder(
        [&](const uint8_t* bytes, size_t n) {
            result.insert(result.end(), bytes, bytes + n);
            return true;
        },
        dictBits);
    imploder.Write(data, size);
    imploder.Finish();
    return result;
}

}  // namespace tolvane::engine
