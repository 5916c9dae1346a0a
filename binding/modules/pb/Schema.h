#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace google::protobuf::compiler {
class SourceLocationTable;
}

namespace binding::pb {

// The schemas one Lua state has loaded: the file descriptors in load order, the pool
// built from them and the factory of message prototypes over that pool.
//
// Loading is all or nothing: a batch either joins the pool completely or leaves it as
// it was. A changed file under a name that is already loaded replaces the old one; as
// a pool cannot drop a file, that rebuilds the pool from every loaded file.
class Schema {
  public:
    Schema();
    ~Schema();
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    struct LoadResult {
        bool ok = false;
        size_t position = 0;  // bytes read on success, 1-based failing byte otherwise
        std::string error;
    };

    // A serialized descriptor set.
    LoadResult LoadSet(std::string_view data);

    // Schema text, parsed in process. Names it uses resolve against every file already
    // loaded, so the text needs no import statements. An empty `name` is replaced by a
    // name derived from the text. Returns an empty string on success, else the error
    // ("line:column: message" when the text is at fault).
    std::string LoadText(std::string_view text, std::string name, std::string* usedName);

    // Forgets everything.
    void Clear();
    // Hides one message or enum type (full name, with or without the leading ".") until
    // a file defining it is loaded again.
    void Clear(std::string_view type);

    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    const google::protobuf::Message* Prototype(const google::protobuf::Descriptor* type);

    // Every visible message and enum type, files in load order, nested types after
    // their parent.
    struct TypeEntry {
        const google::protobuf::Descriptor* message = nullptr;
        const google::protobuf::EnumDescriptor* enumeration = nullptr;
    };
    std::vector<TypeEntry> Types() const;

    // Changes whenever descriptors may have been replaced; caches keyed on types
    // compare it.
    uint64_t Generation() const { return generation_; }

  private:
    struct AddResult {
        std::string error;
        size_t failedIndex = 0;  // the batch entry at fault when `error` is set
    };
    // `locations` maps build errors back to the schema text they came from, when there
    // is one.
    AddResult Add(std::vector<google::protobuf::FileDescriptorProto>& batch,
                  const google::protobuf::compiler::SourceLocationTable* locations);
    void AddImplicitDependencies(google::protobuf::FileDescriptorProto& file) const;
    void Reveal(const google::protobuf::FileDescriptorProto& file);
    bool Hidden(const std::string& fullName) const;

    std::vector<google::protobuf::FileDescriptorProto> files_;
    // The factory refers to the pool's descriptors, so it is declared after (and
    // destroyed before) the pool.
    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
    std::unordered_set<std::string> hidden_;
    uint64_t generation_ = 0;
};

}  // namespace binding::pb
