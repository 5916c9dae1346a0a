// The "pb" module's functions. Each one checks its arguments, calls into the schema
// pool or the codec inside a guard, and raises any failure only after the guard's C++
// objects are gone.
#include <google/protobuf/arena.h>
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "binding/modules/pb/Codec.h"
#include "binding/modules/pb/Pb.h"
#include "binding/modules/pb/Schema.h"
#include "engine/log/Log.h"

namespace binding::pb {
namespace {

namespace gp = google::protobuf;

constexpr const char* kStateKey = "binding.pb.state";
constexpr const char* kStateMeta = "binding.pb.State";
constexpr size_t kKeptBuffer = size_t{1} << 20;

// Everything one Lua state's "pb" owns. Lives in a userdata in the registry; its __gc
// frees it when the state closes.
struct State final : MetatableSource {
    Schema schema;
    Options options;
    std::string buffer;          // encode output, kept between calls while small
    int metatables = LUA_NOREF;  // registry ref: full type name -> defaults metatable
    uint64_t metatablesGeneration = 0;

    void ForgetMetatables(lua_State* L) {
        if (metatables != LUA_NOREF) {
            luaL_unref(L, LUA_REGISTRYINDEX, metatables);
            metatables = LUA_NOREF;
        }
    }

    // The metatable of decoded tables: the type's defaults with __index on itself.
    void Push(lua_State* L, const gp::Descriptor* type) override {
        if (metatables == LUA_NOREF || metatablesGeneration != schema.Generation()) {
            ForgetMetatables(L);
            lua_newtable(L);
            metatables = luaL_ref(L, LUA_REGISTRYINDEX);
            metatablesGeneration = schema.Generation();
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, metatables);
        const std::string& name = type->full_name();
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            PushDefaults(L, type, options);
            lua_pushvalue(L, -1);
            lua_setfield(L, -2, "__index");
            lua_pushlstring(L, name.data(), name.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
    }
};

State& Get(lua_State* L) {
    return **static_cast<State**>(lua_touserdata(L, lua_upvalueindex(1)));
}

int CollectState(lua_State* L) {
    auto** slot = static_cast<State**>(luaL_checkudata(L, 1, kStateMeta));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// Runs `body`, which pushes its results and returns their count, or returns -1 with
// `error` set. The error is raised after the guard's scope has closed.
template <class Body>
int Guarded(lua_State* L, Body&& body) {
    int results = -1;
    {
        std::string error;
        try {
            results = body(error);
        } catch (const std::exception& e) {
            error = e.what();
            results = -1;
        }
        if (results < 0) {
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (results < 0) {
        return lua_error(L);
    }
    return results;
}

void PushString(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
}

void PushTypeName(lua_State* L, const std::string& fullName) {
    lua_pushliteral(L, ".");
    PushString(L, fullName);
    lua_concat(L, 2);
}

// Arena with a first block on the stack: a typical message is built and parsed
// without touching the heap for the message itself.
struct ScratchArena {
    alignas(16) char block[8192];
    gp::Arena arena;
    ScratchArena() : arena(Settings(block)) {}
    static gp::ArenaOptions Settings(char* block) {
        gp::ArenaOptions settings;
        settings.initial_block = block;
        settings.initial_block_size = sizeof ScratchArena::block;
        return settings;
    }
};

int PushLoadResult(lua_State* L, const Schema::LoadResult& result) {
    lua_pushboolean(L, result.ok);
    lua_pushnumber(L, static_cast<lua_Number>(result.position));
    if (result.ok) {
        return 2;
    }
    PushString(L, result.error);
    return 3;
}

int Load(lua_State* L) {
    State& S = Get(L);
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    return Guarded(L, [&](std::string&) {
        return PushLoadResult(L, S.schema.LoadSet(std::string_view(data, size)));
    });
}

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
    return std::ferror(file.get()) == 0;
}

int LoadFile(lua_State* L) {
    State& S = Get(L);
    const char* path = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        std::string data;
        if (!ReadWholeFile(path, data)) {
            return PushLoadResult(L, {false, 0, std::string("cannot read '") + path + "'"});
        }
        return PushLoadResult(L, S.schema.LoadSet(data));
    });
}

int LoadProto(lua_State* L) {
    State& S = Get(L);
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, "");
    return Guarded(L, [&](std::string&) {
        std::string used;
        std::string error = S.schema.LoadText(std::string_view(text, size), name, &used);
        lua_pushboolean(L, error.empty());
        PushString(L, error.empty() ? used : error);
        return 2;
    });
}

int Encode(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    return Guarded(L, [&](std::string& error) {
        const gp::Descriptor* descriptor = S.schema.FindMessage(type);
        if (descriptor == nullptr) {
            error = std::string("pb.encode: unknown message type '") + type + "'";
            return -1;
        }
        ScratchArena scratch;
        gp::Message* message = S.schema.Prototype(descriptor)->New(&scratch.arena);
        if (!EncodeTable(L, 2, *message, error)) {
            error = "pb.encode '" + descriptor->full_name() + "': " + error;
            return -1;
        }
        const size_t size = message->ByteSizeLong();
        if (size > static_cast<size_t>(INT_MAX)) {
            error = "pb.encode '" + descriptor->full_name() + "': message is larger than 2 GiB";
            return -1;
        }
        S.buffer.resize(size);
        message->SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(S.buffer.data()));
        lua_pushlstring(L, S.buffer.data(), size);
        if (S.buffer.capacity() > kKeptBuffer) {
            std::string().swap(S.buffer);
        }
        return 1;
    });
}

int Decode(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    size_t size = 0;
    const char* data = "";
    if (!lua_isnoneornil(L, 2)) {
        data = luaL_checklstring(L, 2, &size);
    }
    int into = 0;
    if (!lua_isnoneornil(L, 3)) {
        luaL_checktype(L, 3, LUA_TTABLE);
        into = 3;
    }
    return Guarded(L, [&](std::string& error) {
        const gp::Descriptor* descriptor = S.schema.FindMessage(type);
        if (descriptor == nullptr) {
            error = std::string("pb.decode: unknown message type '") + type + "'";
            return -1;
        }
        if (size > static_cast<size_t>(INT_MAX)) {
            error = "pb.decode '" + descriptor->full_name() + "': data is larger than 2 GiB";
            return -1;
        }
        ScratchArena scratch;
        gp::Message* message = S.schema.Prototype(descriptor)->New(&scratch.arena);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        if (!message->ParsePartialFromArray(bytes, static_cast<int>(size))) {
            error = "pb.decode: " +
                    DescribeMalformed(descriptor->full_name(), bytes, static_cast<int>(size));
            return -1;
        }
        if (!DecodeMessage(L, *message, S.options, &S, into, error)) {
            return -1;
        }
        if (into != 0) {
            lua_pushvalue(L, into);
        }
        return 1;
    });
}

int Type(lua_State* L) {
    State& S = Get(L);
    const char* name = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        if (const gp::Descriptor* message = S.schema.FindMessage(name)) {
            PushTypeName(L, message->full_name());
            PushString(L, message->name());
            lua_pushstring(L, message->options().map_entry() ? "map" : "message");
            return 3;
        }
        if (const gp::EnumDescriptor* enumeration = S.schema.FindEnum(name)) {
            PushTypeName(L, enumeration->full_name());
            PushString(L, enumeration->name());
            lua_pushliteral(L, "enum");
            return 3;
        }
        lua_pushnil(L);
        return 1;
    });
}

int NextType(lua_State* L) {
    const int at = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 1);
    if (lua_isnil(L, -1)) {
        return 1;
    }
    lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 2);
    lua_rawgeti(L, lua_upvalueindex(1), at * 3 + 3);
    lua_pushinteger(L, at + 1);
    lua_replace(L, lua_upvalueindex(2));
    return 3;
}

// Iterates full name, short name and kind of every loaded type, over a snapshot taken
// when the loop starts.
int Types(lua_State* L) {
    State& S = Get(L);
    return Guarded(L, [&](std::string&) {
        const std::vector<Schema::TypeEntry> entries = S.schema.Types();
        lua_createtable(L, static_cast<int>(entries.size() * 3), 0);
        int slot = 0;
        for (const Schema::TypeEntry& entry : entries) {
            if (entry.message != nullptr) {
                PushTypeName(L, entry.message->full_name());
                lua_rawseti(L, -2, ++slot);
                PushString(L, entry.message->name());
                lua_rawseti(L, -2, ++slot);
                lua_pushstring(L, entry.message->options().map_entry() ? "map" : "message");
            } else {
                PushTypeName(L, entry.enumeration->full_name());
                lua_rawseti(L, -2, ++slot);
                PushString(L, entry.enumeration->name());
                lua_rawseti(L, -2, ++slot);
                lua_pushliteral(L, "enum");
            }
            lua_rawseti(L, -2, ++slot);
        }
        lua_pushinteger(L, 0);
        lua_pushcclosure(L, NextType, 2);
        return 1;
    });
}

// name, number, type, default, label, and for oneof members the oneof's name and
// 0-based index.
int PushField(lua_State* L, const gp::FieldDescriptor* field) {
    PushString(L, field->name());
    lua_pushinteger(L, field->number());
    if (field->message_type() != nullptr) {
        PushTypeName(L, field->message_type()->full_name());
    } else if (field->enum_type() != nullptr) {
        PushTypeName(L, field->enum_type()->full_name());
    } else {
        lua_pushstring(L, field->type_name());
    }
    if (field->has_default_value()) {
        PushString(L, DefaultText(field));
    } else {
        lua_pushnil(L);
    }
    if (field->is_repeated()) {
        lua_pushstring(L, field->is_packed() ? "packed" : "repeated");
    } else {
        lua_pushstring(L, field->is_required() ? "required" : "optional");
    }
    if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
        PushString(L, oneof->name());
        lua_pushinteger(L, oneof->index());
        return 7;
    }
    return 5;
}

int PushEnumValue(lua_State* L, const gp::EnumValueDescriptor* value) {
    PushString(L, value->name());
    lua_pushinteger(L, value->number());
    return 2;
}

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
    const bool byNumber = lua_type(L, 2) == LUA_TNUMBER;
    const char* name = byNumber ? nullptr : luaL_checkstring(L, 2);
    int number = 0;
    const bool validNumber = byNumber && ToInt(L, 2, number);
    return Guarded(L, [&](std::string&) {
        if (const gp::Descriptor* message = S.schema.FindMessage(type)) {
            const gp::FieldDescriptor* field =
                byNumber ? (validNumber ? message->FindFieldByNumber(number) : nullptr)
                         : message->FindFieldByName(name);
            if (field != nullptr) {
                return PushField(L, field);
            }
        } else if (const gp::EnumDescriptor* enumeration = S.schema.FindEnum(type)) {
            const gp::EnumValueDescriptor* value =
                byNumber ? (validNumber ? enumeration->FindValueByNumber(number) : nullptr)
                         : enumeration->FindValueByName(name);
            if (value != nullptr) {
                return PushEnumValue(L, value);
            }
        }
        lua_pushnil(L);
        return 1;
    });
}

int NextField(lua_State* L) {
    State& S = Get(L);
    const char* type = lua_tostring(L, lua_upvalueindex(2));
    const int at = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    lua_pushinteger(L, at + 1);
    lua_replace(L, lua_upvalueindex(3));
    return Guarded(L, [&](std::string&) {
        if (const gp::Descriptor* message = S.schema.FindMessage(type)) {
            if (at < message->field_count()) {
                return PushField(L, message->field(at));
            }
        } else if (const gp::EnumDescriptor* enumeration = S.schema.FindEnum(type)) {
            if (at < enumeration->value_count()) {
                return PushEnumValue(L, enumeration->value(at));
            }
        }
        return 0;
    });
}

// Iterates the fields of a message (as pb.field reports them) or the values of an
// enum (name, number), in declaration order.
int Fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextField, 3);
    return 1;
}

int Enum(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    const bool byNumber = lua_type(L, 2) == LUA_TNUMBER;
    const char* name = byNumber ? nullptr : luaL_checkstring(L, 2);
    int number = 0;
    const bool validNumber = byNumber && ToInt(L, 2, number);
    return Guarded(L, [&](std::string&) {
        const gp::EnumDescriptor* enumeration = S.schema.FindEnum(type);
        const gp::EnumValueDescriptor* value = nullptr;
        if (enumeration != nullptr) {
            value = byNumber ? (validNumber ? enumeration->FindValueByNumber(number) : nullptr)
                             : enumeration->FindValueByName(name);
        }
        if (value == nullptr) {
            lua_pushnil(L);
        } else if (byNumber) {
            PushString(L, value->name());
        } else {
            lua_pushinteger(L, value->number());
        }
        return 1;
    });
}

int Defaults(lua_State* L) {
    State& S = Get(L);
    const char* type = luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string& error) {
        const gp::Descriptor* message = S.schema.FindMessage(type);
        if (message == nullptr) {
            error = std::string("pb.defaults: unknown message type '") + type + "'";
            return -1;
        }
        PushDefaults(L, message, S.options);
        return 1;
    });
}

int Clear(lua_State* L) {
    State& S = Get(L);
    const char* type = lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    return Guarded(L, [&](std::string&) {
        if (type == nullptr) {
            S.schema.Clear();
            S.ForgetMetatables(L);
        } else {
            S.schema.Clear(type);
        }
        return 0;
    });
}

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
        return luaL_argerror(L, 1, lua_pushfstring(L, "unknown option '%s'", name.data()));
    }
    // Cached default tables hold enum and 64-bit values in the old form.
    S.ForgetMetatables(L);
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
            continue;
        }
        value = value * 16 + digit;
        if (++digits == 2) {
            luaL_addchar(&out, static_cast<char>(value));
            value = 0;
            digits = 0;
        }
    }
    luaL_pushresult(&out);
    return 1;
}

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
    std::call_once(logHandler, [] { gp::SetLogHandler(&ForwardProtobufLog); });

    // One schema pool per Lua state, shared by every opening of the module in it.
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        auto** slot = static_cast<State**>(lua_newuserdata(L, sizeof(State*)));
        *slot = nullptr;
        if (luaL_newmetatable(L, kStateMeta) != 0) {
            lua_pushcfunction(L, CollectState);
            lua_setfield(L, -2, "__gc");
        }
        lua_setmetatable(L, -2);
        *slot = new State;
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    }
    const int state = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(std::size(kFunctions)));
    for (const luaL_Reg& function : kFunctions) {
        lua_pushvalue(L, state);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, -2, function.name);
    }
    return 1;
}
