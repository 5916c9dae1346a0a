#include "binding/modules/pb/Schema.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

namespace binding::pb {
namespace {

namespace gp = google::protobuf;
using gp::FileDescriptorProto;

std::string_view StripDot(std::string_view name) {
    return !name.empty() && name.front() == '.' ? name.substr(1) : name;
}

// Keeps the first error of a build, placed at its line and column when the file came
// from schema text.
class BuildErrors : public gp::DescriptorPool::ErrorCollector {
  public:
    explicit BuildErrors(const gp::compiler::SourceLocationTable* locations)
        : locations_(locations) {}

    void AddError(const std::string& filename, const std::string& element,
                  const gp::Message* descriptor, ErrorLocation location,
                  const std::string& message) override {
        if (!first_.empty()) {
            return;
        }
        int line = -1;
        int column = 0;
        if (locations_ != nullptr && locations_->Find(descriptor, location, &line, &column)) {
            first_ = std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
        } else {
            first_ = filename + ": " + (element.empty() ? "" : element + ": ") + message;
        }
    }

    const std::string& First() const { return first_; }

  private:
    const gp::compiler::SourceLocationTable* locations_;
    std::string first_;
};

class TextErrors : public gp::io::ErrorCollector {
  public:
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (first_.empty()) {
            first_ = std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
        }
    }
    const std::string& First() const { return first_; }

  private:
    std::string first_;
};

struct BuildFailure {
    std::string error;
    const FileDescriptorProto* file = nullptr;
};

// Builds `files` into `pool`, each after the files it imports (a descriptor set need
// not list them in that order). Appends what was built to `built`.
BuildFailure BuildInOrder(gp::DescriptorPool& pool, std::vector<const FileDescriptorProto*> pending,
                          const gp::compiler::SourceLocationTable* locations,
                          std::vector<const FileDescriptorProto*>& built) {
    while (!pending.empty()) {
        bool progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const FileDescriptorProto& file = **it;
            bool ready = std::all_of(
                file.dependency().begin(), file.dependency().end(),
                [&](const std::string& dep) { return pool.FindFileByName(dep) != nullptr; });
            if (!ready) {
                ++it;
                continue;
            }
            BuildErrors errors(locations);
            if (pool.BuildFileCollectingErrors(file, &errors) == nullptr) {
                std::string error =
                    errors.First().empty() ? file.name() + ": cannot be built" : errors.First();
                return {error, &file};
            }
            built.push_back(&file);
            it = pending.erase(it);
            progress = true;
        }
        if (!progress) {
            // Every remaining file waits for an import that is neither loaded nor in
            // the batch, or the remaining files import each other in a cycle.
            const FileDescriptorProto& file = *pending.front();
            for (const std::string& dep : file.dependency()) {
                if (pool.FindFileByName(dep) == nullptr) {
                    return {file.name() + ": import \"" + dep + "\" is not loaded", &file};
                }
            }
            return {file.name() + ": cannot be built", &file};
        }
    }
    return {};
}

bool SameFile(const FileDescriptorProto& a, const FileDescriptorProto& b) {
    return a.SerializeAsString() == b.SerializeAsString();
}

void CollectTypeNames(const gp::DescriptorProto& message, const std::string& scope,
                      std::vector<std::string>& out) {
    std::string full = scope.empty() ? message.name() : scope + "." + message.name();
    out.push_back(full);
    for (const auto& nested : message.nested_type()) {
        CollectTypeNames(nested, full, out);
    }
    for (const auto& e : message.enum_type()) {
        out.push_back(full + "." + e.name());
    }
}

std::vector<std::string> TypeNamesOf(const FileDescriptorProto& file) {
    std::vector<std::string> names;
    for (const auto& message : file.message_type()) {
        CollectTypeNames(message, file.package(), names);
    }
    for (const auto& e : file.enum_type()) {
        names.push_back(file.package().empty() ? e.name() : file.package() + "." + e.name());
    }
    return names;
}

// A name derived from the text, so that loading the same text twice is a no-op.
std::string NameFromText(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "text-%016llx.proto",
                  static_cast<unsigned long long>(hash));
    return buffer;
}

// Type references of schema text, with the scope each is written in.
struct Reference {
    std::string name;
    std::string scope;
};

void CollectFieldReferences(const gp::FieldDescriptorProto& field, const std::string& scope,
                            std::vector<Reference>& out) {
    if (field.has_type_name()) {
        out.push_back({field.type_name(), scope});
    }
    if (field.has_extendee()) {
        out.push_back({field.extendee(), scope});
    }
}

void CollectReferences(const gp::DescriptorProto& message, const std::string& scope,
                       std::vector<Reference>& out) {
    std::string inner = scope.empty() ? message.name() : scope + "." + message.name();
    for (const auto& field : message.field()) {
        CollectFieldReferences(field, inner, out);
    }
    for (const auto& field : message.extension()) {
        CollectFieldReferences(field, inner, out);
    }
    for (const auto& nested : message.nested_type()) {
        CollectReferences(nested, inner, out);
    }
}

}  // namespace

Schema::Schema()
    : pool_(std::make_unique<gp::DescriptorPool>()),
      factory_(std::make_unique<gp::DynamicMessageFactory>(pool_.get())) {}

Schema::~Schema() = default;

Schema::LoadResult Schema::LoadSet(std::string_view data) {
    if (data.size() > static_cast<size_t>(INT_MAX)) {
        return {false, 1, "descriptor set is too large"};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const int size = static_cast<int>(data.size());
    gp::io::CodedInputStream in(bytes, size);
    std::vector<FileDescriptorProto> batch;
    std::vector<size_t> starts;
    for (;;) {
        const int start = in.CurrentPosition();
        if (start == size) {
            break;
        }
        auto fail = [&](const char* what) {
            return LoadResult{false, static_cast<size_t>(start) + 1, what};
        };
        const uint32_t tag = in.ReadTag();
        if (tag == 0) {
            return fail("invalid field tag");
        }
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
        if (length > static_cast<uint32_t>(size - at)) {
            return fail("file entry runs past the end of the data");
        }
        FileDescriptorProto file;
        if (!file.ParseFromArray(bytes + at, static_cast<int>(length))) {
            return fail("malformed file descriptor");
        }
        in.Skip(static_cast<int>(length));
        batch.push_back(std::move(file));
        starts.push_back(static_cast<size_t>(start) + 1);
    }
    AddResult added = Add(batch, nullptr);
    if (!added.error.empty()) {
        return {false, starts.empty() ? 1 : starts[added.failedIndex], added.error};
    }
    return {true, data.size(), {}};
}

std::string Schema::LoadText(std::string_view text, std::string name, std::string* usedName) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return "schema text is too large";
    }
    gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    TextErrors errors;
    gp::io::Tokenizer tokenizer(&input, &errors);
    gp::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    gp::compiler::SourceLocationTable locations;
    parser.RecordSourceLocationsTo(&locations);
    std::vector<FileDescriptorProto> batch(1);
    FileDescriptorProto& file = batch.front();
    // Named before parsing so that the parser's warnings name the file.
    file.set_name(name.empty() ? NameFromText(text) : std::move(name));
    if (!parser.Parse(&tokenizer, &file)) {
        return errors.First().empty() ? "schema text cannot be parsed" : errors.First();
    }
    if (usedName != nullptr) {
        *usedName = file.name();
    }
    AddImplicitDependencies(file);
    return Add(batch, &locations).error;
}

// Schema text arrives without its import statements; every type it names that an
// already loaded file defines makes that file one of its imports.
void Schema::AddImplicitDependencies(FileDescriptorProto& file) const {
    std::vector<Reference> references;
    for (const auto& message : file.message_type()) {
        CollectReferences(message, file.package(), references);
    }
    for (const auto& field : file.extension()) {
        CollectFieldReferences(field, file.package(), references);
    }
    for (const auto& service : file.service()) {
        for (const auto& method : service.method()) {
            references.push_back({method.input_type(), file.package()});
            references.push_back({method.output_type(), file.package()});
        }
    }
    auto addDependency = [&](const gp::FileDescriptor* found) {
        if (found == nullptr || found->name() == file.name()) {
            return;
        }
        const auto& deps = file.dependency();
        if (std::find(deps.begin(), deps.end(), found->name()) == deps.end()) {
            file.add_dependency(found->name());
        }
    };
    for (const Reference& ref : references) {
        if (ref.name.starts_with('.')) {
            addDependency(pool_->FindFileContainingSymbol(ref.name.substr(1)));
            continue;
        }
        // Innermost scope first, as the schema language resolves relative names.
        std::string scope = ref.scope;
        for (;;) {
            const std::string candidate = scope.empty() ? ref.name : scope + "." + ref.name;
            if (const gp::FileDescriptor* found = pool_->FindFileContainingSymbol(candidate)) {
                addDependency(found);
                break;
            }
            if (scope.empty()) {
                break;
            }
            const size_t dot = scope.rfind('.');
            scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
        }
    }
}

Schema::AddResult Schema::Add(std::vector<FileDescriptorProto>& batch,
                              const gp::compiler::SourceLocationTable* locations) {
    std::unordered_map<std::string, size_t> loaded;
    for (size_t i = 0; i < files_.size(); ++i) {
        loaded.emplace(files_[i].name(), i);
    }
    std::unordered_map<std::string, size_t> inBatch;
    std::vector<const FileDescriptorProto*> fresh;
    std::unordered_map<size_t, const FileDescriptorProto*> replacements;
    for (size_t i = 0; i < batch.size(); ++i) {
        const FileDescriptorProto& file = batch[i];
        if (file.name().empty()) {
            return {"a file in the set has no name", i};
        }
        auto [seen, first] = inBatch.emplace(file.name(), i);
        if (!first) {
            if (SameFile(batch[seen->second], file)) {
                continue;
            }
            return {file.name() + ": appears twice with different contents", i};
        }
        auto old = loaded.find(file.name());
        if (old == loaded.end()) {
            fresh.push_back(&file);
        } else if (!SameFile(files_[old->second], file)) {
            replacements.emplace(old->second, &file);
        }
    }
    auto indexOf = [&](const FileDescriptorProto* file) {
        return static_cast<size_t>(file - batch.data());
    };

    std::vector<const FileDescriptorProto*> built;
    if (replacements.empty()) {
        BuildFailure failure = BuildInOrder(*pool_, fresh, locations, built);
        if (failure.file != nullptr) {
            if (!built.empty()) {
                // The pool cannot forget the files of this batch it already took.
                std::vector<const FileDescriptorProto*> old;
                for (const auto& file : files_) {
                    old.push_back(&file);
                }
                auto pool = std::make_unique<gp::DescriptorPool>();
                std::vector<const FileDescriptorProto*> rebuilt;
                BuildInOrder(*pool, old, nullptr, rebuilt);
                factory_.reset();
                pool_ = std::move(pool);
                factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
                ++generation_;
            }
            return {failure.error, indexOf(failure.file)};
        }
        for (const FileDescriptorProto* file : built) {
            files_.push_back(*file);
        }
    } else {
        std::vector<const FileDescriptorProto*> all;
        for (size_t i = 0; i < files_.size(); ++i) {
            auto replaced = replacements.find(i);
            all.push_back(replaced == replacements.end() ? &files_[i] : replaced->second);
        }
        all.insert(all.end(), fresh.begin(), fresh.end());
        auto pool = std::make_unique<gp::DescriptorPool>();
        BuildFailure failure = BuildInOrder(*pool, all, locations, built);
        if (failure.file != nullptr) {
            const bool fromBatch =
                failure.file >= batch.data() && failure.file < batch.data() + batch.size();
            return {failure.error, fromBatch ? indexOf(failure.file) : 0};
        }
        std::vector<FileDescriptorProto> files;
        files.reserve(built.size());
        for (const FileDescriptorProto* file : built) {
            files.push_back(*file);
        }
        factory_.reset();
        pool_ = std::move(pool);
        factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
        files_ = std::move(files);
        ++generation_;
    }
    for (const FileDescriptorProto& file : batch) {
        Reveal(file);
    }
    return {};
}

void Schema::Reveal(const FileDescriptorProto& file) {
    if (hidden_.empty()) {
        return;
    }
    for (const std::string& name : TypeNamesOf(file)) {
        hidden_.erase(name);
    }
}

bool Schema::Hidden(const std::string& fullName) const {
    return !hidden_.empty() && hidden_.contains(fullName);
}

void Schema::Clear() {
    factory_.reset();
    pool_ = std::make_unique<gp::DescriptorPool>();
    factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
    files_.clear();
    hidden_.clear();
    ++generation_;
}

void Schema::Clear(std::string_view type) {
    std::string name(StripDot(type));
    if (pool_->FindMessageTypeByName(name) != nullptr ||
        pool_->FindEnumTypeByName(name) != nullptr) {
        hidden_.insert(std::move(name));
    }
}

const gp::Descriptor* Schema::FindMessage(std::string_view name) const {
    std::string full(StripDot(name));
    const gp::Descriptor* found = pool_->FindMessageTypeByName(full);
    return found != nullptr && !Hidden(full) ? found : nullptr;
}

const gp::EnumDescriptor* Schema::FindEnum(std::string_view name) const {
    std::string full(StripDot(name));
    const gp::EnumDescriptor* found = pool_->FindEnumTypeByName(full);
    return found != nullptr && !Hidden(full) ? found : nullptr;
}

const gp::Message* Schema::Prototype(const gp::Descriptor* type) {
    return factory_->GetPrototype(type);
}

namespace {

void ListMessage(const gp::Descriptor* message, const std::unordered_set<std::string>& hidden,
                 std::vector<Schema::TypeEntry>& out) {
    if (!hidden.contains(message->full_name())) {
        out.push_back({message, nullptr});
    }
    for (int i = 0; i < message->nested_type_count(); ++i) {
        ListMessage(message->nested_type(i), hidden, out);
    }
    for (int i = 0; i < message->enum_type_count(); ++i) {
        if (!hidden.contains(message->enum_type(i)->full_name())) {
            out.push_back({nullptr, message->enum_type(i)});
        }
    }
}

}  // namespace

std::vector<Schema::TypeEntry> Schema::Types() const {
    std::vector<TypeEntry> out;
    for (const FileDescriptorProto& proto : files_) {
        const gp::FileDescriptor* file = pool_->FindFileByName(proto.name());
        if (file == nullptr) {
            continue;
        }
        for (int i = 0; i < file->message_type_count(); ++i) {
            ListMessage(file->message_type(i), hidden_, out);
        }
        for (int i = 0; i < file->enum_type_count(); ++i) {
            if (!hidden_.contains(file->enum_type(i)->full_name())) {
                out.push_back({nullptr, file->enum_type(i)});
            }
        }
    }
    return out;
}

}  // namespace binding::pb
