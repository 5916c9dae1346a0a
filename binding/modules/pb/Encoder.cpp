/*
 * Writes a Lua table as protobuf wire data, guided by the schema. EncodeTable starts an Encoder
 * whose Message method goes through the type's fields in their stored order, looks up each name in
 * the table and passes what it finds to Value, which picks Map, Repeated or Element; submessages
 * lead back to Message. Output goes to one shared Buffer. On failure the cause is kept once, and
 * the Message calls add their field names on the way out, from which Error builds the full path.
 */
#include "binding/modules/pb/Encoder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "binding/modules/pb/Options.h"
#include "binding/modules/pb/Values.h"

namespace binding::pb {
namespace {

// Seventeen significant digits are enough to tell any two doubles apart, so 0.1 prints as
// 0.10000000000000001. The longest results, such as -1.7976931348623157e+308, stay well below 40
// characters.
std::string NumberText(double d) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

// Text written as an integer (what ParseIntegerText reads, whatever its size).
bool IntegerSyntax(std::string_view text) {
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    // There must be something after the prefix: a bare "0x" is checked as decimal and fails on the
    // x. A lone sign leaves empty text, which fails too.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        text.remove_prefix(2);
    }
    return !text.empty() && text.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                std::string_view::npos;
}

// State of one encode call, which must not outlive the schema and buffer it refers to. Methods
// return false on failure and may leave values on the stack, which Message clears.
class Encoder {
  public:
    Encoder(lua_State* L, Schema& schema, Buffer& out) : L_(L), schema_(schema), out_(out) {}

    // `table` has to be an absolute stack index, since values are pushed before it is used. The
    // stack is as it was on return, whether or not encoding succeeded.
    bool Message(MessageType& type, int table, int depth) {
        if (depth > kMaxDepth) {
            return Fail("messages nested deeper than " + std::to_string(kMaxDepth) +
                        " levels (does a table contain itself?)");
        }
        // Covers the names table, the field's value, a map key and its value, and the text copy of
        // a number. Nested messages ask for their own slots.
        if (!lua_checkstack(L_, 8)) {
            return Fail("Lua stack exhausted");
        }
        schema_.Prepare(L_, type);
        const int base = lua_gettop(L_);
        lua_rawgeti(L_, LUA_REGISTRYINDEX, type.names);
        const int names = base + 1;
        for (uint32_t i : type.order) {
            const Field& field = type.fields[i];
            lua_rawgeti(L_, names, field.nameSlot);
            // A raw read, so defaults that a decoded table reaches through its metatable are not
            // written out as if they had been set.
            lua_rawget(L_, table);
            if (lua_type(L_, -1) != LUA_TNIL && !Value(field, base + 2, depth)) {
                // Takes the index or key left by Repeated or Map and clears it, so the enclosing
                // level does not repeat it. A bad name in the second item gives "name", then
                // "items[2]", which Error joins as items[2].name.
                path_.push_back(std::string(field.name) + suffix_);
                suffix_.clear();
                lua_settop(L_, base);
                return false;
            }
            lua_settop(L_, names);
        }
        lua_settop(L_, base);
        return true;
    }

    // The path is empty when the failure happened outside any field, and the cause then stands
    // alone.
    std::string Error() const {
        std::string path;
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            if (!path.empty()) {
                path += '.';
            }
            path += *it;
        }
        return path.empty() ? error_ : "field '" + path + "': " + error_;
    }

  private:
    bool Value(const Field& field, int value, int depth) {
        if (!Resolved(field)) {
            return false;
        }
        if (field.map) {
            return Map(field, value, depth);
        }
        if (field.repeated) {
            return Repeated(field, value, depth);
        }
        return Element(field, value, depth, field.presence);
    }

    // Reached only for fields that have a value in the table, so a type that is not loaded does no
    // harm while its field is unused.
    bool Resolved(const Field& field) {
        const bool missing = field.kind == Kind::Unresolved ||
                             ((field.kind == Kind::Message || field.kind == Kind::Group) &&
                              field.message == nullptr) ||
                             (field.kind == Kind::Enum && field.enumeration == nullptr);
        return !missing || Fail("type '" + std::string(field.typeName) + "' is not loaded");
    }

    // One value with its tag. Without presence a zero value is not written.
    bool Element(const Field& field, int value, int depth, bool presence) {
        switch (field.kind) {
            case Kind::Message: {
                if (lua_type(L_, value) != LUA_TTABLE) {
                    return Expected("table", value);
                }
                // The tag combines number and wire type: field 5 as a length-delimited record is 5
                // << 3 | 2 = 42. Tag and length are written even for an empty table, so an empty
                // submessage still counts as present.
                out_.Varint(uint64_t{field.number} << 3 | kBytes);
                // The length precedes the contents but is known only after they are written, so
                // Begin marks the place and End completes the record.
                const size_t mark = out_.Begin();
                if (!Message(*const_cast<MessageType*>(field.message), value, depth + 1)) {
                    return false;
                }
                out_.End(mark);
                return true;
            }
            case Kind::Group:
                if (lua_type(L_, value) != LUA_TTABLE) {
                    return Expected("table", value);
                }
                out_.Varint(uint64_t{field.number} << 3 | kStartGroup);
                if (!Message(*const_cast<MessageType*>(field.message), value, depth + 1)) {
                    return false;
                }
                // A group has no length; this tag with the same number is what ends it.
                out_.Varint(uint64_t{field.number} << 3 | kEndGroup);
                return true;
            case Kind::String:
            case Kind::Bytes: {
                // Numbers are taken as Lua writes them as text, converted on a copy: the
                // value may be a key lua_next still needs.
                const int type = lua_type(L_, value);
                if (type == LUA_TNUMBER) {
                    lua_pushvalue(L_, value);
                    value = lua_gettop(L_);
                } else if (type != LUA_TSTRING) {
                    return Expected("string", value);
                }
                size_t size = 0;
                const char* bytes = lua_tolstring(L_, value, &size);
                if (presence || size != 0) {
                    out_.Varint(uint64_t{field.number} << 3 | kBytes);
                    out_.Bytes(bytes, size);
                }
                if (type == LUA_TNUMBER) {
                    lua_pop(L_, 1);
                }
                return true;
            }
            default: {
                uint64_t bits = 0;
                if (!Scalar(field, value, bits)) {
                    return false;
                }
                // The test is on the wire bits, not the Lua value, so -0.0 is still written
                // because its sign bit is set.
                if (!presence && bits == 0) {
                    return true;
                }
                out_.Varint(uint64_t{field.number} << 3 | WireOf(field.kind));
                Write(field.kind, bits);
                return true;
            }
        }
    }

    void Write(Kind kind, uint64_t bits) {
        if (IsFixed32(kind)) {
            out_.Fixed32(static_cast<uint32_t>(bits));
        } else if (IsFixed64(kind)) {
            out_.Fixed64(bits);
        } else {
            out_.Varint(bits);
        }
    }

    bool Repeated(const Field& field, int value, int depth) {
        if (lua_type(L_, value) != LUA_TTABLE) {
            return Expected("table", value);
        }
        // The elements are t[1], t[2], ... up to the first nil, whatever #t says of an
        // array with holes.
        if (field.packed) {
            // Written even when empty: a zero-length record.
            out_.Varint(uint64_t{field.number} << 3 | kBytes);
            const size_t mark = out_.Begin();
            for (int i = 1;; ++i) {
                lua_rawgeti(L_, value, i);
                if (lua_type(L_, -1) == LUA_TNIL) {
                    break;
                }
                uint64_t bits = 0;
                // The element's slot is taken as an absolute index. On failure it stays on the
                // stack for Message to clear.
                if (!Scalar(field, lua_gettop(L_), bits)) {
                    suffix_ = "[" + std::to_string(i) + "]";
                    return false;
                }
                Write(field.kind, bits);
                lua_pop(L_, 1);
            }
            lua_pop(L_, 1);
            out_.End(mark);
            return true;
        }
        for (int i = 1;; ++i) {
            lua_rawgeti(L_, value, i);
            if (lua_type(L_, -1) == LUA_TNIL) {
                break;
            }
            // Presence is forced, because a zero left out of the middle of a list would shift the
            // elements after it.
            if (!Element(field, lua_gettop(L_), depth, true)) {
                suffix_ = "[" + std::to_string(i) + "]";
                return false;
            }
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        return true;
    }

    bool Map(const Field& field, int value, int depth) {
        if (lua_type(L_, value) != LUA_TTABLE) {
            return Expected("table", value);
        }
        auto& entry = *const_cast<MessageType*>(field.message);
        schema_.Prepare(L_, entry);
        const Field* key = entry.FindNumber(1);
        const Field* mapped = entry.FindNumber(2);
        if (key == nullptr || mapped == nullptr) {
            return Fail("map entry type '" + entry.fullName + "' lacks its key or value");
        }
        if (!Resolved(*key) || !Resolved(*mapped)) {
            return false;
        }
        lua_pushnil(L_);
        while (lua_next(L_, value) != 0) {
            const int top = lua_gettop(L_);
            out_.Varint(uint64_t{field.number} << 3 | kBytes);
            const size_t mark = out_.Begin();
            // A map entry is a small message with the key as field 1 and the value as field 2.
            // Both are written even when zero. The entry adds no nesting level of its own; a
            // message value is one level below the map's owner, as in decoding.
            if (!Element(*key, top - 1, depth, true)) {
                // A text key "x" in an integer-keyed map named scores reads: field 'scores["x"]':
                // key: integer expected, got string 'x'.
                error_ = "key: " + error_;
                suffix_ = "[" + KeyText(top - 1) + "]";
                return false;
            }
            if (!Element(*mapped, top, depth, true)) {
                suffix_ = "[" + KeyText(top - 1) + "]";
                return false;
            }
            out_.End(mark);
            // Drops the value and keeps the key, which lua_next needs to find the following pair.
            lua_pop(L_, 1);
        }
        return true;
    }

    // The wire form of a scalar: sign-extended, zigzagged or bit-cast as its kind
    // wants, ready for a varint or a fixed-width write.
    bool Scalar(const Field& field, int value, uint64_t& bits) {
        switch (field.kind) {
            case Kind::Double:
            case Kind::Float: {
                // lua_isnumber also accepts text that Lua can read as a number, so "1.5" works for
                // floating-point fields.
                if (!lua_isnumber(L_, value)) {
                    return Expected("number", value);
                }
                const double d = lua_tonumber(L_, value);
                bits = field.kind == Kind::Double ? std::bit_cast<uint64_t>(d)
                                                  : std::bit_cast<uint32_t>(NarrowToFloat(d));
                return true;
            }
            case Kind::Bool:
                if (lua_type(L_, value) == LUA_TBOOLEAN) {
                    bits = lua_toboolean(L_, value) != 0;
                    return true;
                }
                if (lua_type(L_, value) == LUA_TNUMBER) {
                    bits = lua_tonumber(L_, value) != 0;
                    return true;
                }
                return Expected("boolean", value);
            case Kind::Enum:
                return Enum(field, value, bits);
            default:
                break;
        }
        if (!Integer(value, bits)) {
            return false;
        }
        switch (field.kind) {
            case Kind::Int32:
                // Cut to 32 bits, then sign-extended, as the wire format wants for int32:
                // 4294967295 becomes -1 and takes ten bytes as a varint.
                bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
                break;
            case Kind::UInt32:
            case Kind::Fixed32:
            case Kind::SFixed32:
                // Negative input wraps here, so -1 is sent as 4294967295. For a signed fixed field
                // the same 32 bits read back as -1.
                bits = static_cast<uint32_t>(bits);
                break;
            case Kind::SInt32:
                bits = ZigZag32(static_cast<int32_t>(bits));
                break;
            case Kind::SInt64:
                bits = ZigZag64(static_cast<int64_t>(bits));
                break;
            default:  // the 64-bit kinds take the pattern as it is
                break;
        }
        return true;
    }

    // Numbers lose their fraction and wrap to 64 bits; strings may hold integer text
    // (beyond what a double holds exactly) or any number Lua reads.
    bool Integer(int value, uint64_t& bits) {
        const int type = lua_type(L_, value);
        if (type == LUA_TSTRING) {
            size_t size = 0;
            const char* text = lua_tolstring(L_, value, &size);
            if (ParseIntegerText(std::string_view(text, size), bits)) {
                return true;
            }
            // Integer text beyond 64 bits is refused rather than rounded.
            if (IntegerSyntax(std::string_view(text, size)) || !lua_isnumber(L_, value)) {
                return Fail("integer expected, got string '" + std::string(text, size) + "'");
            }
        } else if (type != LUA_TNUMBER) {
            return Expected("integer", value);
        }
        const double d = lua_tonumber(L_, value);
        // Infinity and NaN have no integer value to wrap to.
        if (!std::isfinite(d)) {
            return Fail("integer expected, got " + NumberText(d));
        }
        bits = WrapNumber(d);
        return true;
    }

    bool Enum(const Field& field, int value, uint64_t& bits) {
        if (lua_type(L_, value) == LUA_TSTRING) {
            size_t size = 0;
            const char* text = lua_tolstring(L_, value, &size);
            const std::string_view name(text, size);
            // Names are tried before integer text. A number is not looked up in the enum, so one
            // without a name is still written.
            if (const EnumValue* found = field.enumeration->FindName(name)) {
                bits = static_cast<uint64_t>(static_cast<int64_t>(found->number));
                return true;
            }
            if (ParseIntegerText(name, bits)) {
                bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
                return true;
            }
            return Fail("unknown value '" + std::string(name) + "' of enum '" +
                        field.enumeration->fullName + "'");
        }
        if (lua_type(L_, value) != LUA_TNUMBER) {
            return Expected("enum name or number", value);
        }
        if (!Integer(value, bits)) {
            return false;
        }
        bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
        return true;
    }

    // Quotes set a text key apart from a numeric one in the path: ["1"] against [1]. The key has
    // to be in its original form here, which holds because Element converts numbers on a copy.
    std::string KeyText(int slot) const {
        switch (lua_type(L_, slot)) {
            case LUA_TSTRING: {
                size_t size = 0;
                const char* text = lua_tolstring(L_, slot, &size);
                return "\"" + std::string(text, size) + "\"";
            }
            case LUA_TNUMBER:
                return NumberText(lua_tonumber(L_, slot));
            case LUA_TBOOLEAN:
                return lua_toboolean(L_, slot) ? "true" : "false";
            default:
                return std::string("<") + lua_typename(L_, lua_type(L_, slot)) + ">";
        }
    }

    bool Expected(const char* what, int value) {
        return Fail(std::string(what) + " expected, got " + lua_typename(L_, lua_type(L_, value)));
    }

    bool Fail(std::string what) {
        error_ = std::move(what);
        return false;
    }

    lua_State* L_;
    Schema& schema_;
    Buffer& out_;
    // The cause alone, without the path.
    std::string error_;
    std::string suffix_;             // the element or key of the field being left with an error
    std::vector<std::string> path_;  // innermost first
};

}  // namespace

// `index` must be absolute. When this fails, `out` still holds whatever was written before the
// error, so its contents are not a complete message.
bool EncodeTable(lua_State* L, Schema& schema, MessageType& type, int index, Buffer& out,
                 std::string& error) {
    Encoder encoder(L, schema, out);
    if (encoder.Message(type, index, 0)) {
        return true;
    }
    error = encoder.Error();
    return false;
}

}  // namespace binding::pb
