/*
 * Reorders the bytes of a number between host order and a fixed order. Each public method either
 * swaps or returns its argument unchanged, depending on the host's order, which is known at
 * compile time. A swap undoes itself, so the same call also converts a received value back.
 */
#include "host/network/Converter.h"

#include <bit>

namespace Corvane {
namespace {

constexpr bool kLittleHost = std::endian::native == std::endian::little;

}  // namespace

int32_t Converter::swapByteOrder(int32_t value) {
    // The cast to unsigned keeps the sign bit an ordinary bit: 1 becomes 0x01000000, and swapping
    // again restores 1.
    return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}
int64_t Converter::swapByteOrder(int64_t value) {
    return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(value)));
}
uint16_t Converter::swapByteOrder(uint16_t value) {
    return __builtin_bswap16(value);
}
uint32_t Converter::swapByteOrder(uint32_t value) {
    return __builtin_bswap32(value);
}
double Converter::swapByteOrder(double value) {
    // Swapped as a bit pattern; the result is a carrier for bytes, not a number to calculate with.
    // 1.0 (0x3FF0000000000000) turns into 0x000000000000F03F.
    return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
}
float Converter::swapByteOrder(float value) {
    return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}

int32_t Converter::GetBigEndian(int32_t value) {
    return kLittleHost ? swapByteOrder(value) : value;
}
uint16_t Converter::GetBigEndian(uint16_t value) {
    return kLittleHost ? swapByteOrder(value) : value;
}
uint32_t Converter::GetBigEndian(uint32_t value) {
    return kLittleHost ? swapByteOrder(value) : value;
}
int64_t Converter::GetBigEndian(int64_t value) {
    return kLittleHost ? swapByteOrder(value) : value;
}
double Converter::GetBigEndian(double value) {
    return kLittleHost ? swapByteOrder(value) : value;
}
float Converter::GetBigEndian(float value) {
    return kLittleHost ? swapByteOrder(value) : value;
}

int32_t Converter::GetLittleEndian(int32_t value) {
    return kLittleHost ? value : swapByteOrder(value);
}
uint32_t Converter::GetLittleEndian(uint32_t value) {
    return kLittleHost ? value : swapByteOrder(value);
}
uint16_t Converter::GetLittleEndian(uint16_t value) {
    return kLittleHost ? value : swapByteOrder(value);
}
double Converter::GetLittleEndian(double value) {
    return kLittleHost ? value : swapByteOrder(value);
}

}  // namespace Corvane
