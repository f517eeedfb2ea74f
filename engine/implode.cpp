#include "engine/implode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvane::engine {

namespace {

constexpr int kHashBits = 15;
constexpr size_t kHashSize = size_t{1} << kHashBits;
constexpr size_t kPairSize = 65536;
constexpr size_t kBufferSize = 256 * 1024;  // dictionary + data not yet encoded
constexpr size_t kOutFlush = 64 * 1024;
constexpr int kMaxChain = 96;    // chain steps per search
constexpr int kNiceLength = 64;  // a copy this long is taken without looking further
constexpr int kLiteralPrice = 9;
constexpr int64_t kNone = INT64_MIN / 2;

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

}  // namespace

struct Imploder::State {
    ByteSink sink;
    int dictBits;
    int64_t dictSize;
    const Prices& prices = PriceTable();

    std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize);
    int64_t base = 0;      // stream position of buf[0]
    int64_t pos = 0;       // next position to encode
    int64_t end = 0;       // end of the data received
    int64_t inserted = 0;  // positions below this are in the hash tables

    std::vector<int64_t> head = std::vector<int64_t>(kHashSize, kNone);
    std::vector<int64_t> prev = std::vector<int64_t>(dcl::kMaxDictionary, kNone);
    std::vector<int64_t> pairHead = std::vector<int64_t>(kPairSize, kNone);

    std::vector<uint8_t> out;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint64_t outTotal = 0;
    bool failed = false;
    bool finished = false;

    struct Match {
        int length = 0;
        int64_t distance = 0;
        int price = 0;
    };

    const uint8_t* At(int64_t p) const { return buf.data() + (p - base); }

    static uint32_t Hash3(const uint8_t* p) {
        const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    static uint32_t Pair(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

    void Insert(int64_t p) {
        const uint8_t* q = At(p);
        if (p + 2 < end) {
            const uint32_t h = Hash3(q);
            prev[p & (dcl::kMaxDictionary - 1)] = head[h];
            head[h] = p;
        }
        if (p + 1 < end) pairHead[Pair(q)] = p;
    }

    void InsertUpTo(int64_t p) {
        for (; inserted < p; ++inserted) Insert(inserted);
    }

    int Price(int length, int64_t distance) const {
        const int lowBits = length == 2 ? 2 : dictBits;
        const int64_t symbol = (distance - 1) >> lowBits;
        return 1 + prices.length[length] + prices.distance[symbol] + lowBits;
    }

    // Best copy at p: the longest within the dictionary, the nearest among equally long ones.
    Match Find(int64_t p) const {
        Match best;
        const int64_t avail = end - p;
        if (avail < dcl::kMinMatch) return best;
        const int maxLen = static_cast<int>(std::min<int64_t>(avail, dcl::kMaxMatch));
        const uint8_t* cur = At(p);
        if (avail >= 3) {
            int64_t c = head[Hash3(cur)];
            for (int steps = 0; steps < kMaxChain && c != kNone; ++steps) {
                const int64_t distance = p - c;
                if (distance <= 0 || distance > dictSize) break;
                const uint8_t* cand = At(c);
                if (cand[best.length] == cur[best.length] && cand[0] == cur[0]) {
                    int len = 0;
                    while (len < maxLen && cand[len] == cur[len]) ++len;
                    if (len > best.length &&
                        (len >= 3 || distance <= int64_t(dcl::kMaxLen2Distance))) {
                        best.length = len;
                        best.distance = distance;
                        if (len >= kNiceLength || len == maxLen) break;
                    }
                }
                const int64_t next = prev[c & (dcl::kMaxDictionary - 1)];
                if (next >= c) break;
                c = next;
            }
        }
        if (best.length < 2) {
            const int64_t c = pairHead[Pair(cur)];
            const int64_t distance = p - c;
            if (c != kNone && distance > 0 && distance <= int64_t(dcl::kMaxLen2Distance)) {
                best.length = 2;
                best.distance = distance;
            }
        }
        if (best.length >= 2) best.price = Price(best.length, best.distance);
        return best;
    }

    void PutBits(uint32_t value, int n) {
        bitBuf |= uint64_t{value} << bitCount;
        bitCount += n;
        if (bitCount >= 32) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bitBuf >> (8 * i)));
            bitBuf >>= 32;
            bitCount -= 32;
        }
    }

    void PutLiteral(uint8_t byte) { PutBits(uint32_t{byte} << 1, 9); }

    void PutCopy(int length, int64_t distance) {
        const int s = LengthSymbol(length);
        const auto& lc = dcl::LengthCodes()[s];
        PutBits(1u | uint32_t{lc.streamBits} << 1, 1 + lc.length);
        if (dcl::kLengthExtra[s])
            PutBits(static_cast<uint32_t>(length - dcl::kLengthBase[s]), dcl::kLengthExtra[s]);
        if (length == dcl::kEndLength) return;
        const int lowBits = length == 2 ? 2 : dictBits;
        const uint64_t d = static_cast<uint64_t>(distance - 1);
        const auto& dc = dcl::DistanceCodes()[d >> lowBits];
        PutBits(dc.streamBits, dc.length);
        PutBits(static_cast<uint32_t>(d & ((1u << lowBits) - 1)), lowBits);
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

    // Encodes while a full copy and the one-byte look-ahead fit in the data (or all at the end).
    void Encode(bool last) {
        const int64_t keep = last ? 0 : dcl::kMaxMatch + 1;
        Match m;
        bool haveMatch = false;
        while (end - pos > keep && !failed) {
            InsertUpTo(pos);
            if (!haveMatch) m = Find(pos);
            haveMatch = false;
            if (m.length < 2) {
                PutLiteral(*At(pos));
                ++pos;
            } else {
                if (m.length < kNiceLength && pos + 1 < end) {
                    InsertUpTo(pos + 1);
                    const Match next = Find(pos + 1);
                    // A literal and the later copy, when they cost fewer bits per byte.
                    if (next.length > m.length && int64_t(kLiteralPrice + next.price) * m.length <
                                                      int64_t(m.price) * (next.length + 1)) {
                        PutLiteral(*At(pos));
                        ++pos;
                        m = next;
                        haveMatch = true;
                        continue;
                    }
                }
                PutCopy(m.length, m.distance);
                pos += m.length;
            }
            if (out.size() >= kOutFlush) FlushOut(false);
        }
    }

    void Slide() {
        const int64_t keepFrom = std::max(base, pos - dictSize);
        const size_t drop = static_cast<size_t>(keepFrom - base);
        const size_t live = static_cast<size_t>(end - keepFrom);
        std::memmove(buf.data(), buf.data() + drop, live);
        base = keepFrom;
    }
};

Imploder::Imploder(ByteSink sink, int dictBits) : s_(std::make_unique<State>()) {
    if (dictBits < dcl::kMinDictBits || dictBits > dcl::kMaxDictBits) dictBits = dcl::kMaxDictBits;
    s_->sink = std::move(sink);
    s_->dictBits = dictBits;
    s_->dictSize = int64_t{64} << dictBits;
    s_->PutBits(0, 8);
    s_->PutBits(static_cast<uint32_t>(dictBits), 8);
}

Imploder::~Imploder() = default;

bool Imploder::Write(const uint8_t* data, size_t size) {
    State& s = *s_;
    while (size > 0 && !s.failed) {
        size_t room = s.buf.size() - static_cast<size_t>(s.end - s.base);
        if (room == 0) {
            s.Encode(false);
            s.Slide();
            room = s.buf.size() - static_cast<size_t>(s.end - s.base);
        }
        const size_t n = std::min(room, size);
        std::memcpy(s.buf.data() + (s.end - s.base), data, n);
        s.end += static_cast<int64_t>(n);
        data += n;
        size -= n;
    }
    return !s.failed;
}

bool Imploder::Finish() {
    State& s = *s_;
    if (s.finished) return !s.failed;
    s.finished = true;
    s.Encode(true);
    s.PutCopy(dcl::kEndLength, 0);
    return s.FlushOut(true);
}

uint64_t Imploder::BytesIn() const {
    return static_cast<uint64_t>(s_->end);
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
