// Schema text: parsed by libprotoc's parser, checked here for what the codec relies on
// (every type name resolves, field numbers are unique), then loaded like a descriptor.
#include <google/protobuf/arena.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <climits>
#include <cstdio>
#include <unordered_set>

#include "binding/modules/pb/Schema.h"

namespace binding::pb {
namespace {

namespace gp = google::protobuf;
using gp::DescriptorProto;
using gp::FieldDescriptorProto;
using gp::FileDescriptorProto;
using Location = gp::DescriptorPool::ErrorCollector::ErrorLocation;

// Deepest nesting of blocks ("{ ... }") the parser is given. The parser descends once
// per block, so this bounds its use of the C stack.
constexpr int kMaxNesting = 100;

std::string Position(int line, int column) {
    return std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": ";
}

// Tokenizer and parser report to the same object, so the error kept is the earliest from either;
// later ones are often only consequences of it.
class TextErrors : public gp::io::ErrorCollector {
  public:
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (first_.empty()) {
            first_ = Position(line, column) + message;
        }
    }
    const std::string& First() const { return first_; }

  private:
    std::string first_;
};

// Serves the nesting pass, which only counts brackets. The real parse meets the same faulty tokens
// again and reports them.
class IgnoreErrors : public gp::io::ErrorCollector {
  public:
    void AddError(int, gp::io::ColumnNumber, const std::string&) override {}
};

// Where the text opens its block number kMaxNesting + 1, if it does.
std::string CheckNesting(std::string_view text, const std::string& name) {
    // Working on tokens means that brackets inside strings and comments do not count. This pass
    // has to come before the parser, whose recursion it bounds.
    gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    IgnoreErrors ignore;
    gp::io::Tokenizer tokenizer(&input, &ignore);
    int depth = 0;
    while (tokenizer.Next()) {
        const auto& token = tokenizer.current();
        if (token.type != gp::io::Tokenizer::TYPE_SYMBOL) {
            continue;
        }
        if (token.text == "{" || token.text == "<" || token.text == "[" || token.text == "(") {
            // The 100th open bracket is still accepted and the 101st fails. The four kinds share
            // one count, and a closing bracket is not matched against its opener.
            if (++depth > kMaxNesting) {
                return name + ":" + Position(token.line, token.column) +
                       "definitions nested deeper than " + std::to_string(kMaxNesting) + " levels";
            }
        } else if (token.text == "}" || token.text == ">" || token.text == "]" ||
                   token.text == ")") {
            // Stays at 0 for a stray closing bracket; a negative count would let later text nest
            // deeper than the limit.
            depth = depth > 0 ? depth - 1 : 0;
        }
    }
    return {};
}

// A name derived from the text, so that loading the same text twice is a no-op.
std::string NameFromText(std::string_view text) {
    // Each byte is mixed in by xor and a multiplication that wraps at 64 bits. Since the text
    // decides the name, an edited text without a given name is normally added beside the old one
    // and does not replace it.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    // The name takes 5 + 16 + 6 = 27 characters and a terminator, which fits.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "text-%016llx.proto",
                  static_cast<unsigned long long>(hash));
    return buffer;
}

// The parser leaves field options uninterpreted; the codec needs `packed`.
void InterpretPacked(DescriptorProto& message) {
    for (FieldDescriptorProto& field : *message.mutable_field()) {
        // Asking for mutable options would create an empty options message and so change the
        // serialized bytes.
        if (!field.has_options()) {
            continue;
        }
        auto* options = field.mutable_options()->mutable_uninterpreted_option();
        for (auto it = options->begin(); it != options->end();) {
            // Matches only the plain one-part name with the value true or false. Anything else
            // stays in the uninterpreted list.
            if (it->name_size() == 1 && !it->name(0).is_extension() &&
                it->name(0).name_part() == "packed" &&
                (it->identifier_value() == "true" || it->identifier_value() == "false")) {
                field.mutable_options()->set_packed(it->identifier_value() == "true");
                // Erasing returns the position of the next option, so the loop advances only in
                // the other branch.
                it = options->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (DescriptorProto& nested : *message.mutable_nested_type()) {
        InterpretPacked(nested);
    }
}

}  // namespace

// Nothing reaches the loaded state before the final Add, so every error return leaves the schema
// as it was. The order matters: nesting is checked before parsing, and packed is interpreted
// before BuildFile reads it.
std::string Schema::LoadText(lua_State* L, std::string_view text, std::string name,
                             std::string* usedName) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return "schema text is too large";
    }
    // Comes first because the errors below may carry the name.
    if (name.empty()) {
        name = NameFromText(text);
    }
    if (std::string error = CheckNesting(text, name); !error.empty()) {
        return error;
    }
    auto arena = std::make_shared<gp::Arena>();
    auto* proto = gp::Arena::CreateMessage<FileDescriptorProto>(arena.get());
    {
        gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        TextErrors errors;
        gp::io::Tokenizer tokenizer(&input, &errors);
        gp::compiler::Parser parser;
        parser.RecordErrorsTo(&errors);
        // Positions are looked up by the address of a descriptor element, so the elements must
        // stay where they are until the checks below are done.
        gp::compiler::SourceLocationTable locations;
        parser.RecordSourceLocationsTo(&locations);
        // Named before parsing so that the parser's warnings name the file.
        proto->set_name(name);
        if (!parser.Parse(&tokenizer, proto)) {
            // The fallback text matters because an empty string would tell the caller that loading
            // succeeded.
            return errors.First().empty() ? "schema text cannot be parsed" : errors.First();
        }
        // Source positions would make the bytes differ after a mere change of layout. Without
        // them, reformatted text under the same name counts as unchanged in Add.
        proto->clear_source_code_info();
        for (DescriptorProto& message : *proto->mutable_message_type()) {
            InterpretPacked(message);
        }

        // Serialized only after the steps above, since these are the bytes that Add compares.
        std::unique_ptr<File> file = BuildFile(arena, proto, proto->SerializeAsString());
        // Types defined by this text are not in the registry until Add, so the checks need them
        // listed here. The views point into the file's tables, which stay in place when the file
        // pointer is moved.
        std::unordered_set<std::string_view> own;
        for (const MessageType& m : file->messages) {
            own.insert(m.fullName);
        }
        for (const EnumType& e : file->enums) {
            own.insert(e.fullName);
        }
        auto defined = [&](const std::string& full) {
            return own.contains(full) || Lookup(full).message != nullptr ||
                   Lookup(full).enumeration != nullptr;
        };
        // Searches scopes in the same order as Resolve, from the innermost outwards, but also
        // accepts the types of this text. A hidden type from another file does not count as
        // defined.
        auto resolves = [&](std::string_view typeName, std::string_view scope) {
            if (typeName.starts_with('.')) {
                return defined(std::string(typeName.substr(1)));
            }
            for (;;) {
                std::string candidate(scope);
                if (!scope.empty()) {
                    candidate.push_back('.');
                }
                candidate.append(typeName);
                if (defined(candidate)) {
                    return true;
                }
                if (scope.empty()) {
                    return false;
                }
                const size_t dot = scope.rfind('.');
                scope = dot == std::string_view::npos ? std::string_view() : scope.substr(0, dot);
            }
        };
        // Falls back on the file name when the parser recorded no position for the element.
        auto at = [&](const gp::Message* element, Location where) {
            int line = 0;
            int column = 0;
            return locations.Find(element, where, &line, &column) ? Position(line, column)
                                                                  : name + ": ";
        };
        // The type tables list messages in the order the descriptor nests them, so the
        // walk below meets them in the same order.
        size_t index = 0;
        std::string error;
        // A lambda cannot name itself, so it is passed in as its own first argument in order to
        // recurse.
        auto check = [&](auto& self, const DescriptorProto& message) -> void {
            const MessageType& type = file->messages[index++];
            std::unordered_map<int, const FieldDescriptorProto*> numbers;
            for (const FieldDescriptorProto& field : message.field()) {
                // Once an error is set, no further field is checked. An early return skips nested
                // messages, so the index falls behind the walk but cannot run past the end of the
                // list.
                if (!error.empty()) {
                    return;
                }
                if (field.has_type_name() && !resolves(field.type_name(), type.fullName)) {
                    error = at(&field, Location::TYPE) + "\"" + field.type_name() +
                            "\" is not defined.";
                    return;
                }
                // The number lookup keeps one field per number, so a second one would be
                // unreachable there. On a clash the map still holds the earlier field, which the
                // message names.
                auto [seen, fresh] = numbers.emplace(field.number(), &field);
                if (!fresh) {
                    error = at(&field, Location::NUMBER) + "Field number " +
                            std::to_string(field.number()) + " has already been used in \"" +
                            type.fullName + "\" by field \"" + seen->second->name() + "\".";
                    return;
                }
            }
            for (const DescriptorProto& nested : message.nested_type()) {
                self(self, nested);
            }
        };
        for (const DescriptorProto& message : proto->message_type()) {
            check(check, message);
        }
        if (!error.empty()) {
            return error;
        }
        // Written only on success, so a failed load leaves the caller's string alone.
        if (usedName != nullptr) {
            *usedName = name;
        }
        std::vector<std::unique_ptr<File>> batch;
        batch.push_back(std::move(file));
        // Replaces a file loaded earlier under the same name, or keeps that file's tables when the
        // bytes are equal.
        Add(L, std::move(batch));
    }
    return {};
}

}  // namespace binding::pb
