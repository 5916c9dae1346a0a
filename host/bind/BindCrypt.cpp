// Script registration of Crypt. Scripts pass Lua strings or host byte arrays wherever
// bytes are taken and receive host byte arrays back.
#include <memory>

#include "host/bind/Surface.h"
#include "host/network/Crypt.h"

namespace Corvane {

using binding::Bytes;

namespace {

// Exposes Crypt to scripts as static functions beside a plain constructor. Byte arguments are
// received by value as Bytes, View wraps each in a ByteView without copying, and the Crypt
// function reads through that view. The view is valid only while the lambda's parameter lives, so
// it must not be stored or returned.
Crypt::ByteView View(const Bytes& b) {
    // The span carries its length, so zero bytes inside the data are kept and an empty array gives
    // an empty view.
    return Crypt::ByteView(std::span<const uint8_t>(b));
}

}  // namespace

void BindCrypt(binding::Registry& reg) {
    // DesEncode and DesDecode take the key first and the data second. Both are Bytes, so swapped
    // arguments would still match the signature.
    binding::ClassBuilder<Crypt>(reg, "Crypt")
        .Constructor(+[] { return std::make_shared<Crypt>(); })
        .Static(
            "RandomKey", +[] { return Crypt::RandomKey(); })
        .Static(
            "DhExchange", +[](Bytes key) { return Crypt::DhExchange(View(key)); })
        .Static(
            "DhSecret", +[](Bytes a, Bytes b) { return Crypt::DhSecret(View(a), View(b)); })
        .Static(
            "Hmac64", +[](Bytes a, Bytes b) { return Crypt::Hmac64(View(a), View(b)); })
        .Static(
            "SecB64Encode", +[](Bytes b) { return Crypt::SecB64Encode(View(b)); })
        .Static(
            "SecB64Decode", +[](Bytes b) { return Crypt::SecB64Decode(View(b)); })
        .Static(
            "ByteToAsciiString", +[](Bytes b) { return Crypt::ByteToAsciiString(View(b)); })
        .Static(
            "HexEncode", +[](Bytes b) { return Crypt::HexEncode(View(b)); })
        .Static(
            "DesEncode",
            +[](Bytes key, Bytes text) { return Crypt::DesEncode(View(key), View(text)); })
        .Static(
            "DesDecode",
            +[](Bytes key, Bytes text) { return Crypt::DesDecode(View(key), View(text)); })
        .Static(
            "HashKey", +[](Bytes b) { return Crypt::HashKey(View(b)); });
}

}  // namespace Corvane
