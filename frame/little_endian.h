// Little-endian fields of the binary file formats (index records, packets, stored messages).
// On a little-endian processor a field is one load or store of its own width; elsewhere it is
// put together byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tolvane::frame {

inline void PutLe16(uint8_t* p, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        PutLe16(p, static_cast<uint16_t>(v));
        PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
    }
}

inline uint16_t GetLe16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t GetLe32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return GetLe16(p) | static_cast<uint32_t>(GetLe16(p + 2)) << 16;
}

}  // namespace tolvane::frame
