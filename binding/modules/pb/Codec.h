#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "binding/lua/LuaApi.h"

// Conversion between Lua tables and messages built over a descriptor pool. Nothing
// here raises a Lua error: failures come back as text for the caller to raise once
// its own C++ objects are gone.
namespace binding::pb {

struct Options {
    // How missing scalar fields appear in decoded tables.
    enum class Defaults {
        Auto,       // proto3 messages get their defaults, proto2 ones do not
        Use,        // every message gets its defaults copied in
        None,       // missing fields stay nil
        Metatable,  // defaults are reached through a shared metatable
    };
    bool enumAsName = true;
    bool int64AsString = false;
    Defaults defaults = Defaults::Auto;
    bool defaultArray = false;  // missing repeated and map fields decode as empty tables
};

// Deepest message nesting accepted when encoding; the same depth the wire parser
// accepts, and the guard against a table that contains itself.
inline constexpr int kMaxDepth = 100;

// Fills `message` from the Lua table at `index`. Table keys that name no field are
// skipped. On failure returns false and sets `error` to the field path and what was
// expected.
bool EncodeTable(lua_State* L, int index, google::protobuf::Message& message, std::string& error);

// Where decoded tables get their metatable from when defaults come through one.
class MetatableSource {
  public:
    virtual ~MetatableSource() = default;
    // Pushes the metatable for tables of `type`.
    virtual void Push(lua_State* L, const google::protobuf::Descriptor* type) = 0;
};

// Pushes `message` as a Lua table, or fills the table at absolute index `into` when it
// is not 0 (and pushes nothing).
bool DecodeMessage(lua_State* L, const google::protobuf::Message& message, const Options& options,
                   MetatableSource* metatables, int into, std::string& error);

// Pushes a new table holding the default of every field that has one: scalars outside
// oneofs, zero values in proto3, explicit defaults in proto2.
void PushDefaults(lua_State* L, const google::protobuf::Descriptor* type, const Options& options);

// A description of why `data` is not a valid encoding, naming the first byte at fault
// when the top level of the data is already broken.
std::string DescribeMalformed(const std::string& type, const uint8_t* data, int size);

// The text form of a field's explicit default, as field introspection reports it.
std::string DefaultText(const google::protobuf::FieldDescriptor* field);

}  // namespace binding::pb
