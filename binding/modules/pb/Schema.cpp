/*
 * Parses serialized descriptor sets into files of message and enum tables, registers them by full
 * name, and resolves references between them only when a message is prepared. LoadSet builds a
 * whole batch before Add touches the loaded state, so a set that fails changes nothing. Loading,
 * clearing and lookup share the registry, the hidden names and a generation counter; raising the
 * counter makes prepared messages and the type list stale. Replaced files wait in a retired list
 * while codec calls run and are freed when the last call leaves. A message must be prepared again
 * after a change of generation, before its fields are used.
 */
#include "binding/modules/pb/Schema.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace binding::pb {
namespace {

namespace gp = google::protobuf;
using gp::DescriptorProto;
using gp::FieldDescriptorProto;
using gp::FileDescriptorProto;

// The result is a view into the argument and lives no longer than it does. One dot at most is
// removed.
std::string_view StripDot(std::string_view name) {
    return !name.empty() && name.front() == '.' ? name.substr(1) : name;
}

// An empty scope adds no dot, so a type in a file without a package keeps its bare name: ("", "B")
// gives "B" and ("a", "B") gives "a.B".
std::string Join(std::string_view scope, std::string_view name) {
    std::string full;
    full.reserve(scope.size() + name.size() + 1);
    if (!scope.empty()) {
        full.append(scope);
        full.push_back('.');
    }
    full.append(name);
    return full;
}

void AddEnum(File& file, const gp::EnumDescriptorProto& proto, std::string_view scope) {
    EnumType& type = file.enums.emplace_back();
    type.fullName = Join(scope, proto.name());
    type.shortName = proto.name();
    type.values.reserve(static_cast<size_t>(proto.value_size()));
    for (const auto& value : proto.value()) {
        type.values.push_back({value.name(), value.number()});
    }
}

// Appends the message before descending into its nested types, so a parent precedes its children.
// LoadText walks the descriptor with a running index into this list and depends on that order.
void AddMessage(File& file, const DescriptorProto& proto, std::string_view scope, bool proto3) {
    MessageType& type = file.messages.emplace_back();
    type.fullName = Join(scope, proto.name());
    type.shortName = proto.name();
    type.package = file.proto->package();
    type.proto3 = proto3;
    type.mapEntry = proto.options().map_entry();
    type.fields.reserve(static_cast<size_t>(proto.field_size()));
    for (const FieldDescriptorProto& f : proto.field()) {
        Field& field = type.fields.emplace_back();
        field.name = f.name();
        field.typeName = f.type_name();
        field.hasDefault = f.has_default_value();
        field.defaultText = f.default_value();
        field.number = static_cast<uint32_t>(f.number());
        // An index outside the declared oneofs counts as no oneof. With two oneofs, 0 and 1 are
        // kept and 2 becomes -1, so a value that is not negative can be used as an index.
        field.oneof =
            f.has_oneof_index() && f.oneof_index() >= 0 && f.oneof_index() < proto.oneof_decl_size()
                ? f.oneof_index()
                : -1;
        // A descriptor may name a type without saying whether it is a message or an enum;
        // PrepareSlow decides that once the name resolves. The cast needs Kind to keep the numbers
        // of the descriptor's own type enum.
        field.declared = f.has_type() ? static_cast<Kind>(f.type()) : Kind::Unresolved;
        field.repeated = f.label() == FieldDescriptorProto::LABEL_REPEATED;
        field.required = f.label() == FieldDescriptorProto::LABEL_REQUIRED;
        // Presence and value are kept apart because a missing option differs from an explicit
        // false: when it is missing, the file's syntax decides on packing.
        field.packedOption = f.options().has_packed();
        field.packedValue = f.options().packed();
        field.proto3Optional = f.proto3_optional();
    }
    for (const auto& oneof : proto.oneof_decl()) {
        type.oneofs.push_back(oneof.name());
    }
    // The full name lives in a deque element, which never moves.
    const std::string_view full = type.fullName;
    for (const DescriptorProto& nested : proto.nested_type()) {
        AddMessage(file, nested, full, proto3);
    }
    for (const auto& e : proto.enum_type()) {
        AddEnum(file, e, full);
    }
}

// Reads the C escapes descriptors use for bytes defaults (\n, \\, \ooo, \xhh, ...).
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it stands.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        switch (c) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'x': {
                int value = 0;
                size_t digits = 0;
                // Takes two hex digits at most, so \x414 gives the letter A followed by the
                // character 4. With no digit after the x, a zero byte is written.
                while (digits < 2 && i + 1 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                    const char d = text[++i];
                    // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', and 'f' - 'a' +
                    // 10 is 15.
                    value = value * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                    ++digits;
                }
                out.push_back(static_cast<char>(value));
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    // The first octal digit is already in c, so at most two more follow: \101
                    // gives 1 * 64 + 0 * 8 + 1 = 65, the letter A. A value above 255 keeps only
                    // its low eight bits.
                    int value = c - '0';
                    for (int n = 0;
                         n < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                         ++n) {
                        value = value * 8 + (text[++i] - '0');
                    }
                    out.push_back(static_cast<char>(value));
                } else {
                    out.push_back(c);  // \\ \' \" \?
                }
        }
    }
    return out;
}

// Succeeds only when the entire text is one decimal number in range: "12" passes, while "12x", "
// 12", "+12" and an empty text fail. After "12x" the output holds 12 all the same, so callers must
// go by the result.
bool ParseWhole(std::string_view text, int64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reaches the values above the signed range, up to 18446744073709551615, and rejects a minus sign.
bool ParseWhole(std::string_view text, uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The declared default of a field, when it reads as a value of its kind. Some schema
// compilers write the text "nil" for a field that has options but no default.
DefaultValue DeclaredDefault(const Field& field) {
    DefaultValue value;
    const std::string_view text = field.defaultText;
    if (!field.hasDefault || text == "nil") {
        return value;
    }
    // Goes by the resolved kind, not the declared one, so PrepareSlow has to set the kind and the
    // enumeration before it calls this.
    switch (field.kind) {
        case Kind::Double:
        case Kind::Float: {
            if (text == "inf" || text == "-inf" || text == "nan") {
                value.number = text == "nan" ? NAN : text == "inf" ? INFINITY : -INFINITY;
                value.present = true;
                break;
            }
            // strtod needs a terminated string, which a view does not promise. The end pointer
            // must reach the end of the copy, so "1.5x" and an empty text give no default.
            const std::string copy(text);
            char* end = nullptr;
            value.number = std::strtod(copy.c_str(), &end);
            value.present = !copy.empty() && end == copy.c_str() + copy.size();
            break;
        }
        case Kind::Bool:
            value.present = text == "true" || text == "false";
            value.integer = text == "true";
            break;
        case Kind::String:
            value.bytes.assign(text);
            value.present = true;
            break;
        case Kind::Bytes:
            // Defaults of bytes fields are written escaped in a descriptor, while those of string
            // fields stand there verbatim.
            value.bytes = Unescape(text);
            value.present = true;
            break;
        case Kind::Enum:
            // The default stays absent while the enum type is not loaded, or when it has no value
            // of that name.
            if (field.enumeration != nullptr) {
                if (const EnumValue* found = field.enumeration->FindName(text)) {
                    value.integer = found->number;
                    value.present = true;
                }
            }
            break;
        case Kind::UInt64:
        case Kind::Fixed64: {
            // Parsed as unsigned and stored by bit pattern: 18446744073709551615 ends up in the
            // signed integer as -1, so a reader has to cast it back.
            uint64_t u = 0;
            value.present = ParseWhole(text, u);
            value.integer = static_cast<int64_t>(u);
            break;
        }
        case Kind::Int32:
        case Kind::Int64:
        case Kind::UInt32:
        case Kind::Fixed32:
        case Kind::SFixed32:
        case Kind::SFixed64:
        case Kind::SInt32:
        case Kind::SInt64:
            value.present = ParseWhole(text, value.integer);
            break;
        default:
            break;
    }
    return value;
}

}  // namespace

// The descriptor lives on the arena, so the file takes a share in it and keeps it alive. No type
// name is resolved here, which is why a descriptor may refer to types that are not loaded yet.
std::unique_ptr<File> BuildFile(std::shared_ptr<gp::Arena> arena, const FileDescriptorProto* proto,
                                std::string bytes) {
    auto file = std::make_unique<File>();
    file->arena = std::move(arena);
    file->proto = proto;
    file->bytes = std::move(bytes);
    // Descriptors of proto2 files usually leave the syntax empty; every value other than "proto3"
    // is treated as proto2.
    const bool proto3 = proto->syntax() == "proto3";
    for (const DescriptorProto& message : proto->message_type()) {
        AddMessage(*file, message, proto->package(), proto3);
    }
    for (const auto& e : proto->enum_type()) {
        AddEnum(*file, e, proto->package());
    }
    return file;
}

Schema::~Schema() = default;

// Reads the set entry by entry instead of as one message. That way a failure can report where its
// entry starts, and the exact bytes of each file can be kept for Add to compare.
Schema::LoadResult Schema::LoadSet(lua_State* L, std::string_view data) {
    // The stream counts its size and positions in int.
    if (data.size() > static_cast<size_t>(INT_MAX)) {
        return {false, 1, "descriptor set is too large"};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int size = static_cast<int>(data.size());
    gp::io::CodedInputStream in(bytes, size);
    auto arena = std::make_shared<gp::Arena>();
    std::vector<std::unique_ptr<File>> batch;
    std::vector<size_t> starts;
    for (;;) {
        // Offset of the entry's tag. Failures inside the entry report it 1-based: an entry that
        // starts at offset 20 fails with position 21.
        const int start = in.CurrentPosition();
        if (start == size) {
            break;
        }
        auto fail = [&](const std::string& what) {
            return LoadResult{false, static_cast<size_t>(start) + 1, what};
        };
        const uint32_t tag = in.ReadTag();
        // ReadTag returns 0 at the end of the input or for a malformed tag. The end was ruled out
        // above, so the data is bad.
        if (tag == 0) {
            return fail("invalid field tag");
        }
        // Files are field 1 of a descriptor set, so their tag is (1 << 3) | 2 = 10. Any other
        // field is skipped and does not stop the load.
        if (tag != gp::internal::WireFormatLite::MakeTag(
                       1, gp::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
            if (!gp::internal::WireFormatLite::SkipField(&in, tag)) {
                return fail("malformed field");
            }
            continue;
        }
        uint32_t length = 0;
        if (!in.ReadVarint32(&length)) {
            return fail("truncated file entry");
        }
        const int at = in.CurrentPosition();
        // With 100 bytes in all and the contents starting at 98, a length of 3 fails and 2 passes.
        // The check also keeps the length within int, so the casts below are exact.
        if (length > static_cast<uint32_t>(size - at)) {
            return fail("file entry runs past the end of the data");
        }
        // Owned by the arena and never deleted by hand; on an early return it goes away with the
        // last share in the arena.
        auto* file = gp::Arena::CreateMessage<FileDescriptorProto>(arena.get());
        if (!file->ParseFromArray(bytes + at, static_cast<int>(length))) {
            return fail("malformed file descriptor");
        }
        // Add tells files apart by name alone, so each one needs a name.
        if (file->name().empty()) {
            return fail("a file in the set has no name");
        }
        // The descriptor was parsed from the raw buffer, which leaves the stream at the start of
        // the contents; it has to be moved past them here.
        in.Skip(static_cast<int>(length));
        batch.push_back(
            BuildFile(arena, file, std::string(data.substr(static_cast<size_t>(at), length))));
        starts.push_back(static_cast<size_t>(start) + 1);
    }
    // The same name twice in one set must be the same file.
    for (size_t i = 1; i < batch.size(); ++i) {
        // Identical repeats may stay in the batch, because Add drops them. Differing ones must
        // stop here, or Add would let the later replace the earlier.
        for (size_t j = 0; j < i; ++j) {
            if (batch[j]->proto->name() == batch[i]->proto->name() &&
                batch[j]->bytes != batch[i]->bytes) {
                return {false, starts[i],
                        batch[i]->proto->name() + ": appears twice with different contents"};
            }
        }
    }
    Add(L, std::move(batch));
    return {true, data.size() + 1, {}};
}

// A new name is registered and appended. A known name with equal bytes keeps the loaded tables,
// with their Lua references, and drops the new file. A known name with other bytes retires the old
// file and puts the new one in its place in the load order.
void Schema::Add(lua_State* L, std::vector<std::unique_ptr<File>> batch) {
    bool rebuild = false;
    for (std::unique_ptr<File>& file : batch) {
        // Done even for a file that has not changed: loading it again is how a hidden type becomes
        // visible.
        Reveal(*file);
        auto old = std::find_if(files_.begin(), files_.end(), [&](const auto& loaded) {
            return loaded->proto->name() == file->proto->name();
        });
        if (old == files_.end()) {
            Register(*file);
            files_.push_back(std::move(file));
        } else if ((*old)->bytes != file->bytes) {
            // The old file is moved to the retired list and not destroyed by the assignment,
            // because a running call may still point into it and its Lua references need
            // releasing. The registry refers to it until the rebuild below.
            Retire(std::move(*old));
            *old = std::move(file);
            rebuild = true;
        }
    }
    // One rebuild serves the whole batch. Replacing a file can drop types or uncover those of the
    // same name in other files, which registering the new file alone would not show.
    if (rebuild) {
        Rebuild();
    }
    // Raised even when no file changed, since types may have been revealed. Prepared fields may
    // point into files that are about to be freed; the new number makes Prepare resolve them
    // again.
    ++generation_;
    if (calls_ == 0) {
        FreeRetired(L);
    }
}

void Schema::Reveal(const File& file) {
    if (hidden_.empty()) {
        return;
    }
    for (const MessageType& m : file.messages) {
        hidden_.erase(m.fullName);
    }
    for (const EnumType& e : file.enums) {
        hidden_.erase(e.fullName);
    }
}

// Assignment lets the later definition of a name win. An existing key stays, though, and still
// views the name stored in the earlier file, so the registry has to be rebuilt or cleared before
// any registered file is freed.
void Schema::Register(File& file) {
    for (MessageType& m : file.messages) {
        registry_[m.fullName] = {&m, nullptr};
    }
    for (EnumType& e : file.enums) {
        registry_[e.fullName] = {nullptr, &e};
    }
}

void Schema::Rebuild() {
    registry_.clear();
    for (const auto& file : files_) {
        Register(*file);
    }
}

void Schema::Retire(std::unique_ptr<File> file) {
    retired_.push_back(std::move(file));
}

// May run only while no codec call is active. The Lua references go first, while the tables that
// hold their numbers still exist.
void Schema::FreeRetired(lua_State* L) {
    for (auto& file : retired_) {
        Release(L, *file);
    }
    retired_.clear();
}

// Calls can nest, and only the step from 1 to 0 frees anything. Every EnterCall needs exactly one
// LeaveCall, on error paths too.
void Schema::LeaveCall(lua_State* L) {
    if (--calls_ == 0 && !retired_.empty()) {
        FreeRetired(L);
    }
}

void Schema::Release(lua_State* L, File& file) {
    for (MessageType& m : file.messages) {
        // luaL_unref ignores LUA_NOREF and LUA_REFNIL, so a type that holds either of them passes
        // through unharmed.
        luaL_unref(L, LUA_REGISTRYINDEX, m.names);
        luaL_unref(L, LUA_REGISTRYINDEX, m.defaults);
    }
    for (EnumType& e : file.enums) {
        luaL_unref(L, LUA_REGISTRYINDEX, e.names);
    }
}

void Schema::Clear(lua_State* L) {
    for (auto& file : files_) {
        Retire(std::move(file));
    }
    // The moves above leave null pointers behind, which Add and Rebuild would follow if the list
    // were not emptied.
    files_.clear();
    registry_.clear();
    hidden_.clear();
    ++generation_;
    if (calls_ == 0) {
        FreeRetired(L);
    }
}

// Hides by name and leaves the tables registered. Types nested in a hidden message have names of
// their own and stay visible. An unknown name is ignored and leaves the generation as it is.
void Schema::Clear(std::string_view type) {
    const std::string_view name = StripDot(type);
    if (registry_.contains(name)) {
        hidden_.emplace(name);
        ++generation_;
    }
}

bool Schema::Hidden(std::string_view fullName) const {
    // Testing for an empty set first saves building a string on each lookup in the usual case of
    // nothing hidden.
    return !hidden_.empty() && hidden_.contains(std::string(fullName));
}

Schema::Entry Schema::Lookup(std::string_view fullName) const {
    auto it = registry_.find(fullName);
    // A hidden type looks the same to callers as an unknown one.
    if (it == registry_.end() || Hidden(fullName)) {
        return {};
    }
    return it->second;
}

// A type name as a field writes it: absolute with a leading ".", or relative to the
// message that holds the field, looked up from the innermost scope outwards.
Schema::Entry Schema::Resolve(std::string_view name, std::string_view scope) const {
    if (name.starts_with('.')) {
        return Lookup(name.substr(1));
    }
    std::string candidate;
    // For "B.C" in scope "a.M" the candidates are "a.M.B.C", "a.B.C" and at last "B.C". The empty
    // scope is tried too before the search gives up. A hidden type is passed over, so an outer one
    // of the same name can be found instead.
    for (;;) {
        candidate.assign(scope);
        if (!scope.empty()) {
            candidate.push_back('.');
        }
        candidate.append(name);
        Entry found = Lookup(candidate);
        if (found.message != nullptr || found.enumeration != nullptr || scope.empty()) {
            return found;
        }
        const size_t dot = scope.rfind('.');
        scope = dot == std::string_view::npos ? std::string_view() : scope.substr(0, dot);
    }
}

// Null for a name that is unknown, hidden or belongs to an enum. The message returned may still
// need Prepare.
MessageType* Schema::FindMessage(std::string_view name) {
    return Lookup(StripDot(name)).message;
}

EnumType* Schema::FindEnum(std::string_view name) {
    return Lookup(StripDot(name)).enumeration;
}

// Runs once for each message table. The names and number lookups built here depend on no other
// file, so they outlast changes of generation.
void Schema::Name(lua_State* L, MessageType& type) {
    const int count = static_cast<int>(type.fields.size() + type.oneofs.size());
    // Slots count from 1, fields first and oneofs after them: with 3 fields and 2 oneofs, the
    // fields take slots 1 to 3 and the oneofs 4 and 5.
    lua_createtable(L, count, 0);
    int slot = 0;
    for (Field& field : type.fields) {
        lua_pushlstring(L, field.name.data(), field.name.size());
        field.nameSlot = ++slot;
        lua_rawseti(L, -2, slot);
    }
    for (std::string_view oneof : type.oneofs) {
        lua_pushlstring(L, oneof.data(), oneof.size());
        lua_rawseti(L, -2, ++slot);
    }
    type.names = luaL_ref(L, LUA_REGISTRYINDEX);

    type.order.resize(type.fields.size());
    for (uint32_t i = 0; i < type.order.size(); ++i) {
        type.order[i] = i;
    }
    // A stable sort keeps fields that share a number in declared order, so the first one declared
    // wins in the lookups below.
    std::stable_sort(type.order.begin(), type.order.end(), [&](uint32_t a, uint32_t b) {
        return type.fields[a].number < type.fields[b].number;
    });
    // Numbers up to a small bound index directly; the rest are searched.
    const uint32_t dense = static_cast<uint32_t>(4 * type.fields.size() + 32);
    uint32_t highest = 0;
    for (const Field& field : type.fields) {
        if (field.number < dense) {
            highest = std::max(highest, field.number);
        }
    }
    // Entries hold the field index plus 1, and 0 means no field. The table reaches only to the
    // highest number in use below the bound: a highest number of 7 gives 8 entries.
    type.byNumber.assign(highest + 1, 0);
    for (uint32_t i : type.order) {
        const uint32_t number = type.fields[i].number;
        if (number < dense) {
            if (type.byNumber[number] == 0) {
                type.byNumber[number] = i + 1;
            }
        } else if (type.sparse.empty() || type.sparse.back().first != number) {
            // The numbers arrive in ascending order, so this list comes out sorted and duplicates
            // are neighbours; comparing with the last entry is enough to skip them.
            type.sparse.emplace_back(number, i);
        }
    }
    // Set last: if a Lua call above raises an error, the next Prepare starts over.
    type.named = true;
}

// An enum refers to no other type, so this is its whole preparation and is not repeated for a new
// generation.
void Schema::Name(lua_State* L, EnumType& type) {
    lua_createtable(L, static_cast<int>(type.values.size()), 0);
    for (size_t i = 0; i < type.values.size(); ++i) {
        const EnumValue& value = type.values[i];
        lua_pushlstring(L, value.name.data(), value.name.size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
        // Aliases share a number; the one declared last names it.
        type.byNumber[value.number] = static_cast<int>(i);
        // With A = 1 and B = 1, the number 1 leads to B, while each name keeps its own index.
        type.byName.emplace(value.name, static_cast<int>(i));
    }
    type.names = luaL_ref(L, LUA_REGISTRYINDEX);
    type.named = true;
}

// Works out again all that depends on other loaded types. Only direct references are resolved: a
// message that a field points to needs its own Prepare before use, which also keeps recursive
// types from looping here.
void Schema::PrepareSlow(lua_State* L, MessageType& type) {
    if (!type.named) {
        Name(L, type);
    }
    for (Field& field : type.fields) {
        // Starts from the declared kind because an earlier generation may have turned an
        // unresolved field into a message or enum, and its pointers may lead to tables that are
        // gone.
        field.kind = field.declared;
        field.message = nullptr;
        field.enumeration = nullptr;
        if (!field.typeName.empty() &&
            (field.declared == Kind::Unresolved || field.declared == Kind::Message ||
             field.declared == Kind::Group || field.declared == Kind::Enum)) {
            const Entry found = Resolve(field.typeName, type.fullName);
            // A declared kind wins over what the name finds: an enum field whose name leads to a
            // message gets a null enumeration.
            if (field.declared == Kind::Enum) {
                field.enumeration = found.enumeration;
            } else if (field.declared != Kind::Unresolved) {
                field.message = found.message;
            } else if (found.message != nullptr) {
                field.message = found.message;
                field.kind = Kind::Message;
            } else if (found.enumeration != nullptr) {
                field.enumeration = found.enumeration;
                field.kind = Kind::Enum;
            }
        }
        // Comes before DeclaredDefault, which looks up an enum default by its name.
        if (field.enumeration != nullptr) {
            Prepare(L, *const_cast<EnumType*>(field.enumeration));
        }
        // On the wire a map is a repeated message whose type is marked as a map entry, so the
        // field counts as a map only once that type resolves.
        field.map = field.repeated && field.message != nullptr && field.message->mapEntry;
        // An explicit option decides; without one, proto3 packs and proto2 does not.
        field.packed = field.repeated && IsScalar(field.kind) &&
                       (field.packedOption ? field.packedValue : type.proto3);
        // Proto3 fields marked optional sit in a oneof that the compiler makes for them, so the
        // oneof test excludes them and they keep presence.
        const bool implicit = type.proto3 && !field.repeated && field.oneof < 0 &&
                              field.kind != Kind::Message && field.kind != Kind::Group &&
                              field.kind != Kind::Unresolved;
        field.presence = !implicit;
        field.defaultValue = DeclaredDefault(field);
        if (!field.defaultValue.present && implicit) {
            // The zero value; an open enum's is 0 whatever it declares first.
            field.defaultValue.present = true;
        }
    }
    // Set last, so that a Lua error part way leaves the message unprepared.
    type.generation = generation_;
}

// The list is rebuilt on the first call after a change of generation. The counters start at 0 and
// 1, so the very first call builds it too. Entries from before a change must not be kept, as their
// tables may be freed.
const std::vector<Schema::TypeEntry>& Schema::Types() {
    if (typesGeneration_ != generation_) {
        types_.clear();
        typeIndex_.clear();
        for (const auto& file : files_) {
            for (MessageType& m : file->messages) {
                // Fails for a type that is hidden or whose name a later definition has taken, so a
                // name is listed once at most.
                if (Lookup(m.fullName).message == &m) {
                    typeIndex_.emplace(m.fullName, static_cast<int>(types_.size()));
                    types_.push_back({&m, nullptr});
                }
            }
            for (EnumType& e : file->enums) {
                if (Lookup(e.fullName).enumeration == &e) {
                    typeIndex_.emplace(e.fullName, static_cast<int>(types_.size()));
                    types_.push_back({nullptr, &e});
                }
            }
        }
        typesGeneration_ = generation_;
    }
    return types_;
}

int Schema::IndexOf(std::string_view fullName) {
    // Called for its effect on the index, which is built together with the list.
    Types();
    auto it = typeIndex_.find(StripDot(fullName));
    return it == typeIndex_.end() ? -1 : it->second;
}

}  // namespace binding::pb
