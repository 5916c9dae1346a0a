#pragma once

#include <cstdint>

namespace binding::pb {

// How one Lua state's "pb" decodes, as pb.option sets it.
struct Options {
    // How missing fields appear in decoded tables.
    enum class Defaults {
        Auto,       // as Use for proto3 messages, as None for proto2 ones
        Use,        // scalars with a default get it; repeated and map fields an empty table
        None,       // missing fields stay nil (repeated ones see `defaultArray`)
        Metatable,  // scalars through the type's defaults table as metatable; repeated
                    // and map fields an empty table
    };
    bool enumAsName = true;
    bool int64AsString = false;
    Defaults defaults = Defaults::Auto;
    bool defaultArray = false;  // under None: missing repeated and map fields as empty tables
    // Changes with every option change; cached default tables compare it.
    uint64_t stamp = 1;
};

// Deepest message nesting accepted when encoding and decoding; also the guard against a
// table that contains itself.
inline constexpr int kMaxDepth = 100;

}  // namespace binding::pb
