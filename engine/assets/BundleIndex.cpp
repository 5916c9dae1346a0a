#include "engine/assets/BundleIndex.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>

#include "engine/assets/AssetName.h"
#include "engine/assets/JsonDepth.h"

namespace engine {

namespace {

using nlohmann::json;

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// A member of the index as read: absent, present with the kind of value wanted, or
// present with some other value. A key given twice counts as given the last time.
struct StringField {
    enum { Absent, Other, Value } state = Absent;
    std::string value;
};

struct RawAsset {
    bool object = false;
    StringField name, type, entry;
};

// Reads the index in one pass without building a document: only the members the index
// defines are kept, everything else is skipped. The checks run afterwards on what was
// read, in a fixed order, so a fault is reported the same way wherever it stands in the
// text, and a text that is not valid JSON is reported as such whatever else it holds.
class IndexReader : public json::json_sax_t {
  public:
    bool topIsObject = false;
    enum { FormatAbsent, FormatOther, FormatInteger } formatState = FormatAbsent;
    std::int64_t format = 0;  // valid when FormatInteger (a huge unsigned one is never 1)
    StringField name;
    enum { SceneAbsent, SceneOther, SceneBool } sceneState = SceneAbsent;
    bool streamedScene = false;
    bool assetsIsArray = false;
    bool assetsGiven = false;
    std::vector<RawAsset> assets;

    bool null() override { return Scalar(Kind::Other); }
    bool boolean(bool value) override {
        flag_ = value;
        return Scalar(Kind::Bool);
    }
    bool number_integer(number_integer_t value) override {
        integer_ = value;
        return Scalar(Kind::Integer);
    }
    bool number_unsigned(number_unsigned_t value) override {
        integer_ = value > static_cast<number_unsigned_t>(INT64_MAX)
                       ? -1
                       : static_cast<std::int64_t>(value);
        return Scalar(Kind::Integer);
    }
    bool number_float(number_float_t, const string_t&) override { return Scalar(Kind::Other); }
    bool string(string_t& value) override {
        text_ = &value;
        return Scalar(Kind::String);
    }
    bool binary(binary_t&) override { return Scalar(Kind::Other); }

    bool start_object(std::size_t) override {
        if (Skipped(+1)) {
            return true;
        }
        switch (level_) {
            case Level::Top:
                topIsObject = true;
                level_ = Level::Index;
                return true;
            case Level::Assets:
                assets.push_back({true, {}, {}, {}});
                level_ = Level::Asset;
                return true;
            default:
                return SkipNested();
        }
    }
    bool end_object() override {
        if (Skipped(-1)) {
            return true;
        }
        level_ = level_ == Level::Asset ? Level::Assets : Level::Done;
        return true;
    }
    bool start_array(std::size_t) override {
        if (Skipped(+1)) {
            return true;
        }
        if (level_ == Level::Index && key_ == Key::Assets) {
            assetsGiven = true;
            assetsIsArray = true;
            assets.clear();
            level_ = Level::Assets;
            return true;
        }
        return SkipNested();
    }
    bool end_array() override {
        if (Skipped(-1)) {
            return true;
        }
        level_ = Level::Index;  // only the "assets" array is entered
        return true;
    }
    bool key(string_t& value) override {
        if (Skipped(0)) {
            return true;
        }
        if (level_ == Level::Index) {
            key_ = value == "format"          ? Key::Format
                   : value == "name"          ? Key::Name
                   : value == "streamedScene" ? Key::StreamedScene
                   : value == "assets"        ? Key::Assets
                                              : Key::None;
        } else {
            key_ = value == "name"    ? Key::Name
                   : value == "type"  ? Key::Type
                   : value == "entry" ? Key::Entry
                                      : Key::None;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Level { Top, Index, Assets, Asset, Done };
    enum class Key { None, Format, Name, StreamedScene, Assets, Type, Entry };
    enum class Kind { Other, Bool, Integer, String };

    // Inside a nested value being skipped: its depth changes by `depthChange` (an object or
    // array opens or closes) and nothing else happens.
    bool Skipped(int depthChange) {
        if (skip_ == 0) {
            return false;
        }
        skip_ += depthChange;
        return true;
    }
    // A nested value where none is expected: counted as a value of another kind, and its
    // contents skipped.
    bool SkipNested() {
        Value(Kind::Other);
        skip_ = 1;
        return true;
    }

    bool Scalar(Kind kind) {
        if (skip_ == 0) {
            Value(kind);
        }
        return true;
    }

    // A value (or the start of a nested one) where the reader stands.
    void Value(Kind kind) {
        switch (level_) {
            case Level::Index:
                switch (key_) {
                    case Key::Format:
                        formatState = kind == Kind::Integer ? FormatInteger : FormatOther;
                        format = integer_;
                        break;
                    case Key::Name:
                        Set(name, kind);
                        break;
                    case Key::StreamedScene:
                        sceneState = kind == Kind::Bool ? SceneBool : SceneOther;
                        streamedScene = flag_;
                        break;
                    case Key::Assets:
                        assetsGiven = true;
                        assetsIsArray = false;
                        assets.clear();
                        break;
                    default:
                        break;
                }
                break;
            case Level::Assets:
                assets.push_back({});
                break;
            case Level::Asset: {
                RawAsset& a = assets.back();
                if (key_ == Key::Name) {
                    Set(a.name, kind);
                } else if (key_ == Key::Type) {
                    Set(a.type, kind);
                } else if (key_ == Key::Entry) {
                    Set(a.entry, kind);
                }
                break;
            }
            default:
                break;  // the top value is not an object, or text after it
        }
    }

    void Set(StringField& field, Kind kind) {
        if (kind == Kind::String) {
            field.state = StringField::Value;
            field.value = std::move(*text_);
        } else {
            field.state = StringField::Other;
            field.value.clear();
        }
    }

    Level level_ = Level::Top;
    Key key_ = Key::None;
    int skip_ = 0;  // depth inside a nested value being skipped
    bool flag_ = false;
    std::int64_t integer_ = 0;
    string_t* text_ = nullptr;
};

}  // namespace

bool BundleIndex::Parse(std::string_view text, BundleIndex& out, std::string& error) {
    if (JsonNestedDeeperThan(text)) {
        return Fail(error,
                    "the index is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    IndexReader doc;
    if (!json::sax_parse(text.begin(), text.end(), &doc)) {
        return Fail(error, "the index is not valid JSON");
    }
    if (!doc.topIsObject) {
        return Fail(error, "the index is not a JSON object");
    }
    if (doc.formatState != IndexReader::FormatInteger || doc.format != kFormat) {
        return Fail(error, "the index has no supported \"format\" (expected " +
                               std::to_string(kFormat) + ")");
    }
    if (doc.name.state != StringField::Value) {
        return Fail(error, "the index has no \"name\" string");
    }
    BundleIndex index;
    index.name = std::move(doc.name.value);
    if (std::string why = CheckRelativeName(index.name); !why.empty()) {
        return Fail(error, "the bundle name '" + index.name + "' is refused: " + why);
    }
    if (doc.sceneState == IndexReader::SceneOther) {
        return Fail(error, "\"streamedScene\" is not a boolean");
    }
    index.streamedScene = doc.sceneState == IndexReader::SceneBool && doc.streamedScene;
    if (!doc.assetsGiven || !doc.assetsIsArray) {
        return Fail(error, "the index has no \"assets\" array");
    }
    std::set<std::string> seen;
    index.assets.reserve(doc.assets.size());
    for (RawAsset& a : doc.assets) {
        if (!a.object) {
            return Fail(error, "an entry of \"assets\" is not an object");
        }
        if (a.name.state != StringField::Value || a.type.state != StringField::Value ||
            a.entry.state != StringField::Value) {
            return Fail(error, "an asset lacks a \"name\", \"type\" or \"entry\" string");
        }
        Asset asset{std::move(a.name.value), AssetType::Text, std::move(a.entry.value)};
        if (std::string why = CheckRelativeName(asset.name); !why.empty()) {
            return Fail(error, "the asset name '" + asset.name + "' is refused: " + why);
        }
        if (std::string why = CheckRelativeName(asset.entry); !why.empty()) {
            return Fail(error, "the entry '" + asset.entry + "' of asset '" + asset.name +
                                   "' is refused: " + why);
        }
        auto type = ParseAssetType(a.type.value);
        if (!type) {
            return Fail(error, "the asset '" + asset.name + "' has the unknown type '" +
                                   a.type.value + "'");
        }
        asset.type = *type;
        if (doc.assets.size() > 1 && !seen.insert(ToLowerAscii(asset.name)).second) {
            return Fail(error, "the asset name '" + asset.name + "' appears twice");
        }
        index.assets.push_back(std::move(asset));
    }
    out = std::move(index);
    return true;
}

std::string BundleIndex::ToJson() const {
    json doc = json::object();
    doc["format"] = kFormat;
    doc["name"] = name;
    doc["streamedScene"] = streamedScene;
    json list = json::array();
    for (const Asset& a : assets) {
        list.push_back({{"name", a.name}, {"type", AssetTypeName(a.type)}, {"entry", a.entry}});
    }
    doc["assets"] = std::move(list);
    // On one line: the index is read at every opening, and indentation would be a quarter
    // of a small bundle's index.
    return doc.dump() + "\n";
}

}  // namespace engine
