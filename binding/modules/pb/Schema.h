#pragma once

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Types.h"

namespace google::protobuf {
class Arena;
}

namespace binding::pb {

// One loaded file: its descriptor (on an arena the file shares with the rest of its
// batch) and the type tables built from it.
struct File {
    std::shared_ptr<google::protobuf::Arena> arena;
    const google::protobuf::FileDescriptorProto* proto = nullptr;
    std::string bytes;  // the serialized descriptor, to tell a changed file from the same
    std::deque<MessageType> messages;  // parents before their nested types
    std::deque<EnumType> enums;
};

// The schemas one Lua state has loaded and the type tables the codec uses.
//
// Loading takes whatever descriptors a compiler produced without checking them
// against each other: imports need not be loaded, and a field may name a type that no
// loaded file defines yet. Names are resolved when a message is first used (again
// after every load), and a field whose type is still missing fails only when a value
// of it is encoded or decoded. A changed file under a loaded name replaces the old
// one; a type defined again by a later file takes the name.
//
// Lua values the tables need (interned names, default tables) are created on
// preparation and held through registry references; calls that create or free them
// take the calling Lua thread.
class Schema {
  public:
    Schema() = default;
    ~Schema();
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    struct LoadResult {
        bool ok = false;
        size_t position = 0;  // bytes read + 1 on success, 1-based failing byte otherwise
        std::string error;
    };

    // A serialized descriptor set.
    LoadResult LoadSet(lua_State* L, std::string_view data);

    // Schema text, parsed in process. Names it uses resolve against the file itself and
    // every file already loaded, so the text needs no import statements. An empty
    // `name` is replaced by one derived from the text. Returns an empty string on
    // success, else the error ("line:column: message" when the text is at fault).
    std::string LoadText(lua_State* L, std::string_view text, std::string name,
                         std::string* usedName);

    // Forgets everything.
    void Clear(lua_State* L);
    // Hides one message or enum type (full name, with or without the leading ".") until
    // a file defining it is loaded again.
    void Clear(std::string_view type);

    MessageType* FindMessage(std::string_view name);
    EnumType* FindEnum(std::string_view name);

    // Interns the message's names and resolves its references in the current
    // generation. Cheap when already done.
    void Prepare(lua_State* L, MessageType& type) {
        if (type.generation != generation_) {
            PrepareSlow(L, type);
        }
    }
    void Prepare(lua_State* L, EnumType& type) {
        if (!type.named) {
            Name(L, type);
        }
    }

    // Every visible message and enum type, files in load order, nested types after
    // their parent; and the position of a type in that list.
    struct TypeEntry {
        MessageType* message = nullptr;
        EnumType* enumeration = nullptr;
    };
    const std::vector<TypeEntry>& Types();
    // Index of `fullName` (without the leading ".") in Types(), or -1.
    int IndexOf(std::string_view fullName);

    // Changes whenever types may have been replaced or hidden.
    uint64_t Generation() const { return generation_; }

    // While a codec call is running, replaced types are kept: a finaliser run by the
    // collector in the middle of a call may load or clear schemas.
    void EnterCall() { ++calls_; }
    void LeaveCall(lua_State* L);

  private:
    struct Entry {
        MessageType* message = nullptr;
        EnumType* enumeration = nullptr;
    };

    void Add(lua_State* L, std::vector<std::unique_ptr<File>> batch);
    void Register(File& file);
    void Rebuild();
    void Retire(std::unique_ptr<File> file);
    void FreeRetired(lua_State* L);
    static void Release(lua_State* L, File& file);
    bool Hidden(std::string_view fullName) const;
    Entry Lookup(std::string_view fullName) const;
    Entry Resolve(std::string_view name, std::string_view scope) const;
    void Reveal(const File& file);
    void PrepareSlow(lua_State* L, MessageType& type);
    static void Name(lua_State* L, MessageType& type);
    static void Name(lua_State* L, EnumType& type);

    std::vector<std::unique_ptr<File>> files_;  // load order
    std::vector<std::unique_ptr<File>> retired_;
    std::unordered_map<std::string_view, Entry> registry_;  // full name -> type
    std::unordered_set<std::string> hidden_;
    std::vector<TypeEntry> types_;
    std::unordered_map<std::string_view, int> typeIndex_;
    uint64_t typesGeneration_ = 0;
    uint64_t generation_ = 1;
    int calls_ = 0;
};

// Builds the type tables of one descriptor.
std::unique_ptr<File> BuildFile(std::shared_ptr<google::protobuf::Arena> arena,
                                const google::protobuf::FileDescriptorProto* proto,
                                std::string bytes);

}  // namespace binding::pb
