#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Corvane {

// Any use of a closed stream or buffer.
class ClosedError : public std::logic_error {
  public:
    ClosedError() : std::logic_error("Cannot access a closed ByteBuffer.") {}
};

// A read that needs more bytes than remain in the stream.
class EndOfStreamError : public std::runtime_error {
  public:
    EndOfStreamError() : std::runtime_error("Unable to read beyond the end of the stream.") {}
};

// In-memory byte stream with a length and one position. A stream built empty grows
// as it is written; a stream built over given bytes keeps their length: it can be read
// and overwritten in place, and a write past its end fails.
class MemoryStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> data)
        : m_buf(std::move(data)), m_length(m_buf.size()), m_expandable(false) {}

    size_t Length() const { return m_length; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_length - m_pos; }
    const uint8_t* Data() const { return m_buf.data(); }
    bool IsClosed() const { return m_closed; }
    // Frees the bytes; every later read or write throws ClosedError.
    void Close() {
        *this = MemoryStream();
        m_expandable = false;
        m_closed = true;
    }
    void SetPosition(size_t pos) {
        if (pos > m_length) {
            throw std::out_of_range("stream position beyond its end");
        }
        m_pos = pos;
    }

    // Throws, changing nothing, when `n` more bytes at the position would need a
    // stream that cannot grow to grow.
    void EnsureWritable(size_t n) const {
        if (m_closed) {
            throw ClosedError();
        }
        if (!m_expandable && n > m_length - m_pos) {
            throw std::length_error("Memory stream is not expandable.");
        }
    }

    void Write(const uint8_t* bytes, size_t n) {
        if (n > m_buf.size() - m_pos) {
            Grow(n);
        }
        // Locals first: the byte store below may alias any member as far as the
        // compiler knows.
        const size_t end = m_pos + n;
        const size_t length = end > m_length ? end : m_length;
        uint8_t* at = m_buf.data() + m_pos;
        m_pos = end;
        m_length = length;
        if (n != 0) {
            std::memcpy(at, bytes, n);
        }
    }

    // Reads up to `n` bytes; returns how many were read.
    size_t Read(uint8_t* out, size_t n) {
        const size_t k = n < Remaining() ? n : Remaining();
        if (k != 0) {
            std::memcpy(out, m_buf.data() + m_pos, k);
        }
        m_pos += k;
        return k;
    }

    // Copies exactly `n` bytes or throws EndOfStreamError without moving.
    void ReadExactly(uint8_t* out, size_t n) {
        if (n > Remaining()) {
            FailRead();
        }
        const uint8_t* at = m_buf.data() + m_pos;
        m_pos += n;
        std::memcpy(out, at, n);
    }

    std::vector<uint8_t> ToArray() const { return {m_buf.begin(), m_buf.begin() + m_length}; }

    // Keeps only the bytes after the position, moved to the front, with the position
    // at their end.
    void KeepTail() {
        const size_t tail = Remaining();
        if (tail != 0 && m_pos != 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_pos, tail);
        }
        m_length = tail;
        m_pos = tail;
    }

    void Clear() {
        m_length = 0;
        m_pos = 0;
    }

  private:
    void Grow(size_t n);
    [[noreturn]] void FailRead() const;

    std::vector<uint8_t> m_buf;  // capacity when growable; exactly the bytes otherwise
    size_t m_length = 0;
    size_t m_pos = 0;
    bool m_expandable = true;
    bool m_closed = false;
};

namespace detail {

template <size_t N>
using Word = std::conditional_t<
    N == 1, uint8_t,
    std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>>;

// `x` converted between host order and big-endian (or little-endian) order.
template <bool bigEndian, class T>
T InOrder(T x) {
    if constexpr (sizeof(T) == 1 || (std::endian::native == std::endian::big) == bigEndian) {
        return x;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(x);
    } else if constexpr (sizeof(T) == 4) {
        return __builtin_bswap32(x);
    } else {
        return __builtin_bswap64(x);
    }
}

}  // namespace detail

// Binary writer over a stream. Unsigned 16-bit, signed and unsigned 32-bit and
// unsigned 64-bit values go most significant byte first; bytes and byte arrays are
// plain; signed 64-bit, float and double use the little-endian layout.
class MyWriter {
  public:
    explicit MyWriter(MemoryStream& stream) : m_stream(&stream) {}

    void Write(uint8_t v) { m_stream->Write(&v, 1); }
    void Write(std::span<const uint8_t> bytes) { m_stream->Write(bytes.data(), bytes.size()); }
    void Write(uint16_t v) { Put<2, true>(v); }
    void Write(int32_t v) { Put<4, true>(static_cast<uint32_t>(v)); }
    void Write(uint32_t v) { Put<4, true>(v); }
    void Write(uint64_t v) { Put<8, true>(v); }
    void Write(int64_t v) { Put<8, false>(static_cast<uint64_t>(v)); }
    void Write(float v) { Put<4, false>(std::bit_cast<uint32_t>(v)); }
    void Write(double v) { Put<8, false>(std::bit_cast<uint64_t>(v)); }
    // Any other type would convert silently into one of the above.
    template <class T>
    void Write(T) = delete;

    void Flush() {}

  private:
    template <size_t N, bool bigEndian>
    void Put(uint64_t v) {
        auto x = static_cast<detail::Word<N>>(v);
        x = detail::InOrder<bigEndian>(x);
        m_stream->Write(reinterpret_cast<const uint8_t*>(&x), N);
    }

    MemoryStream* m_stream;
};

// The matching reader: unsigned 16-bit, signed and unsigned 32-bit and unsigned 64-bit
// reads are big-endian; the signed 64-bit, float and double reads are little-endian. A read with
// too few bytes left throws EndOfStreamError and leaves the position where it was.
class MyReader {
  public:
    explicit MyReader(MemoryStream& stream) : m_stream(&stream) {}

    uint8_t ReadByte() { return static_cast<uint8_t>(Get<1, true>()); }
    uint16_t ReadUInt16() { return static_cast<uint16_t>(Get<2, true>()); }
    int32_t ReadInt32() { return static_cast<int32_t>(Get<4, true>()); }
    uint32_t ReadUInt32() { return static_cast<uint32_t>(Get<4, true>()); }
    uint64_t ReadUInt64() { return Get<8, true>(); }
    int64_t ReadInt64() { return static_cast<int64_t>(Get<8, false>()); }
    float ReadSingle() { return std::bit_cast<float>(static_cast<uint32_t>(Get<4, false>())); }
    double ReadDouble() { return std::bit_cast<double>(Get<8, false>()); }

    // Up to `n` bytes: fewer when fewer remain.
    std::vector<uint8_t> ReadBytes(size_t n) {
        const size_t k = n < m_stream->Remaining() ? n : m_stream->Remaining();
        const uint8_t* at = m_stream->Data() + m_stream->Position();
        m_stream->SetPosition(m_stream->Position() + k);
        return std::vector<uint8_t>(at, at + k);
    }

  private:
    template <size_t N, bool bigEndian>
    uint64_t Get() {
        detail::Word<N> x;
        m_stream->ReadExactly(reinterpret_cast<uint8_t*>(&x), N);
        return detail::InOrder<bigEndian>(x);
    }

    MemoryStream* m_stream;
};

// The binary message builder and reader shared with the scripts. One stream, one
// position: writing and reading both advance it and nothing rewinds it. Wire layout:
// 16/32-bit integers big-endian, 64-bit integers little-endian, floats and doubles as
// big-endian IEEE 754, strings and byte arrays behind a 16-bit big-endian byte count.
//
// Errors: a fixed-width read past the end throws EndOfStreamError; a write that would
// extend a buffer built over given bytes, or a string or byte array too long for its
// 16-bit count, throws std::length_error; any use after Close throws ClosedError. A failed write
// leaves the buffer as it was.
class ByteBuffer {
  public:
    static constexpr size_t kMaxCounted = 0xFFFF;

    // An empty buffer that grows as it is written.
    ByteBuffer();
    // A buffer over exactly `data`, at position 0, that does not grow; no data gives an
    // empty growable buffer.
    explicit ByteBuffer(std::optional<std::vector<uint8_t>> data);

    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void WriteByte(uint8_t v) { Write(v); }
    void WriteShort(uint16_t v) { Write(v); }
    void WriteInt(int32_t v) { Write(v); }
    void WriteUint(uint32_t v) { Write(v); }
    void WriteLong(int64_t v) { Write(v); }
    void WriteFloat(float v) { Write(std::bit_cast<uint32_t>(v)); }
    void WriteDouble(double v) { Write(std::bit_cast<uint64_t>(v)); }
    void WriteString(std::string_view text);
    void WriteBytes(std::span<const uint8_t> bytes) { WriteCounted(bytes, "WriteBytes"); }
    void WriteBytesNoLenth(std::span<const uint8_t> bytes);
    void WriteBuffer(std::string_view bytes) { WriteCounted(AsBytes(bytes), "WriteBuffer"); }
    void WriteBase64Buffer(std::string_view bytes);
    void WriteBase64NoLenth(std::string_view bytes);
    void WriteBase64BytesNoLenth(std::span<const uint8_t> bytes);

    uint8_t ReadByte() { return m_reader.ReadByte(); }
    uint16_t ReadShort() { return m_reader.ReadUInt16(); }
    int32_t ReadInt() { return m_reader.ReadInt32(); }
    uint32_t ReadUint() { return m_reader.ReadUInt32(); }
    int64_t ReadLong() { return m_reader.ReadInt64(); }
    float ReadFloat() { return std::bit_cast<float>(m_reader.ReadUInt32()); }
    double ReadDouble() { return std::bit_cast<double>(m_reader.ReadUInt64()); }
    std::string ReadString();
    std::vector<uint8_t> ReadBytes();
    std::vector<uint8_t> ReadBytesNoLen();
    std::string ReadBuffer();
    std::string ReadBufferNoLen();
    std::vector<uint8_t> ReadBase64Bytes();
    std::string ReadBase64Buffer();

    // A copy of the whole content, from byte 0 to the end, wherever the position is.
    std::vector<uint8_t> ToBytes();
    void Flush();
    // Drops the stream, writer and reader; every later call but Close throws.
    void Close();
    bool IsClosed() const { return m_stream.IsClosed(); }

  private:
    static std::span<const uint8_t> AsBytes(std::string_view s) {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }

    MemoryStream& Stream() {
        if (m_stream.IsClosed()) {
            throw ClosedError();
        }
        return m_stream;
    }
    // A single write either fits or throws before changing anything; a closed stream
    // refuses it.
    template <class T>
    void Write(T v) {
        m_writer.Write(v);
    }
    // A 16-bit big-endian count, then the bytes; inline, since message fields are
    // mostly short strings.
    void WriteCounted(std::span<const uint8_t> bytes, const char* operation) {
        if (m_stream.IsClosed()) {
            throw ClosedError();
        }
        if (bytes.size() > kMaxCounted) {
            TooLong(bytes.size(), operation);
        }
        m_stream.EnsureWritable(2 + bytes.size());
        const uint8_t count[2] = {static_cast<uint8_t>(bytes.size() >> 8),
                                  static_cast<uint8_t>(bytes.size())};
        m_stream.Write(count, 2);
        m_stream.Write(bytes.data(), bytes.size());
    }
    [[noreturn]] static void TooLong(size_t size, const char* operation);
    // The bytes of a counted field, in place (valid until the next write); at most what
    // is left.
    std::string_view TakeCounted();
    std::vector<uint8_t> ReadCounted();

    MemoryStream m_stream;
    MyWriter m_writer{m_stream};
    MyReader m_reader{m_stream};
};

}  // namespace Corvane
