// Script registration of the networking classes: Corvane.Converter, Corvane.ByteBuffer
// and Corvane.NetworkManager. Wherever bytes are taken, scripts may pass a Lua string or
// a host byte array; the ...Bytes reads and ToBytes give host byte arrays, the ...Buffer
// reads Lua strings.
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/bind/Surface.h"
#include "host/network/ByteBuffer.h"
#include "host/network/Converter.h"
#include "host/network/NetworkManager.h"

namespace Corvane {

// Bytes a script handed in, seen in place for the length of one call: the Lua string's
// or the host byte array's own storage, without a copy.
struct ByteView {
    std::span<const uint8_t> bytes;
};

}  // namespace Corvane

template <>
struct binding::Stack<Corvane::ByteView> {
    static bool Check(lua_State* L, int i) {
        return lua_type(L, i) == LUA_TSTRING || ToByteArray(L, i) != nullptr;
    }
    static Corvane::ByteView Get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, i, &len);
            return {{reinterpret_cast<const uint8_t*>(s), len}};
        }
        const Bytes* b = ToByteArray(L, i);
        return {{b->data(), b->size()}};
    }
};

namespace Corvane {
namespace {

using binding::ClassBuilder;

void WriteBytes(ByteBuffer& b, ByteView v) {
    b.WriteBytes(v.bytes);
}
void WriteBytesNoLenth(ByteBuffer& b, ByteView v) {
    b.WriteBytesNoLenth(v.bytes);
}
void WriteBase64BytesNoLenth(ByteBuffer& b, ByteView v) {
    b.WriteBase64BytesNoLenth(v.bytes);
}

// Every Converter overload takes one number, and a Lua number does not say which width
// it means, so the overload is chosen by the value: a whole number that fits a signed
// 32-bit integer takes that overload, one that fits only an unsigned 32-bit integer the
// unsigned one, any other whole number the signed 64-bit one (GetBigEndian only), and
// everything else (fractions, infinities, NaN) the double overload, whose result is the
// byte-reversed IEEE 754 value. The 16-bit and float overloads are not reachable by
// value and are left to host code.
enum class Width { Int32, UInt32, Int64, Double };

Width WidthOf(double v) {
    if (!std::isfinite(v) || std::trunc(v) != v) {
        return Width::Double;
    }
    if (v >= -2147483648.0 && v <= 2147483647.0) {
        return Width::Int32;
    }
    if (v >= 0 && v <= 4294967295.0) {
        return Width::UInt32;
    }
    // Doubles at or beyond 2^63 do not fit.
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
        return Width::Int64;
    }
    return Width::Double;
}

double BigEndian(double v) {
    switch (WidthOf(v)) {
        case Width::Int32:
            return Converter::GetBigEndian(static_cast<int32_t>(v));
        case Width::UInt32:
            return Converter::GetBigEndian(static_cast<uint32_t>(v));
        case Width::Int64:
            return static_cast<double>(Converter::GetBigEndian(static_cast<int64_t>(v)));
        case Width::Double:
            break;
    }
    return Converter::GetBigEndian(v);
}

double LittleEndian(double v) {
    switch (WidthOf(v)) {
        case Width::Int32:
            return Converter::GetLittleEndian(static_cast<int32_t>(v));
        case Width::UInt32:
            return Converter::GetLittleEndian(static_cast<uint32_t>(v));
        case Width::Int64:
        case Width::Double:
            break;
    }
    return Converter::GetLittleEndian(v);
}

ByteBuffer& Given(ByteBuffer* buffer, const char* operation) {
    if (buffer == nullptr) {
        throw std::invalid_argument(std::string("Corvane.NetworkManager.") + operation +
                                    ": no buffer given");
    }
    return *buffer;
}

// NetworkManager.CallMethod(func, ...): the results of Network.func(...), or nothing.
int NetworkCallMethod(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) {
        binding::RaiseError(L, "invalid arguments to method: Corvane.NetworkManager.CallMethod");
    }
    std::string func = lua_tostring(L, 1);
    return ForwardCall(L, 2, [&](const std::vector<binding::Value>& args) {
        return NetworkManager::CallMethod(func, args);
    });
}

}  // namespace

void BindConverter(binding::Registry& reg) {
    ClassBuilder<Converter>(reg, "Converter")
        .Constructor(+[] { return std::make_shared<Converter>(); })
        .Static("GetBigEndian", &BigEndian)
        .Static("GetLittleEndian", &LittleEndian);
}

void BindByteBuffer(binding::Registry& reg) {
    ClassBuilder<ByteBuffer>(reg, "ByteBuffer")
        .Constructor(+[](std::optional<binding::Bytes> data) {
            return std::make_shared<ByteBuffer>(std::move(data));
        })
        .Method<&ByteBuffer::Close>("Close")
        .Method<&ByteBuffer::WriteByte>("WriteByte")
        .Method<&ByteBuffer::WriteInt>("WriteInt")
        .Method<&ByteBuffer::WriteUint>("WriteUint")
        .Method<&ByteBuffer::WriteShort>("WriteShort")
        .Method<&ByteBuffer::WriteLong>("WriteLong")
        .Method<&ByteBuffer::WriteFloat>("WriteFloat")
        .Method<&ByteBuffer::WriteDouble>("WriteDouble")
        .Method<&ByteBuffer::WriteString>("WriteString")
        .Method<&WriteBytes>("WriteBytes")
        .Method<&WriteBytesNoLenth>("WriteBytesNoLenth")
        .Method<&ByteBuffer::WriteBuffer>("WriteBuffer")
        .Method<&ByteBuffer::ReadByte>("ReadByte")
        .Method<&ByteBuffer::ReadInt>("ReadInt")
        .Method<&ByteBuffer::ReadUint>("ReadUint")
        .Method<&ByteBuffer::ReadShort>("ReadShort")
        .Method<&ByteBuffer::ReadLong>("ReadLong")
        .Method<&ByteBuffer::ReadFloat>("ReadFloat")
        .Method<&ByteBuffer::ReadDouble>("ReadDouble")
        .Method<&ByteBuffer::ReadString>("ReadString")
        .Method<&ByteBuffer::ReadBytes>("ReadBytes")
        .Method<&ByteBuffer::ReadBytesNoLen>("ReadBytesNoLen")
        .Method<&ByteBuffer::ReadBufferNoLen>("ReadBufferNoLen")
        .Method<&ByteBuffer::ReadBuffer>("ReadBuffer")
        .Method<&ByteBuffer::ReadBase64Buffer>("ReadBase64Buffer")
        .Method<&ByteBuffer::ReadBase64Bytes>("ReadBase64Bytes")
        .Method<&ByteBuffer::WriteBase64Buffer>("WriteBase64Buffer")
        .Method<&ByteBuffer::WriteBase64NoLenth>("WriteBase64NoLenth")
        .Method<&WriteBase64BytesNoLenth>("WriteBase64BytesNoLenth")
        .Method<&ByteBuffer::ToBytes>("ToBytes")
        .Method<&ByteBuffer::Flush>("Flush");
}

void BindNetworkManager(binding::Registry& reg) {
    ClassBuilder<NetworkManager, Manager>(reg, "NetworkManager")
        .Method<&NetworkManager::OnInit>("OnInit")
        .Method<&NetworkManager::Unload>("Unload")
        .Static("CallMethod", &NetworkCallMethod)
        .Static(
            "AddEvent",
            +[](int code, std::optional<binding::Bytes> data) {
                NetworkManager::AddEvent(code, std::move(data));
            })
        .Method<&NetworkManager::SendConnect>("SendConnect")
        .Method<&NetworkManager::Close>("Close")
        .Method(
            "SendMessage",
            +[](NetworkManager& m, ByteBuffer* buffer) {
                return m.SendMessage(Given(buffer, "SendMessage"));
            })
        .Method<&NetworkManager::UdpConnect>("UdpConnect")
        .Method(
            "SendUdpMessage",
            +[](NetworkManager& m, ByteBuffer* buffer) {
                m.SendUdpMessage(Given(buffer, "SendUdpMessage"));
            })
        .Method(
            "RawSendMessage",
            +[](NetworkManager& m, ByteBuffer* buffer) {
                m.RawSendMessage(Given(buffer, "RawSendMessage"));
            })
        .Property(
            "connected", +[](NetworkManager& m) { return m.connected(); });
}

}  // namespace Corvane
