/*
 * Walks protobuf wire bytes from front to back and builds Lua tables as it goes, with no message
 * object in between. DecodeMessage starts a Decoder at depth 0. Its Message method reads a tag,
 * looks the field number up in the schema and lets Value, Scalar, Entry or Nested leave the result
 * on the Lua stack to be stored; Nested calls Message again for submessages. Failures travel up as
 * false with the text kept in the Decoder, and DecodeMessage then puts the stack back.
 * PushDefaults builds a type's table of defaults and caches it in the Lua registry.
 */
#include "binding/modules/pb/Decoder.h"

#include <bit>
#include <vector>

#include "binding/modules/pb/Values.h"
#include "binding/modules/pb/Wire.h"

namespace binding::pb {
namespace {

const char* WireName(uint32_t wire) {
    static const char* const kNames[] = {"varint", "64bit", "bytes",     "gstart",
                                         "gend",   "32bit", "<unknown>", "<unknown>"};
    // The wire type is a three-bit number, so the mask keeps the lookup inside the eight names,
    // with 6 and 7 as the undefined ones.
    return kNames[wire & 7];
}

// One bit per field of a message: whether the data carried it.
class Seen {
  public:
    // Up to 256 fields fit in the four inline words without an allocation; 300 fields take (300 +
    // 63) / 64 = 5 words on the heap. In the inline case words_ points into the object itself, so
    // a Seen must stay where it was built and not be copied.
    explicit Seen(size_t fields) {
        if (fields > kInline * 64) {
            heap_.assign((fields + 63) / 64, 0);
            words_ = heap_.data();
        }
    }
    // Field 70 is bit 70 % 64 = 6 of word 70 / 64 = 1. The index is not checked, so it must stay
    // below the count given to the constructor.
    bool Test(size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    void Set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }

  private:
    static constexpr size_t kInline = 4;
    uint64_t inline_[kInline] = {};
    std::vector<uint64_t> heap_;
    uint64_t* words_ = inline_;
};

// True when the field's type, or the message or enum it refers to, is not resolved. It is asked
// once a field turns up in the data, so a message type with such a field still decodes while that
// field is absent.
bool Missing(const Field& field) {
    return field.kind == Kind::Unresolved ||
           ((field.kind == Kind::Message || field.kind == Kind::Group) &&
            field.message == nullptr) ||
           (field.kind == Kind::Enum && field.enumeration == nullptr);
}

// State of one decode call. It keeps references to the schema and options and a bare pointer to
// the data, so all three must outlive it. While Message runs, the names table sits at `names`, the
// open array or map, if there is one, at names + 1, and values in transit above that.
class Decoder {
  public:
    Decoder(lua_State* L, Schema& schema, const Options& options, const uint8_t* data, size_t size)
        : L_(L), schema_(schema), options_(options), begin_(data), size_(size) {}

    // Decodes [p, end) into a new table (pushed) or the table at `into`. A group's
    // contents end at its end tag, after which `p` is left.
    bool Message(MessageType& type, const uint8_t*& p, const uint8_t* end, int depth, int into,
                 uint32_t group) {
        // The outermost message has depth 0, so depth 100 still passes and 101 is refused. The
        // check bounds the C++ recursion, whose depth is otherwise set by the data.
        if (depth > kMaxDepth) {
            return Fail("messages nested more than " + std::to_string(kMaxDepth) + " deep in '" +
                        type.fullName + "' at byte " + Offset(p));
        }
        // Asked for again at each level, because the slots of the outer levels stay in use while
        // an inner message is decoded.
        if (!lua_checkstack(L_, 16)) {
            return Fail("Lua stack exhausted");
        }
        schema_.Prepare(L_, type);
        const bool fresh = into == 0;
        int table = into;
        if (fresh) {
            // Oneofs count too, since each can add an entry under its own name. The cap keeps a
            // type with hundreds of fields from reserving room that a sparse message would not
            // use: 100 fields and 2 oneofs ask for 32 slots, not 102.
            const size_t hint = type.fields.size() + type.oneofs.size();
            lua_createtable(L_, 0, static_cast<int>(hint < 32 ? hint : 32));
            table = lua_gettop(L_);
        }
        // This table gives the Lua string of a field or oneof by slot number, so a key is fetched
        // with one raw read instead of being made from C++ text.
        lua_rawgeti(L_, LUA_REGISTRYINDEX, type.names);
        const int names = lua_gettop(L_);
        const int array = names + 1;  // the repeated field being filled, if any
        Seen seen(type.fields.size());
        // SIZE_MAX means that no array is open. Otherwise this is the index of the field whose
        // table lies at `array`, and for a list `count` is the last position filled in it.
        size_t current = SIZE_MAX;
        int count = 0;
        // Only a group has to see its end tag; any other message is complete when its bytes run
        // out.
        bool ended = group == 0;

        while (p < end) {
            const uint8_t* start = p;
            uint64_t tag = 0;
            // A tag is the field number shifted left by three, plus the wire type: 0x08 is field 1
            // as a varint. It has to fit in 32 bits, and field number 0 does not exist.
            if (!ReadVarint(p, end, tag) || tag > UINT32_MAX || (tag >> 3) == 0) {
                return Malformed(type, start);
            }
            const auto number = static_cast<uint32_t>(tag >> 3);
            const auto wire = static_cast<uint32_t>(tag & 7);
            if (wire > kFixed32) {
                return Malformed(type, start);
            }
            // Outside a group `group` is 0, and `number` cannot be 0 here, so a stray end tag
            // fails the same comparison as one that closes the wrong group.
            if (wire == kEndGroup) {
                if (number != group) {
                    return Malformed(type, start);
                }
                ended = true;
                break;
            }
            const Field* field = type.FindNumber(number);
            if (field == nullptr) {
                // `current` is left alone, so an unknown field between two elements does not close
                // the open array.
                if (!Skip(p, end, wire, number, depth)) {
                    return Malformed(type, start);
                }
                continue;
            }
            if (Missing(*field)) {
                return Fail("type '" + std::string(field->typeName) + "' of field '" +
                            type.fullName + "." + std::string(field->name) + "' is not loaded");
            }
            // FindNumber has to return a pointer into type.fields for this subtraction to hold;
            // the result is also the field's bit in `seen`.
            const size_t index = static_cast<size_t>(field - type.fields.data());
            if (field->repeated) {
                // Records of one field that follow each other share the open table and keep
                // counting. When another known field came in between, the table is fetched again
                // and the count resumes from its length: three elements, another field, then one
                // more puts the last at position 4.
                if (current != index) {
                    lua_settop(L_, names);
                    count = OpenArray(*field, seen.Test(index) || !fresh, table, names, start, end);
                    current = index;
                }
                seen.Set(index);
                if (field->map) {
                    if (wire != kBytes) {
                        return Mismatch(*field, wire, start);
                    }
                    const uint8_t* entry = nullptr;
                    size_t length = 0;
                    if (!Length(p, end, entry, length)) {
                        return Malformed(type, start);
                    }
                    // Entry leaves the key and the value on top of the map table, which is what
                    // the raw set below expects. A key that occurs twice keeps its later value.
                    if (!Entry(*field, entry, entry + length, depth)) {
                        return false;
                    }
                    lua_rawset(L_, array);
                } else if (wire == kBytes && IsScalar(field->kind)) {
                    // A scalar field takes packed data whether or not it is declared packed, and
                    // the branch below takes single elements of a packed field. Strings and bytes
                    // do not come here, as their kinds are not scalar, so each such record is one
                    // element.
                    const uint8_t* packed = nullptr;
                    size_t length = 0;
                    if (!Length(p, end, packed, length)) {
                        return Malformed(type, start);
                    }
                    const uint8_t* stop = packed + length;
                    const uint32_t element = WireOf(field->kind);
                    while (packed < stop) {
                        // Bounded by the record's own end, not the message's. With fixed32
                        // elements and a length of 6, the first takes 4 bytes and the second fails
                        // on the 2 that are left.
                        if (!Scalar(*field, element, packed, stop)) {
                            return Malformed(type, start);
                        }
                        lua_rawseti(L_, array, ++count);
                    }
                } else {
                    if (wire != WireOf(field->kind)) {
                        return Mismatch(*field, wire, start);
                    }
                    if (!Value(*field, wire, p, end, depth, type, start)) {
                        return false;
                    }
                    lua_rawseti(L_, array, ++count);
                }
                continue;
            }
            // The open array has to be closed before a single field is handled: the merge below
            // cuts the stack back to `names`, which would drop the array while `current` still
            // claimed it was there.
            if (current != SIZE_MAX) {
                lua_settop(L_, names);
                current = SIZE_MAX;
            }
            if (wire != WireOf(field->kind)) {
                return Mismatch(*field, wire, start);
            }
            // This key stays on the stack beneath the value until the raw set consumes both.
            lua_rawgeti(L_, names, field->nameSlot);
            bool merged = false;
            if ((field->kind == Kind::Message || field->kind == Kind::Group) &&
                (seen.Test(index) || !fresh)) {
                // A message that arrives again merges into the one already there.
                lua_pushvalue(L_, -1);
                // A raw read, so a default reached through a metatable is not mistaken for a
                // stored message. A oneof member that was dropped in the meantime reads as nil and
                // starts again as a new table.
                lua_rawget(L_, table);
                if (lua_type(L_, -1) == LUA_TTABLE) {
                    if (!Nested(*field, wire, p, end, depth, lua_gettop(L_), type, start)) {
                        return false;
                    }
                    // Nested filled the stored table in place, so there is nothing to set; this
                    // drops the table and the unused key.
                    lua_settop(L_, names);
                    merged = true;
                } else {
                    lua_pop(L_, 1);
                }
            }
            if (!merged) {
                if (!Value(*field, wire, p, end, depth, type, start)) {
                    return false;
                }
                lua_rawset(L_, table);
            }
            seen.Set(index);
            if (field->oneof >= 0) {
                OneofArrived(type, *field, table, names);
            }
        }
        // The data ended inside a group whose end tag did not come.
        if (!ended) {
            return Malformed(type, p);
        }
        lua_settop(L_, names);
        FillDefaults(type, seen, fresh, table, names);
        // Removes the names table. A new table is then on top as the result; with `into` the stack
        // is back to where it was on entry.
        lua_settop(L_, names - 1);
        return true;
    }

    const std::string& Error() const { return error_; }

  private:
    // Records which member of a oneof arrived, under the oneof's name; an earlier member
    // of the same oneof is dropped, so the last one on the wire wins.
    void OneofArrived(const MessageType& type, const Field& field, int table, int names) {
        // Suppose members a and b share a oneof and both arrive, a first. The slot then reads "a",
        // which differs from "b", so the entry for a is set to nil and the oneof's name is pointed
        // at "b". The new member's value is already stored by then, and the comparison keeps a
        // member that arrives twice from erasing itself.
        lua_rawgeti(L_, names, type.OneofSlot(field.oneof));
        lua_pushvalue(L_, -1);
        lua_rawget(L_, table);
        lua_rawgeti(L_, names, field.nameSlot);
        if (lua_type(L_, -2) == LUA_TSTRING && !lua_rawequal(L_, -1, -2)) {
            lua_pushvalue(L_, -2);
            lua_pushnil(L_);
            lua_rawset(L_, table);
        }
        lua_remove(L_, -2);
        lua_rawset(L_, table);
    }

    // Opens the array (or map) table of a repeated field at the top of the stack: the
    // one already in the message when `existing`, else a new one sized for the
    // field's records in the rest of the data. Returns its current length.
    int OpenArray(const Field& field, bool existing, int table, int names, const uint8_t* from,
                  const uint8_t* end) {
        if (existing) {
            lua_rawgeti(L_, names, field.nameSlot);
            lua_rawget(L_, table);
            // A table supplied by the caller may hold nothing, or something other than a table,
            // under this name; such a value is popped and replaced by a new table.
            if (lua_type(L_, -1) == LUA_TTABLE) {
                return static_cast<int>(lua_objlen(L_, -1));
            }
            lua_pop(L_, 1);
        }
        // `from` is the start of the record being read, so that record is counted as well.
        const int records = CountRecords(from, end, field.number);
        if (field.map) {
            lua_createtable(L_, 0, records);
        } else {
            int elements = records;
            if (field.packed || IsScalar(field.kind)) {
                elements = PackedElements(field, from, end, records);
            }
            lua_createtable(L_, elements, 0);
        }
        // The new table is stored in the message right away and a reference stays on the stack, so
        // elements set later need no final step to attach them.
        lua_rawgeti(L_, names, field.nameSlot);
        lua_pushvalue(L_, -2);
        lua_rawset(L_, table);
        return 0;
    }

    // How many records of field `number` follow in [p, end), counting up to the first
    // group or damage (only a size hint).
    static int CountRecords(const uint8_t* p, const uint8_t* end, uint32_t number) {
        // An estimate that is too low costs only table growth, so stopping early at damage is
        // harmless here; the main loop reports the damage when it gets there.
        int records = 0;
        while (p < end) {
            uint64_t tag = 0;
            if (!ReadVarint(p, end, tag)) {
                break;
            }
            if ((tag >> 3) == number) {
                ++records;
            }
            if (!SkipFlat(p, end, static_cast<uint32_t>(tag & 7))) {
                break;
            }
        }
        return records;
    }

    // The elements of a packed scalar field's first record (at `p`), or `records` when
    // the data holds its elements one by one.
    static int PackedElements(const Field& field, const uint8_t* p, const uint8_t* end,
                              int records) {
        uint64_t tag = 0;
        uint64_t length = 0;
        if (!ReadVarint(p, end, tag) || (tag & 7) != kBytes || !ReadVarint(p, end, length) ||
            length > static_cast<uint64_t>(end - p)) {
            return records;
        }
        if (IsFixed32(field.kind)) {
            return static_cast<int>(length / 4);
        }
        if (IsFixed64(field.kind)) {
            return static_cast<int>(length / 8);
        }
        // The last byte of a varint has its top bit clear, so counting bytes below 0x80 counts the
        // elements: 96 01 05 in hex holds two of them, 150 and 5.
        int elements = 0;
        for (const uint8_t* q = p; q < p + length; ++q) {
            elements += *q < 0x80;
        }
        return elements;
    }

    // Moves `p` past one value that is not a group. Lengths are compared with the bytes remaining
    // before `p` moves, so a huge length cannot carry the pointer beyond `end`. Group tags fall to
    // the default and fail, which is where CountRecords stops and how Skip rejects a stray end
    // tag.
    static bool SkipFlat(const uint8_t*& p, const uint8_t* end, uint32_t wire) {
        uint64_t value = 0;
        switch (wire) {
            case kVarint:
                return ReadVarint(p, end, value);
            case kFixed64:
                if (end - p < 8) {
                    return false;
                }
                p += 8;
                return true;
            case kFixed32:
                if (end - p < 4) {
                    return false;
                }
                p += 4;
                return true;
            case kBytes:
                if (!ReadVarint(p, end, value) || value > static_cast<uint64_t>(end - p)) {
                    return false;
                }
                p += value;
                return true;
            default:
                return false;
        }
    }

    // Skips an unknown field, a group with everything in it.
    bool Skip(const uint8_t*& p, const uint8_t* end, uint32_t wire, uint32_t number, int depth) {
        if (wire != kStartGroup) {
            return SkipFlat(p, end, wire);
        }
        // Unknown groups count toward the same limit as known messages, since skipping them
        // recurses too. Going over it is reported by the caller as malformed data.
        if (depth + 1 > kMaxDepth) {
            return false;
        }
        while (p < end) {
            uint64_t tag = 0;
            if (!ReadVarint(p, end, tag) || tag > UINT32_MAX || (tag >> 3) == 0) {
                return false;
            }
            const auto inner = static_cast<uint32_t>(tag >> 3);
            if ((tag & 7) == kEndGroup) {
                // The end tag must carry the number of the group it closes; groups inside were
                // already consumed by the recursive call.
                return inner == number;
            }
            if (!Skip(p, end, static_cast<uint32_t>(tag & 7), inner, depth + 1)) {
                return false;
            }
        }
        return false;
    }

    // Reads a length prefix and returns the span behind it, leaving `p` after the span. The bytes
    // are not copied, so `start` points into the input.
    static bool Length(const uint8_t*& p, const uint8_t* end, const uint8_t*& start,
                       size_t& length) {
        uint64_t value = 0;
        if (!ReadVarint(p, end, value) || value > static_cast<uint64_t>(end - p)) {
            return false;
        }
        start = p;
        length = static_cast<size_t>(value);
        p += length;
        return true;
    }

    // Pushes one value whose wire type has been checked.
    bool Value(const Field& field, uint32_t wire, const uint8_t*& p, const uint8_t* end, int depth,
               const MessageType& type, const uint8_t* start) {
        // Leaves exactly one value on the stack when it succeeds. `type` and `start` are used only
        // to word an error at the record's first byte.
        switch (field.kind) {
            case Kind::Message:
            case Kind::Group:
                return Nested(field, wire, p, end, depth, 0, type, start);
            case Kind::String:
            case Kind::Bytes: {
                const uint8_t* bytes = nullptr;
                size_t length = 0;
                if (!Length(p, end, bytes, length)) {
                    return Malformed(type, start);
                }
                lua_pushlstring(L_, reinterpret_cast<const char*>(bytes), length);
                return true;
            }
            default:
                return Scalar(field, wire, p, end) || Malformed(type, start);
        }
    }

    // A group's contents lie directly in the parent's data, so `p` itself is passed on and ends up
    // behind the end tag. A length-delimited message gets its own span, which keeps it from
    // reading into the parent's fields, and `p` has already moved past it. `into` is 0 for a new
    // table or the stack index of the one to merge into.
    bool Nested(const Field& field, uint32_t wire, const uint8_t*& p, const uint8_t* end, int depth,
                int into, const MessageType& type, const uint8_t* start) {
        auto& inner = *const_cast<MessageType*>(field.message);
        if (wire == kStartGroup) {
            return Message(inner, p, end, depth + 1, into, field.number);
        }
        const uint8_t* body = nullptr;
        size_t length = 0;
        if (!Length(p, end, body, length)) {
            return Malformed(type, start);
        }
        return Message(inner, body, body + length, depth + 1, into, 0);
    }

    // Pushes a scalar read from [p, end) in the wire form `wire` (already checked).
    bool Scalar(const Field& field, uint32_t wire, const uint8_t*& p, const uint8_t* end) {
        if (wire == kFixed32) {
            if (end - p < 4) {
                return false;
            }
            const uint32_t v = LoadFixed32(p);
            p += 4;
            switch (field.kind) {
                case Kind::Float:
                    lua_pushnumber(L_, static_cast<double>(std::bit_cast<float>(v)));
                    break;
                case Kind::SFixed32:
                    lua_pushnumber(L_, static_cast<int32_t>(v));
                    break;
                default:
                    lua_pushnumber(L_, v);
                    break;
            }
            return true;
        }
        if (wire == kFixed64) {
            if (end - p < 8) {
                return false;
            }
            const uint64_t v = LoadFixed64(p);
            p += 8;
            switch (field.kind) {
                case Kind::Double:
                    lua_pushnumber(L_, std::bit_cast<double>(v));
                    break;
                case Kind::SFixed64:
                    PushInt64(L_, static_cast<int64_t>(v), options_);
                    break;
                default:
                    PushUInt64(L_, v, options_);
                    break;
            }
            return true;
        }
        uint64_t v = 0;
        if (!ReadVarint(p, end, v)) {
            return false;
        }
        switch (field.kind) {
            case Kind::Int32:
                // The low 32 bits are kept. A negative int32 travels sign-extended to 64 bits, so
                // -1 arrives as ten bytes with all 64 bits set and the cast gives -1 again.
                lua_pushnumber(L_, static_cast<int32_t>(v));
                break;
            case Kind::UInt32:
                lua_pushnumber(L_, static_cast<uint32_t>(v));
                break;
            case Kind::SInt32:
                // Zigzag puts the sign in the lowest bit: 0, 1, 2, 3 stand for 0, -1, 1, -2.
                lua_pushnumber(L_, UnZigZag32(static_cast<uint32_t>(v)));
                break;
            case Kind::Int64:
                PushInt64(L_, static_cast<int64_t>(v), options_);
                break;
            case Kind::SInt64:
                PushInt64(L_, UnZigZag64(v), options_);
                break;
            case Kind::Bool:
                lua_pushboolean(L_, v != 0);
                break;
            case Kind::Enum:
                PushEnum(L_, field.enumeration, static_cast<int32_t>(v), options_);
                break;
            default:
                PushUInt64(L_, v, options_);
                break;
        }
        return true;
    }

    // Pushes a map entry's key and value; a missing one is its zero value.
    bool Entry(const Field& field, const uint8_t* p, const uint8_t* end, int depth) {
        auto& entry = *const_cast<MessageType*>(field.message);
        schema_.Prepare(L_, entry);
        const Field* key = entry.FindNumber(1);
        const Field* value = entry.FindNumber(2);
        if (key == nullptr || value == nullptr || Missing(*key) || Missing(*value)) {
            return Fail("map entry type '" + entry.fullName + "' lacks its key or value");
        }
        // The first pass only notes where the key and the value start, and the second decodes
        // them. This gives the stack order key, then value, even if the wire has them reversed,
        // and the last of several duplicates counts.
        const uint8_t* spans[2] = {nullptr, nullptr};
        while (p < end) {
            const uint8_t* start = p;
            uint64_t tag = 0;
            if (!ReadVarint(p, end, tag) || tag > UINT32_MAX || (tag >> 3) == 0) {
                return Malformed(entry, start);
            }
            const auto number = static_cast<uint32_t>(tag >> 3);
            const auto wire = static_cast<uint32_t>(tag & 7);
            if (number == 1 || number == 2) {
                const Field& f = number == 1 ? *key : *value;
                if (wire != WireOf(f.kind)) {
                    return Mismatch(f, wire, start);
                }
                spans[number - 1] = start;
            }
            if (!Skip(p, end, wire, number, depth)) {
                return Malformed(entry, start);
            }
        }
        for (int i = 0; i < 2; ++i) {
            const Field& f = i == 0 ? *key : *value;
            if (spans[i] == nullptr) {
                if (f.kind == Kind::Message) {
                    // An empty range decodes to a table with just the defaults the options ask
                    // for, the same as a message sent with no content.
                    const uint8_t* none = p;
                    if (!Message(*const_cast<MessageType*>(f.message), none, none, depth + 1, 0,
                                 0)) {
                        return false;
                    }
                } else {
                    PushZero(f);
                }
                continue;
            }
            const uint8_t* q = spans[i];
            uint64_t tag = 0;
            // The result needs no check, because the first pass already read this same tag.
            ReadVarint(q, end, tag);
            if (!Value(f, static_cast<uint32_t>(tag & 7), q, end, depth, entry, spans[i])) {
                return false;
            }
        }
        return true;
    }

    // A default recorded in the schema comes first; the switch serves fields that have none.
    void PushZero(const Field& field) {
        if (field.defaultValue.present) {
            PushDefault(L_, field, options_);
            return;
        }
        switch (field.kind) {
            case Kind::Bool:
                lua_pushboolean(L_, 0);
                break;
            case Kind::String:
            case Kind::Bytes:
                lua_pushliteral(L_, "");
                break;
            case Kind::Enum:
                PushEnum(L_, field.enumeration, 0, options_);
                break;
            default:
                lua_pushnumber(L_, 0);
                break;
        }
    }

    // Fields the data did not carry, as the options ask: empty tables for repeated and
    // map fields, defaults for scalars, and the defaults metatable.
    void FillDefaults(MessageType& type, const Seen& seen, bool fresh, int table, int names) {
        Options::Defaults mode = options_.defaults;
        // Settled for each message type on its own, so a proto2 message nested in a proto3 one
        // still leaves its missing scalars nil.
        if (mode == Options::Defaults::Auto) {
            mode = type.proto3 ? Options::Defaults::Use : Options::Defaults::None;
        }
        // Metatable mode needs real empty tables here, because PushDefaults leaves repeated fields
        // out and they would otherwise read as nil.
        const bool arrays = mode == Options::Defaults::Use ||
                            mode == Options::Defaults::Metatable ||
                            (mode == Options::Defaults::None && options_.defaultArray);
        const bool scalars = mode == Options::Defaults::Use;
        if (arrays || scalars) {
            for (size_t i = 0; i < type.fields.size(); ++i) {
                const Field& field = type.fields[i];
                if (seen.Test(i)) {
                    continue;
                }
                // Members of a oneof stay nil so that a default is not taken for the member that
                // was sent, and missing message fields stay nil as well.
                if (field.repeated ? !arrays
                                   : !scalars || field.oneof >= 0 || !field.defaultValue.present ||
                                         !IsScalarOrText(field)) {
                    continue;
                }
                // A table passed in by the caller may already hold the field, and what it holds
                // wins over the default.
                if (!fresh) {
                    lua_rawgeti(L_, names, field.nameSlot);
                    lua_rawget(L_, table);
                    const bool kept = lua_type(L_, -1) != LUA_TNIL;
                    lua_pop(L_, 1);
                    if (kept) {
                        continue;
                    }
                }
                lua_rawgeti(L_, names, field.nameSlot);
                if (field.repeated) {
                    lua_createtable(L_, 0, 0);
                } else {
                    PushDefault(L_, field, options_);
                }
                lua_rawset(L_, table);
            }
        }
        // This replaces any metatable a table passed in by the caller had.
        if (mode == Options::Defaults::Metatable) {
            PushDefaults(L_, schema_, options_, type);
            lua_setmetatable(L_, table);
        }
    }

    static bool IsScalarOrText(const Field& field) {
        return IsScalar(field.kind) || field.kind == Kind::String || field.kind == Kind::Bytes;
    }

    // Counted from 1 and from the start of the whole input, also inside nested messages, because
    // those are decoded in place.
    std::string Offset(const uint8_t* at) const { return std::to_string(at - begin_ + 1); }

    bool Malformed(const MessageType& type, const uint8_t* at) {
        return Fail("malformed or truncated data for '" + type.fullName + "' at byte " +
                    Offset(at) + " of " + std::to_string(size_));
    }

    bool Mismatch(const Field& field, uint32_t wire, const uint8_t* at) {
        return Fail(std::string("type mismatch for ") + (field.packed ? "packed " : "") +
                    (field.repeated ? "repeated " : "") + "field '" + std::string(field.name) +
                    "' at offset " + Offset(at) + ", " + WireName(WireOf(field.kind)) +
                    " expected for type " + KindName(field.kind) + ", got " + WireName(wire));
    }

    // The first failure is kept. Returning false lets callers report and leave in one statement.
    bool Fail(std::string what) {
        if (error_.empty()) {
            error_ = std::move(what);
        }
        return false;
    }

    lua_State* L_;
    Schema& schema_;
    const Options& options_;
    const uint8_t* begin_;
    size_t size_;
    std::string error_;
};

}  // namespace

bool DecodeMessage(lua_State* L, Schema& schema, const Options& options, MessageType& type,
                   const uint8_t* data, size_t size, int into, std::string& error) {
    const int top = lua_gettop(L);
    Decoder decoder(L, schema, options, data, size);
    const uint8_t* p = data;
    if (decoder.Message(type, p, data + size, 0, into, 0)) {
        return true;
    }
    // A failed decode leaves half-built tables and keys at several levels, and this one reset
    // clears them all. Fields already written to the table at `into` remain there.
    lua_settop(L, top);
    error = decoder.Error();
    return false;
}

void PushDefaults(lua_State* L, Schema& schema, const Options& options, MessageType& type) {
    schema.Prepare(L, type);
    // The cached table is good only for the schema generation and options stamp it was built
    // under, since either can change which defaults exist or how they look in Lua.
    if (type.defaults != LUA_NOREF && type.defaultsGeneration == schema.Generation() &&
        type.defaultsStamp == options.stamp) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, type.defaults);
        return;
    }
    // On first use the reference is LUA_NOREF, which luaL_unref ignores. Tables decoded earlier
    // keep the old defaults table alive as their metatable.
    luaL_unref(L, LUA_REGISTRYINDEX, type.defaults);
    lua_createtable(L, 0, static_cast<int>(type.fields.size()) + 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, type.names);
    for (const Field& field : type.fields) {
        const bool text = field.kind == Kind::String || field.kind == Kind::Bytes;
        if (field.repeated || field.oneof >= 0 || !field.defaultValue.present ||
            !(IsScalar(field.kind) || text)) {
            continue;
        }
        lua_rawgeti(L, -1, field.nameSlot);
        PushDefault(L, field, options);
        // With key and value pushed, the names table is at -3 and the defaults table at -4.
        lua_rawset(L, -4);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    // Pointing `__index` at the table itself lets it serve directly as a metatable. It is shared,
    // so a write to it shows in all tables that use it.
    lua_setfield(L, -2, "__index");
    // luaL_ref pops the copy, and the original stays on the stack as the result.
    lua_pushvalue(L, -1);
    type.defaults = luaL_ref(L, LUA_REGISTRYINDEX);
    type.defaultsGeneration = schema.Generation();
    type.defaultsStamp = options.stamp;
}

}  // namespace binding::pb
