// Implode: the encoder of the PKWARE Data Compression Library "implode" format in binary mode
// (literals as 8 raw bits), stream layout in engine/explode.h.
//
// The encoder is an LZ77 matcher over the 1024-, 2048- or 4096-byte dictionary (short hash chains
// of the places of each four bytes, the latest place of each three bytes and of each byte pair for
// the short copies) that chooses between a copy now and a literal followed by a longer copy by
// their price in bits under the format's fixed codes. It streams: memory use does not depend on the
// input size. The input is cut into segments of a fixed size, each encoded on its own (its copies
// reach back into the input before it), so that one thread per processor can encode them side by
// side; the stream is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/explode.h"

namespace tolvane::engine {

class Imploder {
  public:
    // `dictBits`: 4 (1024 bytes), 5 (2048) or 6 (4096); other values are taken as 6.
    explicit Imploder(ByteSink sink, int dictBits = dcl::kMaxDictBits);
    ~Imploder();
    Imploder(const Imploder&) = delete;
    Imploder& operator=(const Imploder&) = delete;

    // False once the sink has refused data; nothing more is written then.
    bool Write(const uint8_t* data, size_t size);
    // The caller keeps data[0, size) as it is until Finish: input that Write takes from it is
    // read there instead of copied, a batch of segments at a time, where the batch, its
    // dictionary and the bytes the encoder reads past it all lie in it. Only the last such
    // stretch is remembered.
    void KeepsInPlace(const uint8_t* data, size_t size);
    // The imploder's own room for more input (never empty): a reader fills its start and hands
    // the bytes over with TakeInput, which saves the copy that Write makes.
    std::span<uint8_t> InputRoom();
    // The first n bytes of InputRoom() (n at most its size) are input now; false as Write.
    bool TakeInput(size_t n);
    // Encodes the rest, the end code and the last partial byte. Call once.
    bool Finish();

    uint64_t BytesIn() const;
    uint64_t BytesOut() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

namespace implode_detail {
// For tests: whether imploders made from now on encode in the form for processors with AVX2 and
// BMI2 (only where the processor has them; the plain form otherwise). True when they do. The
// stream is the same in both.
bool UseWideForm(bool use);
}  // namespace implode_detail

// The whole input in one stream.
std::vector<uint8_t> ImplodeBuffer(const uint8_t* data, size_t size,
                                   int dictBits = dcl::kMaxDictBits);

}  // namespace tolvane::engine
