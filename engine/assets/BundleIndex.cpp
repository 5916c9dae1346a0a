#include "engine/assets/BundleIndex.h"

#include <nlohmann/json.hpp>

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

}  // namespace

bool BundleIndex::Parse(std::string_view text, BundleIndex& out, std::string& error) {
    if (JsonNestedDeeperThan(text)) {
        return Fail(error,
                    "the index is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        return Fail(error, "the index is not valid JSON");
    }
    if (!doc.is_object()) {
        return Fail(error, "the index is not a JSON object");
    }
    auto format = doc.find("format");
    if (format == doc.end() || !format->is_number_integer() || *format != kFormat) {
        return Fail(error, "the index has no supported \"format\" (expected " +
                               std::to_string(kFormat) + ")");
    }
    auto name = doc.find("name");
    if (name == doc.end() || !name->is_string()) {
        return Fail(error, "the index has no \"name\" string");
    }
    BundleIndex index;
    index.name = name->get<std::string>();
    if (std::string why = CheckRelativeName(index.name); !why.empty()) {
        return Fail(error, "the bundle name '" + index.name + "' is refused: " + why);
    }
    auto scene = doc.find("streamedScene");
    if (scene != doc.end()) {
        if (!scene->is_boolean()) {
            return Fail(error, "\"streamedScene\" is not a boolean");
        }
        index.streamedScene = scene->get<bool>();
    }
    auto assets = doc.find("assets");
    if (assets == doc.end() || !assets->is_array()) {
        return Fail(error, "the index has no \"assets\" array");
    }
    std::set<std::string> seen;
    for (const json& a : *assets) {
        if (!a.is_object()) {
            return Fail(error, "an entry of \"assets\" is not an object");
        }
        auto an = a.find("name");
        auto at = a.find("type");
        auto ae = a.find("entry");
        if (an == a.end() || !an->is_string() || at == a.end() || !at->is_string() ||
            ae == a.end() || !ae->is_string()) {
            return Fail(error, "an asset lacks a \"name\", \"type\" or \"entry\" string");
        }
        Asset asset{an->get<std::string>(), AssetType::Text, ae->get<std::string>()};
        if (std::string why = CheckRelativeName(asset.name); !why.empty()) {
            return Fail(error, "the asset name '" + asset.name + "' is refused: " + why);
        }
        if (std::string why = CheckRelativeName(asset.entry); !why.empty()) {
            return Fail(error, "the entry '" + asset.entry + "' of asset '" + asset.name +
                                   "' is refused: " + why);
        }
        auto type = ParseAssetType(at->get<std::string>());
        if (!type) {
            return Fail(error, "the asset '" + asset.name + "' has the unknown type '" +
                                   at->get<std::string>() + "'");
        }
        asset.type = *type;
        if (!seen.insert(ToLowerAscii(asset.name)).second) {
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
    return doc.dump(1, '\t') + "\n";
}

}  // namespace engine
