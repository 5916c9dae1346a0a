/*
 * Converts between Lua tables and protobuf messages through descriptors and reflection, so no
 * generated message classes are needed. Encoding walks a table's own entries, looks each string
 * key up as a field name and stores the checked value, recursing for nested messages; the first
 * mismatch stops it with an error that names the path to the bad value. Decoding walks the
 * declared fields instead and builds tables, with options deciding how absent fields, 64-bit
 * integers and enums appear. The remaining functions build a table of default values, print a
 * default as text and explain why bytes failed to parse.
 */
#include "binding/modules/pb/Codec.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <utf8.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace binding::pb {
namespace {

namespace gp = google::protobuf;
using gp::FieldDescriptor;

// The largest magnitude up to which every integer is exact in a double.
constexpr int64_t kExactInDouble = int64_t{1} << 53;
// The largest int64 and uint64 values have no exact double, but 2^63 and 2^64 do, so range checks
// compare against these powers as exclusive upper limits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

bool IsProto3(const FieldDescriptor* field) {
    return field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
}

// Scalars outside oneofs that have a value to fill in when absent.
bool HasDefault(const FieldDescriptor* field) {
    // containing_oneof also reports the synthetic oneof behind a proto3 "optional" field, so an
    // absent optional scalar gets no default and stays nil in the script, which keeps "not sent"
    // distinct from zero.
    if (field->is_repeated() || field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
        field->containing_oneof() != nullptr) {
        return false;
    }
    // A proto3 scalar has an implied default of zero, false or empty; a proto2 one counts here
    // only when the schema declares a default.
    return IsProto3(field) || field->has_default_value();
}

// Parses a 64-bit integer written as text: decimal or "0x" hexadecimal, an optional
// "-", and an optional leading "#" (the form some scripts store large ids in).
bool ParseInteger(std::string_view text, bool isSigned, int64_t& s, uint64_t& u) {
    // Prefixes are stripped in a fixed order, "#", then "-", then "0x", so "#-0x10" gives -16
    // while "-#16" is refused.
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The length test demands at least one character after "0x". A bare "0x" stays in base 10,
    // where parsing stops at the "x" and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t magnitude = 0;
    // Parsing into an unsigned type makes from_chars refuse a second "-", and a magnitude above
    // 2^64 - 1 sets ec. Comparing end with the end of the text refuses trailing characters, as in
    // "12a".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    constexpr uint64_t kSignBit = uint64_t{1} << 63;
    if (!isSigned) {
        // "-0" passes as 0; any other negative text is refused rather than wrapped round to a huge
        // unsigned value.
        if (negative && magnitude != 0) {
            return false;
        }
        u = magnitude;
        return true;
    }
    if (negative) {
        if (magnitude > kSignBit) {
            return false;
        }
        // The magnitude 2^63 is valid only with a minus sign and needs its own case, because it
        // does not fit in int64_t before negation. So "-9223372036854775808" works and the same
        // digits without the sign fail below.
        s = magnitude == kSignBit ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude >= kSignBit) {
            return false;
        }
        s = static_cast<int64_t>(magnitude);
    }
    return true;
}

// Fills a message from a Lua table. Each step returns false once Fail has written the error, and
// callers pass that false straight up after popping what they pushed, so the Lua stack has its
// original height either way.
class Encoder {
  public:
    Encoder(lua_State* L, std::string& error) : L_(L), error_(error) {}

    // Copies the table at index into message; the slot must hold a table, as lua_next requires.
    // Traversal is raw, so values that a metatable's __index would supply are not encoded. Depth
    // is 0 for the outermost message and grows by one per nested message, which ends the recursion
    // for a table that contains itself.
    bool Message(int index, gp::Message& message, int depth) {
        if (depth > kMaxDepth) {
            return Fail("messages nested deeper than " + std::to_string(kMaxDepth) +
                        " levels (does a table contain itself?)");
        }
        // One level holds at most four slots before recursing: the field's key and value, plus a
        // map entry's key and value. Each nested level reserves its own.
        if (!lua_checkstack(L_, 8)) {
            return Fail("Lua stack exhausted");
        }
        // The pushes below would shift a negative index, so it becomes absolute first: -1 with
        // five values on the stack becomes 5.
        index = index < 0 ? lua_gettop(L_) + index + 1 : index;
        const gp::Descriptor* type = message.GetDescriptor();
        std::string name;
        lua_pushnil(L_);
        while (lua_next(L_, index) != 0) {
            // Testing the type first matters, because lua_tolstring turns a number key into a
            // string in place and that would break lua_next. Other key types and names that match
            // no field are skipped without an error.
            if (lua_type(L_, -2) == LUA_TSTRING) {
                size_t size = 0;
                const char* key = lua_tolstring(L_, -2, &size);
                name.assign(key, size);
                if (const FieldDescriptor* field = type->FindFieldByName(name)) {
                    // The frame stays on path_ for the whole conversion of the field, so a failure
                    // at any depth can report the full route to it.
                    path_.push_back({field});
                    const bool ok = Field(message, field, lua_gettop(L_), depth);
                    path_.pop_back();
                    if (!ok) {
                        lua_pop(L_, 2);
                        return false;
                    }
                }
            }
            lua_pop(L_, 1);
        }
        return true;
    }

  private:
    // One step of the route from the outermost table to the value being converted. Field and Map
    // update the innermost frame as they loop, and Path reads the frames to build text such as
    // items[2].pos.x.
    struct Frame {
        const FieldDescriptor* field;
        lua_Integer element = 0;  // array position, 1-based; 0 when not in an array
        int keySlot = 0;          // stack slot of the map key; 0 when not in a map
    };

    bool Field(gp::Message& message, const FieldDescriptor* field, int value, int depth) {
        const gp::Reflection* reflection = message.GetReflection();
        // A map field also reports itself as repeated, so this test has to come before the
        // repeated one.
        if (field->is_map()) {
            return Map(message, field, value, depth);
        }
        if (field->is_repeated()) {
            if (lua_type(L_, value) != LUA_TTABLE) {
                return Expected("table", value);
            }
            // The length comes from the Lua length rule and the elements are read raw. A nil
            // inside that length fails the element's type check, and entries outside 1..count are
            // not looked at.
            const size_t count = lua_objlen(L_, value);
            for (size_t i = 1; i <= count; ++i) {
                path_.back().element = static_cast<lua_Integer>(i);
                lua_rawgeti(L_, value, static_cast<int>(i));
                const bool ok = Set(message, field, lua_gettop(L_), true, depth);
                lua_pop(L_, 1);
                if (!ok) {
                    return false;
                }
            }
            path_.back().element = 0;
            return true;
        }
        // Setting one oneof member clears another, so a second one is reported instead of silently
        // replacing the first. real_containing_oneof leaves out the synthetic oneofs of proto3
        // optional fields. Table order is unspecified, so either member may be the one the error
        // names.
        if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
            if (const FieldDescriptor* other =
                    reflection->GetOneofFieldDescriptor(message, oneof)) {
                return Fail("'" + other->name() + "' of oneof '" + oneof->name() +
                            "' is set as well; set only one");
            }
        }
        return Set(message, field, value, false, depth);
    }

    bool Map(gp::Message& message, const FieldDescriptor* field, int value, int depth) {
        if (lua_type(L_, value) != LUA_TTABLE) {
            return Expected("table", value);
        }
        const gp::Reflection* reflection = message.GetReflection();
        const FieldDescriptor* keyField = field->message_type()->map_key();
        const FieldDescriptor* valueField = field->message_type()->map_value();
        lua_pushnil(L_);
        while (lua_next(L_, value) != 0) {
            const int top = lua_gettop(L_);
            // The key sits just below the value and stays there while the value is converted, so
            // the frame can refer to its slot and turn it into text only if an error occurs.
            path_.back().keySlot = top - 1;
            // Reflection treats a map as repeated entry messages with a key field and a value
            // field, so both halves go through the same checks as ordinary fields. The "key: "
            // role shows that the key was at fault, not the value.
            gp::Message* entry = reflection->AddMessage(&message, field);
            bool ok = Set(*entry, keyField, top - 1, false, depth, "key: ") &&
                      Set(*entry, valueField, top, false, depth);
            if (!ok) {
                lua_pop(L_, 2);
                return false;
            }
            lua_pop(L_, 1);
        }
        path_.back().keySlot = 0;
        return true;
    }

    // Checks the Lua value at slot value against the field's type, then stores it. With add it
    // appends to a repeated field, otherwise it sets a singular one. The slot must be absolute,
    // since nested messages push more values above it.
    bool Set(gp::Message& message, const FieldDescriptor* field, int value, bool add, int depth,
             const char* role = "") {
        const gp::Reflection* r = message.GetReflection();
        int64_t s = 0;
        uint64_t u = 0;
        switch (field->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                if (!Signed(value, -2147483648.0, 2147483647.0, false, s, role)) {
                    return false;
                }
                add ? r->AddInt32(&message, field, static_cast<int32_t>(s))
                    : r->SetInt32(&message, field, static_cast<int32_t>(s));
                return true;
            case FieldDescriptor::CPPTYPE_INT64:
                // The fourth argument allows integer text and also marks the 64-bit case, which
                // makes the upper limit exclusive. The 32-bit cases pass false, so a string is
                // refused there even if it holds digits.
                if (!Signed(value, -kTwo63, kTwo63, true, s, role)) {
                    return false;
                }
                add ? r->AddInt64(&message, field, s) : r->SetInt64(&message, field, s);
                return true;
            case FieldDescriptor::CPPTYPE_UINT32:
                if (!Unsigned(value, 4294967296.0, false, u, role)) {
                    return false;
                }
                add ? r->AddUInt32(&message, field, static_cast<uint32_t>(u))
                    : r->SetUInt32(&message, field, static_cast<uint32_t>(u));
                return true;
            case FieldDescriptor::CPPTYPE_UINT64:
                if (!Unsigned(value, kTwo64, true, u, role)) {
                    return false;
                }
                add ? r->AddUInt64(&message, field, u) : r->SetUInt64(&message, field, u);
                return true;
            case FieldDescriptor::CPPTYPE_DOUBLE:
            case FieldDescriptor::CPPTYPE_FLOAT: {
                if (lua_type(L_, value) != LUA_TNUMBER) {
                    return Expected("number", value, role);
                }
                const double d = lua_tonumber(L_, value);
                if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
                    add ? r->AddDouble(&message, field, d) : r->SetDouble(&message, field, d);
                } else {
                    // Narrowing may lose precision without an error: 0.1 stored in a float field
                    // reads back as 0.10000000149011612.
                    const float f = static_cast<float>(d);
                    add ? r->AddFloat(&message, field, f) : r->SetFloat(&message, field, f);
                }
                return true;
            }
            case FieldDescriptor::CPPTYPE_BOOL: {
                if (lua_type(L_, value) != LUA_TBOOLEAN) {
                    return Expected("boolean", value, role);
                }
                const bool b = lua_toboolean(L_, value) != 0;
                add ? r->AddBool(&message, field, b) : r->SetBool(&message, field, b);
                return true;
            }
            case FieldDescriptor::CPPTYPE_ENUM:
                return Enum(message, field, value, add);
            case FieldDescriptor::CPPTYPE_STRING: {
                if (lua_type(L_, value) != LUA_TSTRING) {
                    return Expected("string", value, role);
                }
                size_t size = 0;
                const char* text = lua_tolstring(L_, value, &size);
                // Only proto3 string fields are checked for UTF-8; bytes fields and proto2 strings
                // are stored as they come. The explicit size keeps embedded zero bytes.
                if (field->type() == FieldDescriptor::TYPE_STRING && IsProto3(field) &&
                    !utf8::is_valid(text, text + size)) {
                    return Fail(std::string(role) +
                                "valid UTF-8 expected (a proto3 string; raw data belongs in "
                                "bytes)");
                }
                std::string copy(text, size);
                add ? r->AddString(&message, field, std::move(copy))
                    : r->SetString(&message, field, std::move(copy));
                return true;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE: {
                if (lua_type(L_, value) != LUA_TTABLE) {
                    return Expected("table", value, role);
                }
                // MutableMessage marks the field as present even when the table turns out to be
                // empty, so {} encodes as a set but empty message, unlike an absent key.
                gp::Message* child =
                    add ? r->AddMessage(&message, field) : r->MutableMessage(&message, field);
                return Message(value, *child, depth + 1);
            }
        }
        return Fail("unsupported field type");
    }

    // Accepts a value name or an integral number, the two forms PushEnum produces. A string is
    // looked up purely as a name, so "1" is not read as the number 1. No role is needed, since a
    // map key cannot be an enum.
    bool Enum(gp::Message& message, const FieldDescriptor* field, int value, bool add) {
        const gp::Reflection* r = message.GetReflection();
        int number = 0;
        if (lua_type(L_, value) == LUA_TSTRING) {
            const char* name = lua_tostring(L_, value);
            const gp::EnumValueDescriptor* found = field->enum_type()->FindValueByName(name);
            if (found == nullptr) {
                return Fail("unknown value '" + std::string(name) + "' of enum '" +
                            field->enum_type()->full_name() + "'");
            }
            number = found->number();
        } else if (lua_type(L_, value) == LUA_TNUMBER) {
            int64_t s = 0;
            if (!Signed(value, -2147483648.0, 2147483647.0, false, s, "")) {
                return false;
            }
            number = static_cast<int>(s);
        } else {
            return Expected("enum name or number", value);
        }
        add ? r->AddEnumValue(&message, field, number) : r->SetEnumValue(&message, field, number);
        return true;
    }

    // Integers arrive as Lua numbers; 64-bit ones also as text, since a double cannot
    // hold every 64-bit value.
    bool Signed(int value, double low, double high, bool text, int64_t& out, const char* role) {
        if (text && lua_type(L_, value) == LUA_TSTRING) {
            uint64_t unused = 0;
            if (!ParseInteger(lua_tostring(L_, value), true, out, unused)) {
                return Fail(std::string(role) + "integer expected, got string '" +
                            lua_tostring(L_, value) + "'");
            }
            return true;
        }
        if (lua_type(L_, value) != LUA_TNUMBER) {
            return Expected(text ? "integer or integer string" : "integer", value, role);
        }
        const double d = lua_tonumber(L_, value);
        // Rejects fractions and also NaN, which is unequal to everything. Infinities pass this
        // test, because floor leaves them unchanged, and are caught by the range check.
        if (d != std::floor(d)) {
            return Fail(std::string(role) + "integer expected, got " + NumberText(d));
        }
        // `high` is exclusive for 64 bits (2^63 is not representable) and inclusive
        // for 32 bits.
        if (d < low || d > high || (text && d >= high)) {
            return Fail(std::string(role) + NumberText(d) + " is out of range for " +
                        (text ? "a 64-bit" : "a 32-bit") + " signed integer");
        }
        // The range check must come first, because converting an out-of-range double to an integer
        // is undefined. The largest double accepted for 64 bits is 9223372036854774784, 1024 below
        // 2^63; larger values have to arrive as text.
        out = static_cast<int64_t>(d);
        return true;
    }

    // Works like Signed, but limit is exclusive for both widths: 4294967295 fits a 32-bit field
    // and 4294967296 does not.
    bool Unsigned(int value, double limit, bool text, uint64_t& out, const char* role) {
        if (text && lua_type(L_, value) == LUA_TSTRING) {
            int64_t unused = 0;
            if (!ParseInteger(lua_tostring(L_, value), false, unused, out)) {
                return Fail(std::string(role) + "unsigned integer expected, got string '" +
                            lua_tostring(L_, value) + "'");
            }
            return true;
        }
        if (lua_type(L_, value) != LUA_TNUMBER) {
            return Expected(text ? "unsigned integer or integer string" : "unsigned integer", value,
                            role);
        }
        const double d = lua_tonumber(L_, value);
        if (d != std::floor(d)) {
            return Fail(std::string(role) + "integer expected, got " + NumberText(d));
        }
        if (d < 0 || d >= limit) {
            return Fail(std::string(role) + NumberText(d) + " is out of range for " +
                        (text ? "a 64-bit" : "a 32-bit") + " unsigned integer");
        }
        out = static_cast<uint64_t>(d);
        return true;
    }

    // Seventeen significant digits identify a double exactly, and %g drops trailing zeros: 3.5
    // prints as 3.5, while 2^64 prints as 1.8446744073709552e+19.
    static std::string NumberText(double d) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
        return buffer;
    }

    bool Expected(const char* what, int value, const char* role = "") {
        return Fail(std::string(role) + what + " expected, got " +
                    lua_typename(L_, lua_type(L_, value)));
    }

    // Must run while the offending values are still on the Lua stack, because Path reads map keys
    // from their slots. Callers therefore pop only after the failing call has returned.
    bool Fail(const std::string& what) {
        error_ = "field '" + Path() + "': " + what;
        return false;
    }

    std::string Path() const {
        std::string path;
        for (const Frame& frame : path_) {
            if (!path.empty()) {
                path += '.';
            }
            path += frame.field->name();
            if (frame.element != 0) {
                path += "[" + std::to_string(frame.element) + "]";
            } else if (frame.keySlot != 0) {
                path += "[" + KeyText(frame.keySlot) + "]";
            }
        }
        return path;
    }

    // Strings are quoted so that the key "5" can be told from the number 5. Types that cannot be
    // map keys, such as tables, appear by type name, as in <table>.
    std::string KeyText(int slot) const {
        switch (lua_type(L_, slot)) {
            case LUA_TSTRING:
                return "\"" + std::string(lua_tostring(L_, slot)) + "\"";
            case LUA_TNUMBER:
                return NumberText(lua_tonumber(L_, slot));
            case LUA_TBOOLEAN:
                return lua_toboolean(L_, slot) ? "true" : "false";
            default:
                return std::string("<") + lua_typename(L_, lua_type(L_, slot)) + ">";
        }
    }

    lua_State* L_;
    std::string& error_;
    std::vector<Frame> path_;
};

// Builds Lua tables from a message. Message and Value call each other for nested messages, and
// each successful Value leaves exactly one value on the stack for the caller's rawset. It keeps a
// reference to the options, which must outlive it.
class Decoder {
  public:
    Decoder(lua_State* L, const Options& options, MetatableSource* metatables)
        : L_(L), options_(options), metatables_(metatables) {}

    // Pushes the table, or fills the table at `into`.
    bool Message(const gp::Message& message, int into) {
        // A level needs up to five slots before it recurses: its table, a field name, the array or
        // map table, and a map entry's key and value.
        if (!lua_checkstack(L_, 8)) {
            return false;
        }
        const gp::Descriptor* type = message.GetDescriptor();
        const gp::Reflection* r = message.GetReflection();
        // An into of 0 asks for a new table. Any other value must be an absolute index, because
        // keys and values are pushed before each rawset. A table passed in is not cleared, so
        // entries for fields that are skipped below keep their old values.
        int table = into;
        if (table == 0) {
            lua_createtable(L_, 0, type->field_count());
            table = lua_gettop(L_);
        }
        // Auto decides by the file that declares this message type, so a proto2 message nested in
        // a proto3 one follows its own syntax.
        const bool defaults = options_.defaults == Options::Defaults::Use ||
                              (options_.defaults == Options::Defaults::Auto &&
                               type->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3);
        // The loop covers declared fields only, so unknown fields and extensions in the message do
        // not reach the script.
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            if (field->is_repeated()) {
                const int count = r->FieldSize(message, field);
                // An empty list or map is left out unless defaultArray asks for an empty table in
                // its place.
                if (count == 0 && !options_.defaultArray) {
                    continue;
                }
                PushName(field);
                if (field->is_map()) {
                    if (!Map(message, field, count)) {
                        return false;
                    }
                } else {
                    lua_createtable(L_, count, 0);
                    for (int j = 0; j < count; ++j) {
                        if (!Value(message, field, j)) {
                            return false;
                        }
                        lua_rawseti(L_, -2, j + 1);
                    }
                }
                lua_rawset(L_, table);
            } else if (r->HasField(message, field) || (defaults && HasDefault(field))) {
                // Value also serves absent fields, because reflection getters return the default
                // when a field is unset. HasField is false for a plain proto3 scalar equal to
                // zero, so without defaults such a field is missing from the table.
                PushName(field);
                if (!Value(message, field, -1)) {
                    return false;
                }
                lua_rawset(L_, table);
            }
        }
        // A set oneof also names its member, so scripts can tell which one arrived.
        for (int i = 0; i < type->real_oneof_decl_count(); ++i) {
            // Real oneofs are declared before synthetic ones, so indexes below the real count are
            // enough. The extra entry does no harm when the table is encoded again: a oneof's name
            // is not a field name, and the encoder skips it.
            const gp::OneofDescriptor* oneof = type->oneof_decl(i);
            if (const FieldDescriptor* set = r->GetOneofFieldDescriptor(message, oneof)) {
                lua_pushlstring(L_, oneof->name().data(), oneof->name().size());
                PushName(set);
                lua_rawset(L_, table);
            }
        }
        // Push has to leave one value on top, which lua_setmetatable then takes off. Nested
        // messages get theirs too, since they are built by this same method.
        if (options_.defaults == Options::Defaults::Metatable && metatables_ != nullptr) {
            metatables_->Push(L_, type);
            lua_setmetatable(L_, table);
        }
        return true;
    }

  private:
    void PushName(const FieldDescriptor* field) {
        lua_pushlstring(L_, field->name().data(), field->name().size());
    }

    bool Map(const gp::Message& message, const FieldDescriptor* field, int count) {
        const gp::Reflection* r = message.GetReflection();
        const FieldDescriptor* keyField = field->message_type()->map_key();
        const FieldDescriptor* valueField = field->message_type()->map_value();
        lua_createtable(L_, 0, count);
        for (int j = 0; j < count; ++j) {
            const gp::Message& entry = r->GetRepeatedMessage(message, field, j);
            // The key is pushed before the value, as lua_rawset expects. 64-bit keys follow
            // PushInt64 and PushUInt64, so one map may mix number and string keys unless
            // int64AsString is set.
            if (!Value(entry, keyField, -1) || !Value(entry, valueField, -1)) {
                return false;
            }
            lua_rawset(L_, -3);
        }
        return true;
    }

    // Pushes one value: the singular field when `j` is -1, else element `j`.
    bool Value(const gp::Message& m, const FieldDescriptor* f, int j) {
        const gp::Reflection* r = m.GetReflection();
        const bool one = j < 0;
        switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                lua_pushnumber(L_, one ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, j));
                return true;
            case FieldDescriptor::CPPTYPE_UINT32:
                lua_pushnumber(L_, one ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, j));
                return true;
            case FieldDescriptor::CPPTYPE_INT64:
                PushInt64(L_, one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, j), options_);
                return true;
            case FieldDescriptor::CPPTYPE_UINT64:
                PushUInt64(L_, one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, j), options_);
                return true;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                lua_pushnumber(L_, one ? r->GetDouble(m, f) : r->GetRepeatedDouble(m, f, j));
                return true;
            case FieldDescriptor::CPPTYPE_FLOAT:
                lua_pushnumber(L_, one ? r->GetFloat(m, f) : r->GetRepeatedFloat(m, f, j));
                return true;
            case FieldDescriptor::CPPTYPE_BOOL:
                lua_pushboolean(L_, one ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, j));
                return true;
            case FieldDescriptor::CPPTYPE_ENUM:
                PushEnum(L_, f->enum_type(),
                         one ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, j), options_);
                return true;
            case FieldDescriptor::CPPTYPE_STRING: {
                // Reflection returns either its own string or scratch_ filled for the occasion.
                // lua_pushlstring copies the bytes at once, so scratch_ can be reused for the next
                // field.
                const std::string& s = one ? r->GetStringReference(m, f, &scratch_)
                                           : r->GetRepeatedStringReference(m, f, j, &scratch_);
                lua_pushlstring(L_, s.data(), s.size());
                return true;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE:
                return Message(one ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, j), 0);
        }
        return false;
    }

  public:
    // Values a double holds exactly are pushed as numbers and others as decimal text, which the
    // encoder accepts back. 9007199254740992 stays a number, while 9007199254740993 becomes a
    // string.
    static void PushInt64(lua_State* L, int64_t v, const Options& options) {
        if (!options.int64AsString && v >= -kExactInDouble && v <= kExactInDouble) {
            lua_pushnumber(L, static_cast<lua_Number>(v));
        } else {
            char buffer[24];
            // to_chars writes no terminating zero, hence the push with an explicit length. The
            // longest result, -9223372036854775808, takes 20 characters.
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
            lua_pushlstring(L, buffer, static_cast<size_t>(end - buffer));
        }
    }

    static void PushUInt64(lua_State* L, uint64_t v, const Options& options) {
        if (!options.int64AsString && v <= static_cast<uint64_t>(kExactInDouble)) {
            lua_pushnumber(L, static_cast<lua_Number>(v));
        } else {
            char buffer[24];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
            lua_pushlstring(L, buffer, static_cast<size_t>(end - buffer));
        }
    }

    // A number with no name in the enum is pushed as a number even when names were asked for, so
    // values added by a newer schema still reach the script.
    static void PushEnum(lua_State* L, const gp::EnumDescriptor* type, int number,
                         const Options& options) {
        if (options.enumAsName) {
            if (const gp::EnumValueDescriptor* value = type->FindValueByNumber(number)) {
                lua_pushlstring(L, value->name().data(), value->name().size());
                return;
            }
        }
        lua_pushnumber(L, number);
    }

  private:
    lua_State* L_;
    const Options& options_;
    MetatableSource* metatables_;
    std::string scratch_;
};

}  // namespace

// On failure the message keeps whatever was stored before the bad value, so callers should discard
// it. The error text is written only on failure.
bool EncodeTable(lua_State* L, int index, gp::Message& message, std::string& error) {
    Encoder encoder(L, error);
    return encoder.Message(index, message, 0);
}

// On success there is one new table on the stack, or none when into names an existing one. On
// failure partly built tables may remain above the original top, so the caller has to restore it.
bool DecodeMessage(lua_State* L, const gp::Message& message, const Options& options,
                   MetatableSource* metatables, int into, std::string& error) {
    Decoder decoder(L, options, metatables);
    if (!decoder.Message(message, into)) {
        error = "Lua stack exhausted while decoding '" + message.GetDescriptor()->full_name() + "'";
        return false;
    }
    return true;
}

// Pushes a table of the defaults for fields that HasDefault accepts, the same set the decoder
// fills in. Repeated, message and oneof fields are left out. Integers and enums go through the
// decoder's push functions, so a default looks the same as a decoded value under the same options.
void PushDefaults(lua_State* L, const gp::Descriptor* type, const Options& options) {
    lua_createtable(L, 0, type->field_count());
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* f = type->field(i);
        if (!HasDefault(f)) {
            continue;
        }
        lua_pushlstring(L, f->name().data(), f->name().size());
        switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                lua_pushnumber(L, f->default_value_int32());
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                lua_pushnumber(L, f->default_value_uint32());
                break;
            case FieldDescriptor::CPPTYPE_INT64:
                Decoder::PushInt64(L, f->default_value_int64(), options);
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                Decoder::PushUInt64(L, f->default_value_uint64(), options);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                lua_pushnumber(L, f->default_value_double());
                break;
            case FieldDescriptor::CPPTYPE_FLOAT:
                lua_pushnumber(L, f->default_value_float());
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                lua_pushboolean(L, f->default_value_bool());
                break;
            case FieldDescriptor::CPPTYPE_ENUM:
                Decoder::PushEnum(L, f->enum_type(), f->default_value_enum()->number(), options);
                break;
            case FieldDescriptor::CPPTYPE_STRING:
                lua_pushlstring(L, f->default_value_string().data(),
                                f->default_value_string().size());
                break;
            // HasDefault has already turned message fields away, so this case just completes the
            // switch.
            case FieldDescriptor::CPPTYPE_MESSAGE:
                lua_pushnil(L);
                break;
        }
        lua_rawset(L, -3);
    }
}

// Finds a description for bytes that have already failed to parse, by skipping through the
// outermost fields until one cannot be read. It does not test whether the data is valid.
std::string DescribeMalformed(const std::string& type, const uint8_t* data, int size) {
    gp::io::CodedInputStream in(data, size);
    for (;;) {
        // The position is taken before the tag is read, so the error points at the start of the
        // broken field, counted from 1. For the bytes 08 80 the tag is read but its varint is cut
        // short, giving byte 1 of 2.
        const int at = in.CurrentPosition();
        if (at == size) {
            break;
        }
        const uint32_t tag = in.ReadTag();
        // ReadTag returns 0 both for an unreadable tag and for a literal zero. Since the normal
        // end was handled above, 0 here means bad data.
        if (tag == 0 || !gp::internal::WireFormatLite::SkipField(&in, tag)) {
            return "malformed or truncated data for '" + type + "' at byte " +
                   std::to_string(at + 1) + " of " + std::to_string(size);
        }
    }
    // Reaching this point means the outer structure is intact. Length-delimited fields were
    // skipped without looking inside, so the fault must lie in their contents, and no position can
    // be given.
    return "invalid data for '" + type +
           "': a nested message is malformed or nested more than 100 deep, or a proto3 string "
           "is not valid UTF-8";
}

// A field with no declared default yields its type's zero value, such as 0 or false. Empty text is
// returned both for an empty string default and for a message field, so the result alone does not
// tell them apart.
std::string DefaultText(const FieldDescriptor* field) {
    char buffer[40];
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            return std::to_string(field->default_value_int32());
        case FieldDescriptor::CPPTYPE_UINT32:
            return std::to_string(field->default_value_uint32());
        case FieldDescriptor::CPPTYPE_INT64:
            return std::to_string(field->default_value_int64());
        case FieldDescriptor::CPPTYPE_UINT64:
            return std::to_string(field->default_value_uint64());
        case FieldDescriptor::CPPTYPE_DOUBLE:
            // 17 digits for a double and 9 for a float are enough to read the same value back; a
            // float default of 0.1 prints as 0.100000001.
            std::snprintf(buffer, sizeof buffer, "%.17g", field->default_value_double());
            return buffer;
        case FieldDescriptor::CPPTYPE_FLOAT:
            std::snprintf(buffer, sizeof buffer, "%.9g", field->default_value_float());
            return buffer;
        case FieldDescriptor::CPPTYPE_BOOL:
            return field->default_value_bool() ? "true" : "false";
        case FieldDescriptor::CPPTYPE_ENUM:
            return field->default_value_enum()->name();
        case FieldDescriptor::CPPTYPE_STRING:
            return field->default_value_string();
        case FieldDescriptor::CPPTYPE_MESSAGE:
            break;
    }
    return {};
}

}  // namespace binding::pb
