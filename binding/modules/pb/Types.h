#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding/lua/LuaApi.h"

// The compact type tables the codec works from: one per message and enum of every
// loaded file, built straight from the file's descriptor. Names point into the file's
// descriptor, which lives as long as the tables. References to other types are kept as
// written and resolved on first use, so a file may use types that are loaded later.
namespace binding::pb {

// Field types, numbered as in descriptors; 0 while a named type is not yet known to be
// a message or an enum.
enum class Kind : uint8_t {
    Unresolved = 0,
    Double = 1,
    Float = 2,
    Int64 = 3,
    UInt64 = 4,
    Int32 = 5,
    Fixed64 = 6,
    Fixed32 = 7,
    Bool = 8,
    String = 9,
    Group = 10,
    Message = 11,
    Bytes = 12,
    UInt32 = 13,
    Enum = 14,
    SFixed32 = 15,
    SFixed64 = 16,
    SInt32 = 17,
    SInt64 = 18,
};

enum WireType : uint8_t {
    kVarint = 0,
    kFixed64 = 1,
    kBytes = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
};

// The schema language's name of a field type ("int32", "message", ...).
inline const char* KindName(Kind kind) {
    static const char* const kNames[] = {
        "<unknown>", "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
        "fixed32",   "bool",     "string",   "group",  "message", "bytes", "uint32",
        "enum",      "sfixed32", "sfixed64", "sint32", "sint64",
    };
    const auto at = static_cast<size_t>(kind);
    return at < sizeof kNames / sizeof kNames[0] ? kNames[at] : kNames[0];
}

// Scalars: the kinds a packed record may hold.
inline bool IsScalar(Kind kind) {
    switch (kind) {
        case Kind::Unresolved:
        case Kind::String:
        case Kind::Bytes:
        case Kind::Group:
        case Kind::Message:
            return false;
        default:
            return true;
    }
}

inline bool IsFixed32(Kind kind) {
    return kind == Kind::Fixed32 || kind == Kind::SFixed32 || kind == Kind::Float;
}
inline bool IsFixed64(Kind kind) {
    return kind == Kind::Fixed64 || kind == Kind::SFixed64 || kind == Kind::Double;
}

// The wire type a single value of the kind is written with.
inline WireType WireOf(Kind kind) {
    switch (kind) {
        case Kind::String:
        case Kind::Bytes:
        case Kind::Message:
            return kBytes;
        case Kind::Group:
            return kStartGroup;
        default:
            return IsFixed32(kind) ? kFixed32 : IsFixed64(kind) ? kFixed64 : kVarint;
    }
}

struct MessageType;
struct EnumType;

// A field's value when the data does not carry it.
struct DefaultValue {
    bool present = false;
    int64_t integer = 0;  // integers, bools and enum numbers (uint64 as its bit pattern)
    double number = 0;
    std::string bytes;  // string and bytes fields, unescaped
};

struct Field {
    std::string_view name;
    std::string_view typeName;     // message, enum and group fields, as the descriptor has it
    std::string_view defaultText;  // the declared default, as the descriptor has it
    bool hasDefault = false;
    uint32_t number = 0;
    int oneof = -1;  // index among the message's oneofs (synthetic ones too), -1 outside
    Kind declared = Kind::Unresolved;
    bool repeated = false;
    bool required = false;
    bool packedOption = false;  // [packed = ...] was given
    bool packedValue = false;
    bool proto3Optional = false;

    // Filled when the message is prepared.
    Kind kind = Kind::Unresolved;  // the declared kind, or what the type name resolved to
    int nameSlot = 0;              // the interned field name in the message's name table
    bool packed = false;           // written packed
    bool presence = true;          // false: a proto3 scalar, not written at its zero value
    bool map = false;              // a repeated field of a map entry type
    const MessageType* message = nullptr;
    const EnumType* enumeration = nullptr;
    DefaultValue defaultValue;  // the declared default, or the proto3 zero value
};

struct MessageType {
    std::string fullName;  // without the leading "."
    std::string_view shortName;
    std::string_view package;
    bool proto3 = false;
    bool mapEntry = false;
    std::vector<Field> fields;  // in declaration order
    std::vector<std::string_view> oneofs;

    // Filled when the message is prepared.
    uint64_t generation = 0;      // schema generation the references were resolved in; 0 never
    bool named = false;           // names interned, number index built
    int names = LUA_NOREF;        // registry ref: array of interned field names, then oneof names
    std::vector<uint32_t> order;  // field indices by field number
    std::vector<uint32_t> byNumber;  // number -> field index + 1, for small numbers
    std::vector<std::pair<uint32_t, uint32_t>> sparse;  // (number, index), sorted; the rest
    int defaults = LUA_NOREF;         // registry ref: the table of defaults (pb.defaults)
    uint64_t defaultsGeneration = 0;  // the schema generation and option stamp it was
    uint64_t defaultsStamp = 0;       // built for

    const Field* FindNumber(uint32_t number) const {
        if (number < byNumber.size()) {
            const uint32_t at = byNumber[number];
            return at == 0 ? nullptr : &fields[at - 1];
        }
        size_t low = 0;
        size_t high = sparse.size();
        while (low < high) {
            const size_t mid = (low + high) / 2;
            if (sparse[mid].first < number) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low < sparse.size() && sparse[low].first == number ? &fields[sparse[low].second]
                                                                  : nullptr;
    }
    const Field* FindName(std::string_view name) const {
        for (const Field& f : fields) {
            if (f.name == name) {
                return &f;
            }
        }
        return nullptr;
    }
    int OneofSlot(int oneof) const { return static_cast<int>(fields.size()) + oneof + 1; }
};

struct EnumValue {
    std::string_view name;
    int32_t number = 0;
};

struct EnumType {
    std::string fullName;
    std::string_view shortName;
    std::vector<EnumValue> values;  // in declaration order

    // Filled when the enum is prepared.
    bool named = false;
    int names = LUA_NOREF;                      // registry ref: array of interned value names
    std::unordered_map<int32_t, int> byNumber;  // number -> value index, the last alias
    std::unordered_map<std::string_view, int> byName;  // name -> value index

    // The value a number decodes as, or null for a number without a name.
    const EnumValue* FindNumber(int32_t number) const {
        auto it = byNumber.find(number);
        return it == byNumber.end() ? nullptr : &values[static_cast<size_t>(it->second)];
    }
    const EnumValue* FindName(std::string_view name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : &values[static_cast<size_t>(it->second)];
    }
};

}  // namespace binding::pb
