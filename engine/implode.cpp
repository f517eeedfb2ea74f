#include "engine/implode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor may have AVX2 and BMI2, the segment encoder has a second form compiled for
// them, chosen when an encoder is made (the stream is the same).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_IMPLODE_WIDE 1
#include <immintrin.h>
#endif

#include "platform/sys/large_block.h"
#include "platform/sys/system_info.h"

namespace tolvane::engine {

namespace {

constexpr size_t kOutFlush = 64 * 1024;
constexpr int kLiteralPrice = 9;

// The match finder: the latest places of each 4-byte hash chained (up to kMaxChain looked at, or
// kLazyChain when looking one byte further for a longer copy: kLongLazyChain after a copy of
// four or five bytes), and the latest place of each 3-byte hash and of each byte pair for the
// short copies.
constexpr int kHash4Bits = 14;
// 15 bits for the 3-byte hash (12 before): fewer other 3-byte strings in a slot, so more places
// are told at once to start no copy, and more 3-byte copies are found (the generated index packs
// 0.16% smaller, the corpus index 0.36%).
constexpr int kHash3Bits = 15;
constexpr int kMaxChain = 6;
constexpr int kLazyChain = 3;
constexpr int kNiceLength = 64;  // a copy this long is taken without looking further
// A copy of six bytes or more is taken without looking one byte further, and the look after one
// of four or five bytes goes only kLongLazyChain places down the chain: in an index a longer copy
// one byte further seldom follows them (after 3% of the copies of six bytes, almost none longer;
// after 7-9% of those of four and five, against 31% of three and 76% of two). The encoder runs 3%
// fewer instructions on the generated index (a tenth fewer on its first 4 MB); it packs 0.11%
// larger, the corpus index 0.04%.
constexpr int kLazyBelow = 6;
constexpr int kLongLazyChain = 2;

// Length symbol of a copy length (2..519).
int LengthSymbol(int length) {
    if (length == 2) return 1;
    if (length == 3) return 0;
    if (length <= 9) return length - 2;
    int s = 8;
    while (s + 1 < dcl::kLengthSymbols && dcl::kLengthBase[s + 1] <= length) ++s;
    return s;
}

// The bits of a copy, as they go into the stream: per length the flag bit, the length code and
// its extra bits; per distance symbol its code.
struct CopyCodes {
    struct Code {
        uint32_t bits = 0;
        uint8_t count = 0;
    };
    std::array<Code, dcl::kEndLength + 1> length{};
    std::array<Code, dcl::kDistanceSymbols> distance{};
};

const CopyCodes& Codes() {
    static const CopyCodes codes = [] {
        CopyCodes c;
        for (int len = dcl::kMinMatch; len <= dcl::kEndLength; ++len) {
            const int s = LengthSymbol(len);
            const auto& lc = dcl::LengthCodes()[s];
            const uint32_t extra = static_cast<uint32_t>(len - dcl::kLengthBase[s]);
            c.length[len] = {1u | uint32_t{lc.streamBits} << 1 | extra << (1 + lc.length),
                             static_cast<uint8_t>(1 + lc.length + dcl::kLengthExtra[s])};
        }
        for (int s = 0; s < dcl::kDistanceSymbols; ++s)
            c.distance[s] = {dcl::DistanceCodes()[s].streamBits, dcl::DistanceCodes()[s].length};
        return c;
    }();
    return codes;
}

// A stretch of the input encoded on its own: copies reach back into the dictionary before it (up
// to dictSize bytes of the input before the segment) but never past its end. The input is cut
// into segments of a fixed size, so the stream is the same whatever number of threads encodes
// them; the segments' bits are joined in order.
constexpr size_t kSegment = 256 * 1024;
constexpr int kMaxThreads = 8;
// Bytes readable past the input of a batch (the encoder reads eight at a time).
constexpr size_t kSlack = 8;

// Bits of one segment: whole bytes in bytes[0, used), then bitCount (< 8) bits in bitBuf. A
// segment encoded right after the stream's bits so far (one thread) starts with the bits they
// left waiting (carryCount of them in carryBits), so that its bytes go on the stream's as they
// are; otherwise it starts on a byte of its own and is shifted into place when joined.
struct SegmentBits {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint64_t carryBits = 0;
    int carryCount = 0;
};

#define TOLVANE_IMPLODE_FORM
namespace plain {
#include "engine/implode_segment.h"
}  // namespace plain
#undef TOLVANE_IMPLODE_FORM

#if defined(TOLVANE_IMPLODE_WIDE)
#define TOLVANE_IMPLODE_FORM [[gnu::target("avx2,bmi,bmi2")]]
#define TOLVANE_IMPLODE_BMI2 1
namespace wide {
#include "engine/implode_segment.h"
}  // namespace wide
#undef TOLVANE_IMPLODE_BMI2
#undef TOLVANE_IMPLODE_FORM
#endif

bool WideProcessor() {
#if defined(TOLVANE_IMPLODE_WIDE)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

// Whether encoders made from now on take the wide form (only where the processor has it).
std::atomic<bool>& WideEncoders() {
    static std::atomic<bool> wide{WideProcessor()};
    return wide;
}

// The encoder of one segment, with its tables.
class SegmentEncoder {
  public:
    explicit SegmentEncoder(int dictBits) : dictBits_(dictBits), codes_(Codes()) {}

    // Encodes data[from, to); data[from - history, from) is the dictionary.
    void Encode(const uint8_t* data, int32_t history, int32_t from, int32_t to, SegmentBits& bits) {
        int32_t* const tables = static_cast<int32_t*>(tables_.Data());
#if defined(TOLVANE_IMPLODE_WIDE)
        if (wide_)
            return wide::EncodeSegment(codes_, dictBits_, tables, data, history, from, to, bits);
#endif
        plain::EncodeSegment(codes_, dictBits_, tables, data, history, from, to, bits);
    }

  private:
    const int dictBits_;
    const CopyCodes& codes_;
    const bool wide_ = WideEncoders().load(std::memory_order_relaxed);
    // The tables in one block of memory, one huge page where the system gives it (only for a
    // block that fills one): their look-ups land anywhere in half a megabyte, which in small
    // pages would need more address translations than the processor keeps at hand.
    platform::LargeBlock tables_{size_t{2} << 20};
};

int ImplodeThreads() {
    const unsigned n = platform::UsableProcessors();
    return static_cast<int>(std::min<unsigned>(n, kMaxThreads));
}

}  // namespace

// The input gathers in batches of segments. With one thread a batch is one segment, encoded as
// soon as it is complete. With several, there are two batch buffers: while the reader fills one,
// the workers encode the segments of the other, and of the new one as soon as it is handed over
// (the calling thread helps until the older batch is done, joins its bits to the output and
// fills that buffer next), so no thread waits at the end of a batch for the last segment. Each
// buffer starts with the dictionary of its first segment (the end of the batch before it).
struct Imploder::State {
    ByteSink sink;
    int dictBits;
    int32_t dictSize;
    int threads = ImplodeThreads();
    size_t batchSegments = threads == 1 ? 1 : std::min<size_t>(16, 2 * threads);

    struct Batch {
        std::vector<uint8_t> buf;  // buf[0, filled) holds input
        // Where the batch is read in place (the caller's, see KeepsInPlace) instead of buf.
        const uint8_t* in = nullptr;
        size_t filled = 0;
        size_t history = 0;   // dictionary bytes at the start of buf
        size_t segments = 0;  // handed over to be encoded (0 while being filled)
        const uint8_t* Bytes() const { return in ? in : buf.data(); }
    };
    Batch batches[2];
    int current = 0;          // the batch being filled
    uint64_t handedOver = 0;  // batches handed over so far
    uint64_t joined = 0;      // batches whose bits are in the output
    // The bits of batch b's segment k are at (b % 2) * batchSegments + k.
    std::vector<SegmentBits> bits;
    uint64_t bytesIn = 0;
    // The caller's input that stays in place until Finish (KeepsInPlace), written in order from
    // keptFrom up to keptAt so far; keptTo 0 when there is none.
    uintptr_t keptFrom = 0, keptAt = 0, keptTo = 0;

    std::vector<uint8_t> out;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint64_t outTotal = 0;
    bool failed = false;
    bool finished = false;

    // Segments are numbered through the stream (batch b's segment k is b * batchSegments + k; only
    // the last batch may have fewer). The workers (threads - 1, fewer when no more could be
    // started) take the next one handed over and not yet taken; `left` counts the segments of
    // each buffer's batch not yet encoded.
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work, done;
    uint64_t available = 0;  // segments handed over
    uint64_t taken = 0;      // segments taken by a thread
    size_t left[2] = {0, 0};
    bool noMoreThreads = false;  // a thread could not be started
    bool quit = false;
    std::vector<std::unique_ptr<SegmentEncoder>> encoders;  // one per thread

    ~State() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        work.notify_all();
        for (std::thread& w : workers) w.join();
    }

    size_t BatchBytes() const { return kSegment * batchSegments; }

    // As many threads as `wanted` (the calling thread included, at most `threads`): a small
    // input starts no more than it has segments.
    void EnsureThreads(size_t wanted) {
        wanted = std::min(wanted, static_cast<size_t>(threads));
        while (encoders.size() < wanted && !noMoreThreads) {
            encoders.push_back(std::make_unique<SegmentEncoder>(dictBits));
            if (encoders.size() == 1) continue;  // the calling thread's
            SegmentEncoder& encoder = *encoders.back();
            try {
                workers.emplace_back([this, &encoder] { Work(encoder); });
            } catch (const std::system_error&) {
                encoders.pop_back();  // fewer threads: the others take their segments
                noMoreThreads = true;
            }
        }
    }

    // A worker: segments as they are handed over, until the end.
    void Work(SegmentEncoder& encoder) {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return quit || taken < available; });
            if (quit) return;
            EncodeNext(encoder, lock);
        }
    }

    // Encodes the next segment handed over (taken < available, the lock held; released while
    // encoding).
    void EncodeNext(SegmentEncoder& encoder, std::unique_lock<std::mutex>& lock) {
        const uint64_t segment = taken++;
        const uint64_t batch = segment / batchSegments;
        const size_t k = static_cast<size_t>(segment % batchSegments);
        const int at = static_cast<int>(batch % 2);
        const Batch& b = batches[at];
        lock.unlock();
        const int32_t from = static_cast<int32_t>(b.history + k * kSegment);
        const int32_t to = static_cast<int32_t>(std::min(b.filled, b.history + (k + 1) * kSegment));
        const int32_t before = std::min<int32_t>(from, dictSize);
        SegmentBits& out = bits[at * batchSegments + k];
        // With one thread (a batch is one segment) every segment before this one is joined
        // already: JoinBefore encodes each on the calling thread just before joining it, so the
        // bits they left waiting are known.
        // The segment takes them over.
        const bool follows = batchSegments == 1;
        out.carryBits = follows ? std::exchange(bitBuf, 0) : 0;
        out.carryCount = follows ? std::exchange(bitCount, 0) : 0;
        encoder.Encode(b.Bytes(), before, from, to, out);
        lock.lock();
        if (--left[at] == 0) done.notify_one();
    }

    // Hands the batch being filled over to the threads.
    void HandOver() {
        Batch& b = batches[current];
        b.segments = (b.filled - b.history + kSegment - 1) / kSegment;
        EnsureThreads(b.segments);
        {
            std::lock_guard lock(mutex);
            left[current] = b.segments;
            available += b.segments;
        }
        work.notify_all();
        ++handedOver;
    }

    // Encodes segments on the calling thread until every batch before `until` is encoded, then
    // joins their bits to the output.
    void JoinBefore(uint64_t until) {
        while (joined < until) {
            const int at = static_cast<int>(joined % 2);
            {
                std::unique_lock lock(mutex);
                while (left[at] > 0) {
                    if (taken < available)
                        EncodeNext(*encoders[0], lock);
                    else
                        done.wait(lock);
                }
            }
            Batch& b = batches[at];
            for (size_t k = 0; k < b.segments && !failed; ++k) Append(bits[at * batchSegments + k]);
            b.segments = 0;
            ++joined;
        }
    }

    // The batch being filled is full: it is handed over (and encoded and joined at once when
    // there are no workers); the next one is filled in the other buffer once the batch encoded
    // there before is joined. Batch b is in batches[b % 2].
    void NextBatch() {
        HandOver();
        const bool alone = workers.empty();
        JoinBefore(alone ? handedOver : handedOver - 1);
        const Batch& full = batches[current];
        const int next = 1 - current;
        Batch& b = batches[next];
        if (b.buf.size() < static_cast<size_t>(dictSize) + BatchBytes() + kSlack)
            b.buf.resize(static_cast<size_t>(dictSize) + BatchBytes() + kSlack);
        const size_t keep = std::min(full.filled, static_cast<size_t>(dictSize));
        std::memcpy(b.buf.data(), full.Bytes() + full.filled - keep, keep);
        b.in = nullptr;
        b.filled = keep;
        b.history = keep;
        current = next;
    }

    // Notes the input of a Write: the kept input goes on in order, or there is none any more.
    void NoteInput(const uint8_t* data, size_t size) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(data);
        if (keptTo != 0 && at == keptAt && keptTo - at >= size)
            keptAt = at + size;
        else
            keptFrom = keptAt = keptTo = 0;
    }

    // Whether the kept input at `data` (written in order since it was kept) can start the batch
    // being filled in place: the batch is still empty, and its dictionary (the input before
    // `data`), a whole batch and the slack after it are all kept.
    bool StartsInPlace(const uint8_t* data) const {
        const Batch& b = batches[current];
        const uintptr_t at = reinterpret_cast<uintptr_t>(data);
        return keptTo != 0 && b.in == nullptr && b.filled == b.history &&
               at - keptFrom >= b.history && keptTo - at >= BatchBytes() + kSlack;
    }

    // n more bytes of input in the batch being filled.
    void Took(size_t n) {
        Batch& b = batches[current];
        b.filled += n;
        bytesIn += n;
        if (b.filled == b.history + BatchBytes()) NextBatch();
    }

    // The batch being filled in place goes on in its buffer (the input went elsewhere).
    void Settle() {
        Batch& b = batches[current];
        if (b.in == nullptr) return;
        std::memcpy(b.buf.data() + b.history, b.in + b.history, b.filled - b.history);
        b.in = nullptr;
    }

    // Whole bytes go to `out`, fewer than eight bits wait in bitBuf. n <= 32.
    void PutBits(uint32_t value, int n) {
        bitBuf |= uint64_t{value} << bitCount;
        bitCount += n;
        for (; bitCount >= 8; bitCount -= 8) {
            out.push_back(static_cast<uint8_t>(bitBuf));
            bitBuf >>= 8;
        }
    }

    void Append(const SegmentBits& b) {
        const size_t at = out.size();
        out.resize(at + b.used);
        if (bitCount == 0) {
            std::memcpy(out.data() + at, b.bytes.data(), b.used);
        } else {
            // Every byte moves up by the bits still waiting.
            uint8_t* to = out.data() + at;
            uint32_t carry = static_cast<uint32_t>(bitBuf);
            size_t i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                uint64_t c64 = carry;
                for (; i + 8 <= b.used; i += 8) {
                    uint64_t v;
                    std::memcpy(&v, b.bytes.data() + i, 8);
                    const uint64_t w = c64 | v << bitCount;
                    std::memcpy(to + i, &w, 8);
                    c64 = v >> (64 - bitCount);
                }
                carry = static_cast<uint32_t>(c64);
            }
            for (; i < b.used; ++i) {
                const uint32_t v = carry | uint32_t{b.bytes[i]} << bitCount;
                to[i] = static_cast<uint8_t>(v);
                carry = v >> 8;
            }
            bitBuf = carry;
        }
        if (b.bitCount > 0) PutBits(static_cast<uint32_t>(b.bitBuf), b.bitCount);
        if (out.size() >= kOutFlush) FlushOut(false);
    }

    bool FlushOut(bool all) {
        if (all && bitCount > 0) {
            out.push_back(static_cast<uint8_t>(bitBuf));
            bitBuf = 0;
            bitCount = 0;
        }
        if (out.empty() || (!all && out.size() < kOutFlush)) return true;
        if (!failed && !sink(out.data(), out.size())) failed = true;
        outTotal += out.size();
        out.clear();
        return !failed;
    }
};

Imploder::Imploder(ByteSink sink, int dictBits) : s_(std::make_unique<State>()) {
    if (dictBits < dcl::kMinDictBits || dictBits > dcl::kMaxDictBits) dictBits = dcl::kMaxDictBits;
    s_->sink = std::move(sink);
    s_->dictBits = dictBits;
    s_->dictSize = int32_t{64} << dictBits;
    s_->batches[0].buf.resize(static_cast<size_t>(s_->dictSize) + s_->BatchBytes() + kSlack);
    s_->bits.resize(2 * s_->batchSegments);
    s_->PutBits(0, 8);
    s_->PutBits(static_cast<uint32_t>(dictBits), 8);
}

Imploder::~Imploder() = default;

void Imploder::KeepsInPlace(const uint8_t* data, size_t size) {
    s_->keptFrom = s_->keptAt = reinterpret_cast<uintptr_t>(data);
    s_->keptTo = size == 0 ? 0 : s_->keptFrom + size;
}

bool Imploder::Write(const uint8_t* data, size_t size) {
    State& s = *s_;
    s.NoteInput(data, size);
    while (size > 0 && !s.failed) {
        State::Batch& b = s.batches[s.current];
        if (b.in == nullptr && s.StartsInPlace(data)) b.in = data - b.history;
        if (b.in != nullptr && data == b.in + b.filled) {
            const size_t n = std::min(size, b.history + s.BatchBytes() - b.filled);
            data += n;
            size -= n;
            s.Took(n);
            continue;
        }
        s.Settle();
        const size_t n = std::min(b.history + s.BatchBytes() - b.filled, size);
        std::memcpy(b.buf.data() + b.filled, data, n);
        s.Took(n);
        data += n;
        size -= n;
    }
    return !s_->failed;
}

std::span<uint8_t> Imploder::InputRoom() {
    s_->Settle();
    State::Batch& b = s_->batches[s_->current];
    return {b.buf.data() + b.filled, b.history + s_->BatchBytes() - b.filled};
}

bool Imploder::TakeInput(size_t n) {
    State& s = *s_;
    if (s.failed) return false;
    s.Settle();
    s.keptFrom = s.keptAt = s.keptTo = 0;  // input from elsewhere: the kept bytes go on no more
    s.Took(n);
    return !s.failed;
}

bool Imploder::Finish() {
    State& s = *s_;
    if (s.finished) return !s.failed;
    s.finished = true;
    if (s.batches[s.current].filled > s.batches[s.current].history) s.HandOver();
    s.JoinBefore(s.handedOver);
    SegmentBits end;
    plain::BitWriter writer(end, 0);
    plain::PutCopy(writer, Codes(), dcl::kEndLength, 0, s.dictBits);
    writer.Finish();
    s.Append(end);
    return s.FlushOut(true);
}

uint64_t Imploder::BytesIn() const {
    return s_->bytesIn;
}
uint64_t Imploder::BytesOut() const {
    return s_->outTotal + s_->out.size();
}

namespace implode_detail {
bool UseWideForm(bool use) {
    const bool wide = use && WideProcessor();
    WideEncoders().store(wide, std::memory_order_relaxed);
    return wide;
}
}  // namespace implode_detail

std::vector<uint8_t> ImplodeBuffer(const uint8_t* data, size_t size, int dictBits) {
    std::vector<uint8_t> result;
    Imploder imploder(
        [&](const uint8_t* bytes, size_t n) {
            result.insert(result.end(), bytes, bytes + n);
            return true;
        },
        dictBits);
    imploder.KeepsInPlace(data, size);
    imploder.Write(data, size);
    imploder.Finish();
    return result;
}

}  // namespace tolvane::engine
