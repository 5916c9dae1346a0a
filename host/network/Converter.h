#pragma once

#include <cstdint>

namespace Corvane {

// Byte-order helpers for scripts. GetBigEndian returns the value whose in-memory bytes
// are the big-endian representation of its argument; GetLittleEndian the little-endian
// one. Floating-point values are reordered as their IEEE 754 bytes, never converted.
// Stateless; an instance carries nothing.
class Converter {
  public:
    static int32_t GetBigEndian(int32_t value);
    static uint16_t GetBigEndian(uint16_t value);
    static uint32_t GetBigEndian(uint32_t value);
    static int64_t GetBigEndian(int64_t value);
    static double GetBigEndian(double value);
    static float GetBigEndian(float value);

    static int32_t GetLittleEndian(int32_t value);
    static uint32_t GetLittleEndian(uint32_t value);
    static uint16_t GetLittleEndian(uint16_t value);
    static double GetLittleEndian(double value);

  private:
    static int32_t swapByteOrder(int32_t value);
    static int64_t swapByteOrder(int64_t value);
    static uint16_t swapByteOrder(uint16_t value);
    static uint32_t swapByteOrder(uint32_t value);
    static double swapByteOrder(double value);
    static float swapByteOrder(float value);
};

}  // namespace Corvane
