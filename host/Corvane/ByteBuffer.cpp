/*
 * Packs and unpacks binary messages in memory, with a writer and a reader built over the same
 * MemoryStream. Variable-length data passes through WriteCounted and ReadCounted, which handle a
 * 16-bit byte count in front of it; the NoLenth and NoLen methods use no count. UTF-8 repair and
 * Base64 encoding happen before the bytes are counted, decoding after they are read.
 */
#include "host/Corvane/ByteBuffer.h"

#include <utf8.h>

#include "host/network/Base64.h"

namespace Corvane {

void MemoryStream::Grow(size_t n) {
    if (!m_expandable) {
        throw std::length_error("Memory stream is not expandable.");
    }
    // The buffer's size serves as capacity, doubling from a floor of 256. With 256 bytes, position
    // 250 and n = 10, 260 are needed and 512 allocated; an empty buffer asked for 1000 gets
    // exactly 1000.
    const size_t needed = m_pos + n;
    size_t capacity = m_buf.size() < 256 ? 256 : m_buf.size() * 2;
    if (capacity < needed) {
        capacity = needed;
    }
    m_buf.resize(capacity);
}

ByteBuffer::ByteBuffer() : ByteBuffer(std::nullopt) {}

ByteBuffer::ByteBuffer(std::optional<std::vector<uint8_t>> data)
    : m_stream(data ? std::make_unique<MemoryStream>(std::move(*data))
                    : std::make_unique<MemoryStream>()),
      m_writer(std::in_place, *m_stream),
      m_reader(std::in_place, *m_stream) {}

void ByteBuffer::ThrowClosed() {
    throw std::logic_error("ByteBuffer is closed");
}

void ByteBuffer::WriteCounted(std::span<const uint8_t> bytes, const char* operation) {
    MemoryStream& stream = Stream();
    if (bytes.size() > kMaxCounted) {
        throw std::length_error(std::string("ByteBuffer.") + operation + ": " +
                                std::to_string(bytes.size()) +
                                " bytes do not fit a 16-bit length (at most 65535)");
    }
    // Room for count and body is requested together, so a failure here leaves no count without its
    // body.
    stream.EnsureWritable(2 + bytes.size());
    m_writer->Write(static_cast<uint16_t>(bytes.size()));
    m_writer->Write(bytes);
}

void ByteBuffer::WriteString(std::string_view text) {
    Stream();
    // The wire carries UTF-8; malformed sequences go out as U+FFFD.
    if (utf8::is_valid(text.begin(), text.end())) {
        WriteCounted(AsBytes(text), "WriteString");
        return;
    }
    std::string clean;
    // Repair can lengthen the text, and the limit applies to the result: 30000 stray 0xFF bytes
    // become 90000 bytes, which WriteCounted rejects.
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(clean));
    WriteCounted(AsBytes(clean), "WriteString");
}

void ByteBuffer::WriteBytesNoLenth(std::span<const uint8_t> bytes) {
    Stream().EnsureWritable(bytes.size());
    m_writer->Write(bytes);
}

void ByteBuffer::WriteBase64Buffer(std::string_view bytes) {
    Stream();
    // The 65535 limit applies to the encoded text, so 49152 raw bytes, encoding to 65536, are
    // already too many.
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

uint64_t ByteBuffer::ReadUInt64BigEndian() {
    MemoryStream& stream = Stream();
    uint8_t b[8];
    stream.ReadExactly(b, 8);
    uint64_t v = 0;
    // The first byte read ends up most significant: six zero bytes, then 1 and 2, give 258.
    for (uint8_t byte : b) {
        v = (v << 8) | byte;
    }
    return v;
}

std::vector<uint8_t> ByteBuffer::ReadCounted() {
    const uint16_t count = Reader().ReadUInt16();
    return m_reader->ReadBytes(count);
}

std::string ByteBuffer::ReadString() {
    const std::vector<uint8_t> bytes = ReadCounted();
    std::string text(bytes.begin(), bytes.end());
    if (utf8::is_valid(text.begin(), text.end())) {
        return text;
    }
    std::string clean;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(clean));
    return clean;
}

std::vector<uint8_t> ByteBuffer::ReadBytes() {
    return ReadCounted();
}

std::vector<uint8_t> ByteBuffer::ReadBytesNoLen() {
    MemoryStream& stream = Stream();
    return m_reader->ReadBytes(stream.Remaining());
}

std::string ByteBuffer::ReadBuffer() {
    const std::vector<uint8_t> bytes = ReadCounted();
    return {bytes.begin(), bytes.end()};
}

std::string ByteBuffer::ReadBufferNoLen() {
    const std::vector<uint8_t> bytes = ReadBytesNoLen();
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ByteBuffer::ReadBase64Bytes() {
    return Base64::Inst().Decode(ReadCounted());
}

std::string ByteBuffer::ReadBase64Buffer() {
    const std::vector<uint8_t> bytes = ReadBase64Bytes();
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ByteBuffer::ToBytes() {
    // Flushed first so that the copy includes anything the writer still holds.
    Flush();
    return m_stream->ToArray();
}

void ByteBuffer::Flush() {
    Stream();
    m_writer->Flush();
}

void ByteBuffer::Close() {
    // Reader and writer go first because both were built on a reference to the stream.
    m_reader.reset();
    m_writer.reset();
    m_stream.reset();
}

}  // namespace Corvane
