/*
 * Builds and parses binary messages over one in-memory stream, whose single position serves
 * writing and reading alike. Writers that transform their input check for a closed stream first,
 * then pass the resulting bytes to WriteCounted or WriteBytesNoLenth. Counted reads go through
 * TakeCounted, whose view into the stream the public readers copy, repair or decode. Fields carry
 * no type tag, so they have to be read in the order and widths they were written.
 */
#include "host/network/ByteBuffer.h"

#include <utf8.h>

#include <cstring>

#include "host/network/Base64.h"

namespace Corvane {
namespace {

// Most message text is ASCII: test the high bits of every byte eight at a time (the last
// word overlapping the one before) and run the full check only when one is set.
bool IsValidUtf8(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    uint64_t high = 0;
    if (n >= 8) {
        uint64_t word;
        // Stops while 1 to 8 bytes are left for the overlapping load below: 20 bytes are read at
        // offsets 0, 8 and 12.
        for (size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            high |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        high |= word;
    } else {
        for (size_t i = 0; i < n; ++i) {
            high |= static_cast<unsigned char>(p[i]);
        }
    }
    return (high & 0x8080808080808080ull) == 0 || utf8::is_valid(p, p + n);
}

std::string ReplaceInvalidUtf8(std::string_view text) {
    std::string clean;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(clean));
    return clean;
}

}  // namespace

void MemoryStream::FailRead() const {
    // A closed stream has length 0, so its fixed-width reads end up here too and must be told
    // apart from a short message.
    if (m_closed) {
        throw ClosedError();
    }
    throw EndOfStreamError();
}

void MemoryStream::Grow(size_t n) {
    // Tested first because Close also clears m_expandable, which would otherwise report the wrong
    // error.
    if (m_closed) {
        throw ClosedError();
    }
    if (!m_expandable) {
        throw std::length_error("Memory stream is not expandable.");
    }
    const size_t needed = m_pos + n;
    // Most messages fit the first allocation.
    size_t capacity = m_buf.size() < 1024 ? 1024 : m_buf.size() * 2;
    // Doubling may not be enough: 1024 bytes at position 1000 with 3000 more to write gives 2048,
    // so 4000 is used.
    if (capacity < needed) {
        capacity = needed;
    }
    m_buf.resize(capacity);
}

ByteBuffer::ByteBuffer() : ByteBuffer(std::nullopt) {}

ByteBuffer::ByteBuffer(std::optional<std::vector<uint8_t>> data)
    : m_stream(data ? MemoryStream(std::move(*data)) : MemoryStream()) {}

// The writer and reader stay on this buffer's own stream; the source is left closed.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : m_stream(std::move(other.m_stream)) {
    // Moving the stream empties its vector but leaves the old length and position behind; Close
    // resets them.
    other.m_stream.Close();
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        m_stream = std::move(other.m_stream);
        other.m_stream.Close();
    }
    return *this;
}

void ByteBuffer::TooLong(size_t size, const char* operation) {
    throw std::length_error(std::string("ByteBuffer.") + operation + ": " + std::to_string(size) +
                            " bytes do not fit a 16-bit length (at most 65535)");
}

void ByteBuffer::WriteString(std::string_view text) {
    Stream();
    // The wire carries UTF-8; malformed sequences go out as U+FFFD.
    if (IsValidUtf8(text)) {
        WriteCounted(AsBytes(text), "WriteString");
        return;
    }
    // The count is checked after the repair, which can lengthen the text: 30000 bytes of 0xFF
    // become 90000 and are refused.
    WriteCounted(AsBytes(ReplaceInvalidUtf8(text)), "WriteString");
}

void ByteBuffer::WriteBytesNoLenth(std::span<const uint8_t> bytes) {
    // Also makes an empty span throw on a closed buffer, where a zero-length stream write would
    // pass unnoticed.
    Stream().EnsureWritable(bytes.size());
    m_writer.Write(bytes);
}

void ByteBuffer::WriteBase64Buffer(std::string_view bytes) {
    Stream();
    // The count covers the encoded characters, so at most 49149 raw bytes fit (65532 characters);
    // one more gives 65536.
    WriteCounted(Base64::Inst().Encode(AsBytes(bytes)), "WriteBase64Buffer");
}

void ByteBuffer::WriteBase64NoLenth(std::string_view bytes) {
    Stream();
    WriteBytesNoLenth(Base64::Inst().Encode(AsBytes(bytes)));
}

void ByteBuffer::WriteBase64BytesNoLenth(std::span<const uint8_t> bytes) {
    Stream();
    WriteBytesNoLenth(Base64::Inst().Encode(bytes));
}

std::string_view ByteBuffer::TakeCounted() {
    const uint16_t count = m_reader.ReadUInt16();
    // A count larger than the rest of the stream shortens the field without an error: count 10
    // with 4 bytes left yields 4.
    const size_t n = count < m_stream.Remaining() ? count : m_stream.Remaining();
    const auto* at = reinterpret_cast<const char*>(m_stream.Data() + m_stream.Position());
    m_stream.SetPosition(m_stream.Position() + n);
    return {at, n};
}

std::vector<uint8_t> ByteBuffer::ReadCounted() {
    const std::span<const uint8_t> bytes = AsBytes(TakeCounted());
    return {bytes.begin(), bytes.end()};
}

std::string ByteBuffer::ReadString() {
    // Checked where it lies, before it is copied out.
    const std::string_view text = TakeCounted();
    return IsValidUtf8(text) ? std::string(text) : ReplaceInvalidUtf8(text);
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    return ReadCounted();
}

std::vector<uint8_t> ByteBuffer::ReadBytesNoLen() {
    // Stream() supplies the closed check, since the reader would just return no bytes.
    MemoryStream& stream = Stream();
    return m_reader.ReadBytes(stream.Remaining());
}

std::string ByteBuffer::ReadBuffer() {
    return std::string(TakeCounted());
}

std::string ByteBuffer::ReadBufferNoLen() {
    MemoryStream& stream = Stream();
    std::string bytes(reinterpret_cast<const char*>(stream.Data() + stream.Position()),
                      stream.Remaining());
    stream.SetPosition(stream.Length());
    return bytes;
}

std::vector<uint8_t> ByteBuffer::ReadBase64Bytes() {
    // The field is consumed before decoding, so the position stays past it even if Decode throws.
    return Base64::Inst().Decode(ReadCounted());
}

std::string ByteBuffer::ReadBase64Buffer() {
    const std::vector<uint8_t> bytes = ReadBase64Bytes();
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ByteBuffer::ToBytes() {
    Flush();
    return m_stream.ToArray();
}

void ByteBuffer::Flush() {
    // Writes reach the stream directly, so the closed check is the whole effect; ToBytes relies on
    // it.
    Stream();
    m_writer.Flush();
}

void ByteBuffer::Close() {
    m_stream.Close();
}

}  // namespace Corvane
