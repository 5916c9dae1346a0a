// The "pb" module's functions. Each one checks its arguments, calls into the schema
// pool or the codec inside a guard, and raises any failure only after the guard's C++
// objects are gone.
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "binding/modules/pb/Decoder.h"
#include "binding/modules/pb/Encoder.h"
#include "binding/modules/pb/Pb.h"
#include "binding/modules/pb/Schema.h"
#include "engine/log/Log.h"

namespace binding::pb {
namespace {

namespace gp = google::protobuf;

// Registry slot that holds the state userdata. luaL_newmetatable keeps its metatable in the same
// registry under kStateMeta, so the two strings must stay different; with equal ones, storing the
// userdata would overwrite the metatable.
constexpr const char* kStateKey = "binding.pb.state";
constexpr const char* kStateMeta = "binding.pb.State";
// An encode output buffer is trimmed against this limit of 1 MiB (1 << 20 = 1,048,576 bytes) after
// each successful call.
constexpr size_t kKeptBuffer = size_t{1} << 20;

// Everything one Lua state's "pb" owns. Lives in a userdata in the registry; its __gc
// frees it when the state closes.
struct State {
    Schema schema;
    // Read by decode and defaults; EncodeTable is not given it, so encoding does not depend on
    // these settings.
    Options options;
    Buffer buffer;  // encode output, kept between calls while small
};

// Works only in a C closure whose first upvalue is the state userdata, which luaopen_pb and the
// two iterator factories arrange. The userdata block holds just a State*, hence the double
// dereference.
State& Get(lua_State* L) {
    return **static_cast<State**>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Clearing the slot makes a second run harmless, since deleting a null pointer does nothing. The
// slot is also null if collection comes before luaopen_pb has filled it.
int CollectState(lua_State* L) {
    auto** slot = static_cast<State**>(luaL_checkudata(L, 1, kStateMeta));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// Marks a codec call, during which replaced types stay alive.
class InCall {
  public:
    InCall(lua_State* L, Schema& schema) : L_(L), schema_(schema) { schema_.EnterCall(); }
    // Runs as the body returns, after the results were pushed. Lua takes results from the top of
    // the stack, so LeaveCall has to leave the stack as it found it.
    ~InCall() { schema_.LeaveCall(L_); }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

  private:
    lua_State* L_;
    Schema& schema_;
};

// Runs `body`, which pushes its results and returns their count, or returns -1 with
// `error` set. The error is raised after the guard's scope has closed.
template <class Body>
int Guarded(lua_State* L, Body&& body) {
    int results = -1;
    {
        std::string error;
        try {
            // Locals of the body, such as an InCall, are already destroyed when control comes back
            // here, whether it returned or threw.
            results = body(error);
        } catch (const std::exception& e) {
            error = e.what();
            results = -1;
        }
        if (results < 0) {
            // Lua copies the bytes, so the message outlives the std::string that is destroyed at
            // the end of this scope. Values a failed body left on the stack do no harm, as
            // lua_error takes only the top one.
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (results < 0) {
        return lua_error(L);
    }
    return results;
}

void PushString(lua_State* L, std::string_view s) {
    lua_pushlstring(L, s.data(), s.size());
}

// Pushes one string, the full name with a leading dot: "pkg.Item" becomes ".pkg.Item". The
// iterators and field listings all report types in this form.
void PushTypeName(lua_State* L, std::string_view fullName) {
    lua_pushliteral(L, ".");
    PushString(L, fullName);
    lua_concat(L, 2);
}

// Load failures are returned, not raised: the script gets true and a position, or false, a
// position and the error text. The return value is the number of results pushed.
int PushLoadResult(lua_State* L, const Schema::LoadResult& result) {
    lua_pushboolean(L, result.ok);
    lua_pushnumber(L, static_cast<lua_Number>(result.position));
    if (result.ok) {
        return 2;
    }
    PushString(L, result.error);
    return 3;
}

// The string stays at stack index 1 for the whole call, which keeps `data` valid inside the guard
// without a copy. The explicit size lets the binary input contain zero bytes.
int Load(lua_State* L) {
    State& S = Get(L);
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    return Guarded(L, [&](std::string&) {
        return PushLoadResult(L, S.schema.LoadSet(L, std::string_view(data, size)));
    });
}

// Appends to `data`, so the caller passes an empty string. An empty file succeeds with no bytes;
// after a read error `data` may hold the part read so far.
bool ReadWholeFile(const char* path, std::string& data) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    char chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        data.append(chunk, got);
    }
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one.
    return std::ferror(file.get()) == 0;
}

int LoadFile(lua_State* L) {
    State& S = Get(L);
    const char* path = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        std::string data;
        if (!ReadWholeFile(path, data)) {
            // An unreadable file is reported in the same three-value shape as a failed load, with
            // position 0, so scripts handle both alike.
            return PushLoadResult(L, {false, 0, std::string("cannot read '") + path + "'"});
        }
        return PushLoadResult(L, S.schema.LoadSet(L, data));
    });
}

int LoadProto(lua_State* L) {
    State& S = Get(L);
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, "");
    return Guarded(L, [&](std::string&) {
        std::string used;
        // An empty return from LoadText means success. The second result then is what LoadText
        // stored in `used`; otherwise it is the error text.
        std::string error = S.schema.LoadText(L, std::string_view(text, size), name, &used);
        lua_pushboolean(L, error.empty());
        PushString(L, error.empty() ? used : error);
        return 2;
    });
}

// Raises an error for an unknown type or a table that does not fit it, unlike the load functions,
// which return their failures.
int Encode(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    return Guarded(L, [&](std::string& error) {
        MessageType* message = S.schema.FindMessage(type);
        if (message == nullptr) {
            error = std::string("pb.encode: unknown message type '") + type + "'";
            return -1;
        }
        InCall call(L, S.schema);
        // EncodeTable appends, and a failed call returns with its partial bytes still in the
        // shared buffer, so each call has to start by emptying it.
        S.buffer.Clear();
        // The table is argument 2, which is already the absolute index EncodeTable asks for; a
        // relative one would shift as the walk pushes values.
        if (!EncodeTable(L, S.schema, *message, 2, S.buffer, error)) {
            error = "pb.encode '" + message->fullName + "': " + error;
            return -1;
        }
        lua_pushlstring(L, S.buffer.data(), S.buffer.size());
        // Must follow the push: Lua has its own copy by then, so the storage can be given up. This
        // keeps one huge message from holding its memory for the life of the Lua state.
        S.buffer.Trim(kKeptBuffer);
        return 1;
    });
}

// With a table as argument 3 the message is decoded into it and that same table is returned;
// otherwise the result is the value the decoder leaves on the stack. A nil or absent payload keeps
// size 0 and is decoded as zero bytes.
int Decode(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = "";
    if (!lua_isnoneornil(L, 2)) {
        data = luaL_checklstring(L, 2, &size);
    }
    // 0 is never a valid stack index, so it can stand for "no target table".
    int into = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        into = 3;
    }
    return Guarded(L, [&](std::string& error) {
        MessageType* message = S.schema.FindMessage(type);
        if (message == nullptr) {
            error = std::string("pb.decode: unknown message type '") + type + "'";
            return -1;
        }
        InCall call(L, S.schema);
        if (!DecodeMessage(L, S.schema, S.options, *message, reinterpret_cast<const uint8_t*>(data),
                           size, into, error)) {
            error = "pb.decode: " + error;
            return -1;
        }
        if (into != 0) {
            lua_pushvalue(L, into);
        }
        return 1;
    });
}

// At least one pointer must be non-null: `enumeration` is dereferenced unchecked when `message` is
// null. Pushes the three values that pb.type and pb.types share.
int PushTypeEntry(lua_State* L, const MessageType* message, const EnumType* enumeration) {
    if (message != nullptr) {
        PushTypeName(L, message->fullName);
        PushString(L, message->shortName);
        lua_pushstring(L, message->mapEntry ? "map" : "message");
    } else {
        PushTypeName(L, enumeration->fullName);
        PushString(L, enumeration->shortName);
        lua_pushliteral(L, "enum");
    }
    return 3;
}

int Type(lua_State* L) {
    State& S = Get(L);
    const char* name = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        const MessageType* message = S.schema.FindMessage(name);
        // Enums are searched only when no message matches, so a message wins if both lookups would
        // succeed.
        const EnumType* enumeration = message == nullptr ? S.schema.FindEnum(name) : nullptr;
        if (message == nullptr && enumeration == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        return PushTypeEntry(L, message, enumeration);
    });
}

// The iterator of pb.types: the type after the one named by the control value.
int NextType(lua_State* L) {
    State& S = Get(L);
    const char* previous = lua_isnoneornil(L, 2) ? nullptr : lua_tostring(L, 2);
    return Guarded(L, [&](std::string&) {
        const auto& types = S.schema.Types();
        // The first call has a nil control value and starts at 0. After that, an IndexOf of 4
        // gives 5, the next entry.
        const int at = previous == nullptr ? 0 : S.schema.IndexOf(previous) + 1;
        // If IndexOf gives -1 for a name it cannot find, `at` becomes 0. Without this test the
        // loop would start over from the first type instead of ending.
        if (at <= 0 && previous != nullptr) {
            return 0;
        }
        if (static_cast<size_t>(at) >= types.size()) {
            return 0;
        }
        return PushTypeEntry(L, types[static_cast<size_t>(at)].message,
                             types[static_cast<size_t>(at)].enumeration);
    });
}

// for full_name, short_name, kind in pb.types() do ... end
int Types(lua_State* L) {
    // Get reads the upvalue of the function that is running, so the iterator closure needs its own
    // copy of the state userdata.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, NextType, 1);
    lua_pushnil(L);
    lua_pushnil(L);
    return 3;
}

// name, number, type, default, label, and for oneof members (synthetic ones of proto3
// optional fields too) the oneof's name and 0-based index.
int PushField(lua_State* L, const MessageType& type, const Field& field) {
    PushString(L, field.name);
    lua_pushinteger(L, field.number);
    // The most specific name wins: a linked message, then a linked enum, then the stored type
    // name, and only then the name of the scalar kind.
    if (field.message != nullptr) {
        PushTypeName(L, field.message->fullName);
    } else if (field.enumeration != nullptr) {
        PushTypeName(L, field.enumeration->fullName);
    } else if (!field.typeName.empty()) {
        PushString(L, field.typeName);
    } else {
        lua_pushstring(L, KindName(field.kind));
    }
    if (field.hasDefault) {
        // The default is reported as its text even for numeric fields; nil means the field has
        // none.
        PushString(L, field.defaultText);
    } else {
        lua_pushnil(L);
    }
    if (field.repeated) {
        lua_pushstring(L, field.packed ? "packed" : "repeated");
    } else {
        lua_pushstring(L, field.required ? "required" : "optional");
    }
    if (field.oneof >= 0) {
        PushString(L, type.oneofs[static_cast<size_t>(field.oneof)]);
        lua_pushinteger(L, field.oneof);
        return 7;
    }
    return 5;
}

// An enum's values are reported as fields without a type.
int PushEnumValue(lua_State* L, const EnumValue& value) {
    PushString(L, value.name);
    lua_pushinteger(L, value.number);
    lua_pushliteral(L, "<unknown>");
    lua_pushnil(L);
    lua_pushliteral(L, "optional");
    return 5;
}

// Accepts only whole numbers in int range: 2.5 fails the floor test, NaN fails it too because it
// is unequal to itself, and infinity fails the range test. The checks come before the cast because
// converting an out-of-range double to int is undefined.
bool ToInt(lua_State* L, int index, int& out) {
    const lua_Number n = lua_tonumber(L, index);
    if (n != std::floor(n) || n < INT_MIN || n > INT_MAX) {
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

int Field(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    // Tests the actual Lua type, so the string "5" is looked up as a name and only the number 5 as
    // a number.
    const bool byNumber = lua_type(L, 2) == LUA_TNUMBER;
    const char* name = byNumber ? nullptr : luaL_checkstring(L, 2);
    int number = 0;
    const bool validNumber = byNumber && ToInt(L, 2, number);
    return Guarded(L, [&](std::string&) {
        if (MessageType* message = S.schema.FindMessage(type)) {
            // Prepare comes before the lookup here and in the other functions that read a type's
            // fields or values; keep that order when adding one.
            S.schema.Prepare(L, *message);
            // The qualifier is needed because plain Field means the enclosing function here, which
            // hides the struct of the same name.
            const pb::Field* field =
                byNumber
                    ? (validNumber ? message->FindNumber(static_cast<uint32_t>(number)) : nullptr)
                    : message->FindName(name);
            if (field != nullptr) {
                return PushField(L, *message, *field);
            }
        } else if (EnumType* enumeration = S.schema.FindEnum(type)) {
            S.schema.Prepare(L, *enumeration);
            const EnumValue* value = byNumber
                                         ? (validNumber ? enumeration->FindNumber(number) : nullptr)
                                         : enumeration->FindName(name);
            if (value != nullptr) {
                return PushEnumValue(L, *value);
            }
        }
        lua_pushnil(L);
        return 1;
    });
}

// The iterator of pb.fields: the field (or enum value) after the one named by the
// control value, in declaration order.
int NextField(lua_State* L) {
    // Keeps no position between steps: each call looks up the type and the previous name again. If
    // either can no longer be found, it returns nothing, which ends the for loop.
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    const char* previous = lua_isnoneornil(L, 2) ? nullptr : lua_tostring(L, 2);
    return Guarded(L, [&](std::string&) {
        if (MessageType* message = S.schema.FindMessage(type)) {
            S.schema.Prepare(L, *message);
            size_t at = 0;
            if (previous != nullptr) {
                const pb::Field* field = message->FindName(previous);
                if (field == nullptr) {
                    return 0;
                }
                // The pointer difference is valid only while FindName returns a pointer into the
                // `fields` vector itself. A field at index 2 gives 3, the next to report. The enum
                // branch relies on the same for `values`.
                at = static_cast<size_t>(field - message->fields.data()) + 1;
            }
            return at < message->fields.size() ? PushField(L, *message, message->fields[at]) : 0;
        }
        if (EnumType* enumeration = S.schema.FindEnum(type)) {
            S.schema.Prepare(L, *enumeration);
            size_t at = 0;
            if (previous != nullptr) {
                const EnumValue* value = enumeration->FindName(previous);
                if (value == nullptr) {
                    return 0;
                }
                at = static_cast<size_t>(value - enumeration->values.data()) + 1;
            }
            return at < enumeration->values.size() ? PushEnumValue(L, enumeration->values[at]) : 0;
        }
        return 0;
    });
}

// for name, number, type, default, label in pb.fields(type) do ... end
int Fields(lua_State* L) {
    // Only the argument's type is checked here. An unknown type name raises no error; the loop
    // simply runs zero times.
    luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, NextField, 1);
    // The type name is the loop's invariant state, so Lua passes it to NextField as argument 1 at
    // each step, with the last field name as argument 2.
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Translates in both directions: a number gives the value's name, a name gives its number. An
// unknown enum, name or number, or a number that is not a whole int, gives nil.
int Enum(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    const bool byNumber = lua_type(L, 2) == LUA_TNUMBER;
    const char* name = byNumber ? nullptr : luaL_checkstring(L, 2);
    int number = 0;
    const bool validNumber = byNumber && ToInt(L, 2, number);
    return Guarded(L, [&](std::string&) {
        EnumType* enumeration = S.schema.FindEnum(type);
        const EnumValue* value = nullptr;
        if (enumeration != nullptr) {
            S.schema.Prepare(L, *enumeration);
            value = byNumber ? (validNumber ? enumeration->FindNumber(number) : nullptr)
                             : enumeration->FindName(name);
        }
        if (value == nullptr) {
            lua_pushnil(L);
        } else if (byNumber) {
            PushString(L, value->name);
        } else {
            lua_pushinteger(L, value->number);
        }
        return 1;
    });
}

// An unknown type raises an error here, while pb.type and pb.field answer nil. The result depends
// on the current options, which are passed along.
int Defaults(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string& error) {
        MessageType* message = S.schema.FindMessage(type);
        if (message == nullptr) {
            error = std::string("pb.defaults: unknown message type '") + type + "'";
            return -1;
        }
        PushDefaults(L, S.schema, S.options, *message);
        return 1;
    });
}

// No argument or nil empties the whole pool, while a name goes to the overload for a single type.
// A script that passes a nil variable by mistake therefore clears everything.
int Clear(lua_State* L) {
    State& S = Get(L);
    const char* type = lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        if (type == nullptr) {
            S.schema.Clear(L);
        } else {
            S.schema.Clear(type);
        }
        return 0;
    });
}

// Settings belong to the Lua state, not to one module table, so a change affects all code using
// "pb" in that state. The four default modes replace one another; the other options come in on/off
// pairs where the last call wins.
int Option(lua_State* L) {
    State& S = Get(L);
    const std::string_view name = luaL_checkstring(L, 1);
    Options& o = S.options;
    if (name == "enum_as_name") {
        o.enumAsName = true;
    } else if (name == "enum_as_value") {
        o.enumAsName = false;
    } else if (name == "int64_as_number") {
        o.int64AsString = false;
    } else if (name == "int64_as_string") {
        o.int64AsString = true;
    } else if (name == "auto_default_values") {
        o.defaults = Options::Defaults::Auto;
    } else if (name == "use_default_values") {
        o.defaults = Options::Defaults::Use;
    } else if (name == "no_default_values") {
        o.defaults = Options::Defaults::None;
    } else if (name == "use_default_metatable") {
        o.defaults = Options::Defaults::Metatable;
    } else if (name == "decode_default_array") {
        o.defaultArray = true;
    } else if (name == "no_decode_default_array") {
        o.defaultArray = false;
    } else {
        // The view was built from a C string, so data() ends in a zero byte as %s needs.
        // luaL_argerror does not return, so the stamp below stays unchanged for an unknown option.
        return luaL_argerror(L, 1, lua_pushfstring(L, "unknown option '%s'", name.data()));
    }
    // Default tables hold enum and 64-bit values in the form the options give.
    ++o.stamp;
    return 0;
}

// The byte range [i, j] of a string, 1-based and negative from the end, as string.sub.
void Range(lua_State* L, size_t size, size_t& begin, size_t& end) {
    const auto length = static_cast<lua_Integer>(size);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer j = luaL_optinteger(L, 3, -1);
    if (i < 0) {
        i = length + i + 1;
    }
    if (j < 0) {
        j = length + j + 1;
    }
    i = i < 1 ? 1 : i;
    j = j > length ? length : j;
    begin = static_cast<size_t>(i - 1);
    end = j < i ? begin : static_cast<size_t>(j);
}

// "0A 1B 2C": upper-case digits, one space between bytes.
int ToHex(lua_State* L) {
    size_t size = 0;
    // Read as unsigned because a signed char of 0x80 or more would be negative and index outside
    // kDigits.
    const auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &size));
    size_t begin = 0;
    size_t end = 0;
    Range(L, size, begin, end);
    static const char kDigits[] = "0123456789ABCDEF";
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (size_t i = begin; i < end; ++i) {
        if (i != begin) {
            luaL_addchar(&out, ' ');
        }
        // High half first: 0x1B gives 1 and then B.
        luaL_addchar(&out, kDigits[s[i] >> 4]);
        luaL_addchar(&out, kDigits[s[i] & 0xF]);
    }
    luaL_pushresult(&out);
    return 1;
}

// Reads hex digit pairs, skipping every other character; an unpaired last digit is
// dropped.
int FromHex(lua_State* L) {
    size_t size = 0;
    const char* s = luaL_checklstring(L, 1, &size);
    size_t begin = 0;
    size_t end = 0;
    Range(L, size, begin, end);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    int value = 0;
    int digits = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = s[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            // Skipping leaves a pending digit in place, so a pair may be split by separators: "1
            // B" still gives the byte 0x1B.
            continue;
        }
        value = value * 16 + digit;
        if (++digits == 2) {
            // Two digits give at most 15 * 16 + 15 = 255, so the value fits one byte. Both
            // counters restart so that the next pair does not carry over this one.
            luaL_addchar(&out, static_cast<char>(value));
            value = 0;
            digits = 0;
        }
    }
    luaL_pushresult(&out);
    return 1;
}

// Runs for the whole process and gets no lua_State, so it must not touch Lua. Levels above ERROR
// are logged as errors too; protobuf's source file and line are dropped.
void ForwardProtobufLog(gp::LogLevel level, const char*, int, const std::string& message) {
    const std::string text = "protobuf: " + message;
    if (level >= gp::LOGLEVEL_ERROR) {
        engine::log::Error(text);
    } else if (level == gp::LOGLEVEL_WARNING) {
        engine::log::Warning(text);
    } else {
        engine::log::Info(text);
    }
}

// Each entry becomes a closure with the state userdata as upvalue 1, so a function added here can
// call Get.
const luaL_Reg kFunctions[] = {
    {"load", Load},     {"loadfile", LoadFile}, {"loadproto", LoadProto}, {"encode", Encode},
    {"decode", Decode}, {"type", Type},         {"types", Types},         {"field", Field},
    {"fields", Fields}, {"enum", Enum},         {"defaults", Defaults},   {"clear", Clear},
    {"option", Option}, {"tohex", ToHex},       {"fromhex", FromHex},
};

}  // namespace
}  // namespace binding::pb

extern "C" int luaopen_pb(lua_State* L) {
    using namespace binding::pb;
    static std::once_flag logHandler;
    // The protobuf log handler is global to the process, while this function runs for every Lua
    // state, possibly on several threads; call_once installs it a single time.
    std::call_once(logHandler, [] { gp::SetLogHandler(&ForwardProtobufLog); });

    // One schema pool per Lua state, shared by every opening of the module in it.
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        auto** slot = static_cast<State**>(lua_newuserdata(L, sizeof(State*)));
        *slot = nullptr;
        // The metatable is created and given its __gc only the first time. __gc has to be in place
        // before lua_setmetatable, since newer Lua versions mark an object for finalization at
        // that moment.
        if (luaL_newmetatable(L, kStateMeta) != 0) {
            lua_pushcfunction(L, CollectState);
            lua_setfield(L, -2, "__gc");
        }
        // Attached while the slot is still null and before the State is created, so that a later
        // Lua error cannot leak it: the collector then frees it through __gc.
        lua_setmetatable(L, -2);
        *slot = new State;
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    }
    // Both paths arrive with the state userdata on top of the stack, either fetched from the
    // registry or just created.
    const int state = lua_gettop(L);
    // Every opening builds a new function table, but all of them share the one State through their
    // upvalues.
    lua_createtable(L, 0, static_cast<int>(std::size(kFunctions)));
    for (const luaL_Reg& function : kFunctions) {
        lua_pushvalue(L, state);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, -2, function.name);
    }
    return 1;
}
