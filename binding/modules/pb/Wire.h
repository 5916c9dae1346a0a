#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The wire format's building blocks: varints, little-endian fixed-width values and the
// output buffer encoding writes into.
namespace binding::pb {

inline uint32_t ZigZag32(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}
inline uint64_t ZigZag64(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int32_t UnZigZag32(uint32_t v) {
    return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
inline int64_t UnZigZag64(uint64_t v) {
    return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

inline int VarintSize(uint64_t v) {
    int size = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++size;
    }
    return size;
}

// Reads a varint of at most ten bytes from [p, end); false when it is cut off or
// longer.
inline bool ReadVarint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
    if (p < end && *p < 0x80) {
        value = *p++;
        return true;
    }
    uint64_t result = 0;
    for (int shift = 0; shift < 70 && p < end; shift += 7) {
        const uint8_t byte = *p++;
        result |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            value = result;
            return true;
        }
    }
    return false;
}

inline uint32_t LoadFixed32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // the wire is little-endian, as every supported target
}
inline uint64_t LoadFixed64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A growing byte buffer. Reserve before writing through the raw pointer.
class Buffer {
  public:
    Buffer() = default;
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const char* data() const { return reinterpret_cast<const char*>(data_); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void Clear() { size_ = 0; }
    // Frees the memory when it has grown past `keep` bytes.
    void Trim(size_t keep) {
        if (capacity_ > keep) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
        }
        size_ = 0;
    }

    void Reserve(size_t more) {
        if (capacity_ - size_ < more) {
            Grow(more);
        }
    }

    void Varint(uint64_t v) {
        Reserve(10);
        uint8_t* p = data_ + size_;
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
        size_ = static_cast<size_t>(p - data_);
    }
    void Fixed32(uint32_t v) {
        Reserve(4);
        std::memcpy(data_ + size_, &v, 4);
        size_ += 4;
    }
    void Fixed64(uint64_t v) {
        Reserve(8);
        std::memcpy(data_ + size_, &v, 8);
        size_ += 8;
    }
    void Bytes(const char* bytes, size_t n) {
        Varint(n);
        Reserve(n);
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }

    // A length-delimited record: Begin leaves one byte for the length, End writes it,
    // moving the record up when its length needs more.
    size_t Begin() {
        Reserve(1);
        return size_++;
    }
    void End(size_t mark) {
        const size_t length = size_ - mark - 1;
        if (length < 0x80) {
            data_[mark] = static_cast<uint8_t>(length);
            return;
        }
        const int extra = VarintSize(length) - 1;
        Reserve(static_cast<size_t>(extra));
        std::memmove(data_ + mark + 1 + extra, data_ + mark + 1, length);
        uint8_t* p = data_ + mark;
        uint64_t v = length;
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p = static_cast<uint8_t>(v);
        size_ += static_cast<size_t>(extra);
    }

  private:
    void Grow(size_t more) {
        size_t capacity = capacity_ < 256 ? 256 : capacity_;
        while (capacity - size_ < more) {
            capacity *= 2;
        }
        auto* data = static_cast<uint8_t*>(std::realloc(data_, capacity));
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        data_ = data;
        capacity_ = capacity;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace binding::pb
