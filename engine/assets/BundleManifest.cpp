/*
 * Turns manifest text into an immutable-looking list of bundles with two hashed lookups over it,
 * and writes such a list back to text. Parsing checks each entry by itself first and the links
 * between entries afterwards, and an object is built only once everything has passed. The lookups
 * store positions in the list, so list and lookups are filled together in the constructor and
 * emptied together on release.
 */
#include "engine/assets/BundleManifest.h"

#include <nlohmann/json.hpp>

#include <set>

#include "engine/assets/AssetName.h"
#include "engine/assets/JsonDepth.h"

namespace engine {

using nlohmann::json;

BundleManifest::BundleManifest(std::string assetPath, std::string bundleName,
                               std::vector<Entry> entries)
    : Asset(kType, std::move(assetPath), std::move(bundleName)), entries_(std::move(entries)) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        byName_.emplace(entries_[i].name, i);
        // With "ui/common" at 0 and "fx/common" at 1, emplace leaves "common" at 0, which is how
        // build order decides the winner.
        byFileName_.emplace(std::string(LastComponent(entries_[i].name)), i);  // the first stays
    }
}

std::shared_ptr<BundleManifest> BundleManifest::Parse(std::string_view text, std::string assetPath,
                                                      std::string bundleName, std::string& error) {
    // Runs before parsing, so text nested too deeply is refused before a document is built from
    // it.
    if (JsonNestedDeeperThan(text)) {
        error = "the manifest is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nullptr;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which the next test
    // catches.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the manifest is not a JSON object";
        return nullptr;
    }
    auto format = doc.find("format");
    // A format written as 1.0 is refused too, because it parses as a float.
    if (format == doc.end() || !format->is_number_integer() || *format != kFormat) {
        error = "the manifest has no supported \"format\"";
        return nullptr;
    }
    auto bundles = doc.find("bundles");
    if (bundles == doc.end() || !bundles->is_array()) {
        error = "the manifest has no \"bundles\" array";
        return nullptr;
    }
    std::vector<Entry> entries;
    std::set<std::string, std::less<>> names;
    for (const json& b : *bundles) {
        auto name = b.is_object() ? b.find("name") : b.end();
        auto deps = b.is_object() ? b.find("dependencies") : b.end();
        if (!b.is_object() || name == b.end() || !name->is_string() || deps == b.end() ||
            !deps->is_array()) {
            error = "a manifest entry lacks its \"name\" or \"dependencies\"";
            return nullptr;
        }
        Entry entry{name->get<std::string>(), {}};
        if (std::string why = CheckRelativeName(entry.name); !why.empty()) {
            error = "the bundle name '" + entry.name + "' is refused: " + why;
            return nullptr;
        }
        // Names are compared exactly, so two that differ only in case count as different bundles.
        if (!names.insert(entry.name).second) {
            error = "the bundle '" + entry.name + "' is listed twice";
            return nullptr;
        }
        for (const json& d : *deps) {
            if (!d.is_string()) {
                error = "a dependency of '" + entry.name + "' is not a string";
                return nullptr;
            }
            entry.dependencies.push_back(d.get<std::string>());
        }
        entries.push_back(std::move(entry));
    }
    // This needs the full set of names, since a bundle may depend on one listed after it.
    // Dependencies get no name check of their own: each must equal a bundle name that already
    // passed.
    for (const Entry& e : entries) {
        std::set<std::string, std::less<>> seen;
        for (const std::string& d : e.dependencies) {
            // The insert comes last and also records the name: for "a" with dependencies "b", "b",
            // the first is stored and the second refused.
            if (d == e.name || names.find(d) == names.end() || !seen.insert(d).second) {
                error = "the dependency '" + d + "' of '" + e.name +
                        "' is the bundle itself, unknown or repeated";
                return nullptr;
            }
        }
    }
    return std::make_shared<BundleManifest>(std::move(assetPath), std::move(bundleName),
                                            std::move(entries));
}

std::string BundleManifest::ToJson(const std::vector<Entry>& entries) {
    json list = json::array();
    for (const Entry& e : entries) {
        // Braced pairs that start with a string become a JSON object; an empty dependency list is
        // still written as an array, which Parse requires.
        list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
    }
    json doc = {{"format", kFormat}, {"bundles", std::move(list)}};
    return doc.dump(1, '\t') + "\n";
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) {
        out.push_back(e.name);
    }
    return out;
}

const std::string* BundleManifest::FindByFileName(std::string_view fileName) const {
    auto it = byFileName_.find(fileName);
    // The pointer refers into the entry list, so it is valid only until the contents are released
    // or the manifest is destroyed.
    return it == byFileName_.end() ? nullptr : &entries_[it->second].name;
}

std::vector<std::string> BundleManifest::GetAllDependencies(const std::string& bundle) const {
    auto it = byName_.find(bundle);
    // The stored list is returned as it is, without following the dependencies of dependencies.
    return it == byName_.end() ? std::vector<std::string>{} : entries_[it->second].dependencies;
}

void BundleManifest::ReleaseContents() {
    // Positions left in the maps would point past the emptied list; with all three cleared,
    // lookups simply find nothing.
    entries_.clear();
    byName_.clear();
    byFileName_.clear();
}

}  // namespace engine
