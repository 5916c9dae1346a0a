/*
 * Turns template and scene text into JSON trees that later code can walk without checking shapes
 * again. Text first passes the nesting bound, then the parser, then a recursive check of each
 * object, which stops at the first fault and collects asset references along the way. Object links
 * are only noted during that walk and looked up once the whole tree has passed. A template can be
 * made in two steps, reading and then building, whereas a scene goes through in one call; both end
 * up holding the checked JSON and the reference list.
 */
#include "engine/assets/ObjectTemplate.h"

#include <set>

#include "engine/assets/AssetName.h"
#include "engine/assets/JsonDepth.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiComponents.h"

namespace engine {

using nlohmann::json;

namespace templates {

namespace {

bool IsNumbers(const json& v, size_t n) {
    if (!v.is_array() || v.size() != n) {
        return false;
    }
    for (const json& x : v) {
        if (!x.is_number()) {
            return false;
        }
    }
    return true;
}

// Every key is optional, so an empty object passes, but a key in neither set is refused. `why` is
// worded to follow the caller's key: {"pivot": [0.5]} under "rect" is reported as "rect" "pivot"
// is not an array of 2 numbers.
bool CheckVectors(const json& v, const std::set<std::string>& keys3,
                  const std::set<std::string>& keys2, std::string& why) {
    if (!v.is_object()) {
        why = "is not an object";
        return false;
    }
    for (const auto& [key, value] : v.items()) {
        size_t n = keys3.count(key) ? 3 : keys2.count(key) ? 2 : 0;
        if (n == 0) {
            why = "has the unknown key \"" + key + "\"";
            return false;
        }
        if (!IsNumbers(value, n)) {
            why = "\"" + key + "\" is not an array of " + std::to_string(n) + " numbers";
            return false;
        }
    }
    return true;
}

// State for checking one tree. The three references belong to the caller, so a checker must not
// outlive that call. The first fault ends the walk, so `error` is written once.
struct Checker {
    const std::string& ownBundle;
    std::vector<AssetReference>& references;
    std::string& error;
    std::vector<std::string> objectPaths;  // "$object" targets, checked at the end

    bool Fail(const std::string& where, const std::string& what) {
        error = (where.empty() ? std::string("the root object") : "the object '" + where + "'") +
                ": " + what;
        return false;
    }

    // Walks a component's field values without recursion, gathering references.
    // Field values of a registered component type must have the fields' shapes.
    bool CheckFields(const std::string& typeName, const json& fields, const std::string& where) {
        // Types unknown to the registry pass unchecked, so a tree naming one can still be read;
        // CheckValue has gathered its references all the same.
        if (!ComponentRegistry::IsRegistered(typeName)) {
            return true;
        }
        // Goes by the registered fields and not by the JSON keys: a field missing from the JSON is
        // skipped, and a key that matches no field is not examined.
        for (const ComponentField& f : ComponentRegistry::Fields(typeName)) {
            auto v = fields.find(f.name);
            if (v == fields.end() || !f.check) {
                continue;
            }
            try {
                f.check(*v);
            } catch (const std::exception& e) {
                std::string shown = v->dump();
                // Keeps the message short: a dump of 61 or more bytes is cut to 57 plus three
                // dots, 60 in all.
                if (shown.size() > 60) {
                    shown = shown.substr(0, 57) + "...";
                }
                return Fail(where, "the field " + typeName + "." + f.name + " cannot be " + shown +
                                       ": " + e.what());
            }
        }
        return true;
    }

    bool CheckValue(const json& value, const std::string& where) {
        // An explicit stack of pointers into the document, which must stay unchanged while they
        // are held. The last child pushed is visited first, so references are not gathered in
        // document order.
        std::vector<const json*> stack{&value};
        while (!stack.empty()) {
            const json* v = stack.back();
            stack.pop_back();
            if (v->is_object()) {
                // An object with either key is a reference and nothing else, so its contents are
                // not walked as ordinary values. The size test also rules out an object holding
                // both keys.
                if (v->contains("$asset") || v->contains("$object")) {
                    if (v->size() != 1) {
                        return Fail(where, "a reference object holds other keys");
                    }
                    if (!CheckReference(*v, where)) {
                        return false;
                    }
                    continue;
                }
                for (const auto& [k, child] : v->items()) {
                    stack.push_back(&child);
                }
            } else if (v->is_array()) {
                for (const json& child : *v) {
                    stack.push_back(&child);
                }
            }
        }
        return true;
    }

    bool CheckReference(const json& v, const std::string& where) {
        if (auto obj = v.find("$object"); obj != v.end()) {
            if (!obj->is_string()) {
                return Fail(where, "\"$object\" is not a path string");
            }
            // Only recorded here, as the path may lead to an object the walk has not reached yet.
            objectPaths.push_back(obj->get<std::string>());
            return true;
        }
        const json& ref = v["$asset"];
        auto name = ref.is_object() ? ref.find("name") : ref.end();
        if (!ref.is_object() || name == ref.end() || !name->is_string()) {
            return Fail(where, "\"$asset\" lacks its \"name\"");
        }
        // Starts from the defaults: in bundle "ui", {"name": "a.png"} becomes bundle "ui", name
        // "a.png" and no type. A "bundle" or "type" key then overrides its part.
        AssetReference out{ownBundle, name->get<std::string>(), std::nullopt};
        if (std::string why = CheckRelativeName(out.name); !why.empty()) {
            return Fail(where, "the referenced asset '" + out.name + "' is refused: " + why);
        }
        if (auto bundle = ref.find("bundle"); bundle != ref.end()) {
            if (!bundle->is_string()) {
                return Fail(where, "\"$asset\" has a \"bundle\" that is not a string");
            }
            out.bundle = bundle->get<std::string>();
            if (std::string why = CheckRelativeName(out.bundle); !why.empty()) {
                return Fail(where, "the referenced bundle '" + out.bundle + "' is refused: " + why);
            }
        }
        if (auto type = ref.find("type"); type != ref.end()) {
            auto parsed =
                type->is_string() ? ParseAssetType(type->get<std::string>()) : std::nullopt;
            if (!parsed) {
                return Fail(where, "\"$asset\" has an unknown \"type\"");
            }
            out.type = parsed;
        }
        for (const auto& [key, value] : ref.items()) {
            if (key != "name" && key != "bundle" && key != "type") {
                return Fail(where, "\"$asset\" has the unknown key \"" + key + "\"");
            }
        }
        // Added only after all keys have passed. An asset referenced twice is listed twice.
        references.push_back(std::move(out));
        return true;
    }

    // `parentPath` is the path of the object above, and `depth` counts levels below the root,
    // which is 0. Faults found before the object's own path is known are reported under the
    // parent.
    bool CheckObject(const json& object, const std::string& parentPath, int depth) {
        if (!object.is_object()) {
            return Fail(parentPath, "a child is not an object");
        }
        // Depth 64 still passes and 65 is refused, which also bounds this recursion. Each level
        // costs two JSON levels, the object and its "children" array, so an object at depth 64 of
        // a template sits at JSON level 129, within the 256 allowed.
        if (depth > kMaxDepth) {
            return Fail(parentPath,
                        "the tree is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        auto name = object.find("name");
        if (name == object.end() || !name->is_string()) {
            return Fail(parentPath, "an object has no \"name\" string");
        }
        const std::string own = name->get<std::string>();
        // A slash separates the names in an object path, so FindObject could not reach a name that
        // holds one.
        if (own.find('/') != std::string::npos) {
            return Fail(parentPath, "the object name '" + own + "' holds a '/'");
        }
        // The root's own name is left out, as FindObject starts below it: child A of the root is
        // "A", and its child B is "A/B".
        const std::string where =
            depth == 0 ? std::string() : (parentPath.empty() ? own : parentPath + "/" + own);
        for (const auto& [key, value] : object.items()) {
            if (key == "name") {
            } else if (key == "tag") {
                if (!value.is_string()) {
                    return Fail(where, "\"tag\" is not a string");
                }
            } else if (key == "layer") {
                // The integer test comes first, so a fraction such as 3.5 is refused and not
                // truncated by the conversion. An unsigned value too large for long long, such as
                // 18446744073709551615, converts to -1 and is refused as negative.
                if (!value.is_number_integer() || value.get<long long>() < 0 ||
                    value.get<long long>() > 31) {
                    return Fail(where, "\"layer\" is not an integer from 0 to 31");
                }
            } else if (key == "active") {
                if (!value.is_boolean()) {
                    return Fail(where, "\"active\" is not a boolean");
                }
            } else if (key == "transform") {
                std::string why;
                if (!CheckVectors(value, {"position", "rotation", "scale"}, {}, why)) {
                    return Fail(where, "\"transform\" " + why);
                }
            } else if (key == "rect") {
                std::string why;
                if (!CheckVectors(value, {},
                                  {"anchorMin", "anchorMax", "pivot", "position", "size"}, why)) {
                    return Fail(where, "\"rect\" " + why);
                }
            } else if (key == "components") {
                if (!value.is_array()) {
                    return Fail(where, "\"components\" is not an array");
                }
                for (const json& c : value) {
                    auto type = c.is_object() ? c.find("type") : c.end();
                    if (!c.is_object() || type == c.end() || !type->is_string() ||
                        type->get<std::string>().empty()) {
                        return Fail(where, "a component has no \"type\" name");
                    }
                    for (const auto& [ck, cv] : c.items()) {
                        // "fields" may be absent. References are checked for form before the
                        // fields' own checks see the values.
                        if (ck == "fields") {
                            if (!cv.is_object()) {
                                return Fail(where, "the \"fields\" of component '" +
                                                       type->get<std::string>() +
                                                       "' are not an object");
                            }
                            if (!CheckValue(cv, where) ||
                                !CheckFields(type->get<std::string>(), cv, where)) {
                                return false;
                            }
                        } else if (ck != "type") {
                            return Fail(where, "a component has the unknown key \"" + ck + "\"");
                        }
                    }
                }
            } else if (key == "children") {
                if (!value.is_array()) {
                    return Fail(where, "\"children\" is not an array");
                }
                for (const json& child : value) {
                    if (!CheckObject(child, where, depth + 1)) {
                        return false;
                    }
                }
            } else {
                return Fail(where, "unknown key \"" + key + "\"");
            }
        }
        return true;
    }
};

}  // namespace

// Runs the walk, then resolves the noted "$object" paths. The order matters: FindObject relies on
// names being strings and "children" being arrays, which the walk has just established. On failure
// `references` may still hold those gathered before the fault, so callers drop it.
bool CheckObject(const json& object, const std::string& ownBundle,
                 std::vector<AssetReference>& references, std::string& error) {
    Checker checker{ownBundle, references, error, {}};
    if (!checker.CheckObject(object, "", 0)) {
        return false;
    }
    for (const std::string& path : checker.objectPaths) {
        if (FindObject(object, path) == nullptr) {
            error = "the object reference '" + path + "' names no object of the tree";
            return false;
        }
    }
    return true;
}

// Expects a tree that the checker's walk has passed. Among siblings of the same name, the first in
// the array is taken.
const json* FindObject(const json& root, std::string_view path) {
    const json* at = &root;
    while (!path.empty()) {
        // For "A/B" the first round takes "A" and leaves "B"; the second finds no slash, takes the
        // rest and leaves an empty path, which ends the loop.
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        auto children = at->find("children");
        if (children == at->end()) {
            return nullptr;
        }
        const json* next = nullptr;
        for (const json& child : *children) {
            if (child.value("name", std::string()) == part) {
                next = &child;
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        at = next;
    }
    return at;
}

}  // namespace templates

ObjectTemplate::ObjectTemplate(std::string assetPath, std::string bundleName, json root,
                               std::vector<AssetReference> references)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      root_(std::move(root)),
      references_(std::move(references)) {}

// Text faults are reported through the document's `error`; when it is set, `root` is null and
// `references` is empty.
ObjectTemplate::Document ObjectTemplate::ReadDocument(std::string_view text,
                                                      const std::string& bundleName) {
    RegisterUiComponents();  // their field shapes are checked below
    Document out;
    if (JsonNestedDeeperThan(text)) {
        out.error =
            "the template is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return out;
    }
    // The false turns parser exceptions off, so malformed text gives a discarded value instead.
    out.root = json::parse(text, nullptr, false);
    if (out.root.is_discarded()) {
        out.root = json();
        out.error = "the template is not valid JSON";
        return out;
    }
    if (!templates::CheckObject(out.root, bundleName, out.references, out.error)) {
        out.root = json();
        out.references.clear();
    }
    return out;
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromDocument(Document document,
                                                             std::string assetPath,
                                                             std::string bundleName,
                                                             std::string& error) {
    if (!document.error.empty()) {
        error = std::move(document.error);
        return nullptr;
    }
    return std::make_shared<ObjectTemplate>(std::move(assetPath), std::move(bundleName),
                                            std::move(document.root),
                                            std::move(document.references));
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::Parse(std::string_view text, std::string assetPath,
                                                      std::string bundleName, std::string& error) {
    Document document = ReadDocument(text, bundleName);
    return FromDocument(std::move(document), std::move(assetPath), std::move(bundleName), error);
}

// After this, root() gives a null value and references() an empty list.
void ObjectTemplate::ReleaseContents() {
    root_ = json();
    references_.clear();
}

SceneAsset::SceneAsset(std::string assetPath, std::string bundleName, json roots,
                       std::vector<AssetReference> references)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      roots_(std::move(roots)),
      references_(std::move(references)) {}

std::shared_ptr<SceneAsset> SceneAsset::Parse(std::string_view text, std::string assetPath,
                                              std::string bundleName, std::string& error) {
    // Must come before the checks: CheckFields passes unregistered types, so without this a UI
    // component's bad field values could get through.
    RegisterUiComponents();
    if (JsonNestedDeeperThan(text)) {
        error = "the scene is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nullptr;
    }
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the scene is not a JSON object";
        return nullptr;
    }
    auto roots = doc.find("roots");
    if (roots == doc.end() || !roots->is_array() || doc.size() != 1) {
        error = "the scene holds anything but its \"roots\" array";
        return nullptr;
    }
    std::vector<AssetReference> refs;
    // Each root is checked as its own tree, so an "$object" path cannot reach from one root into
    // another, while the asset references of all roots gather in one list.
    for (const json& root : *roots) {
        if (!templates::CheckObject(root, bundleName, refs, error)) {
            return nullptr;
        }
    }
    return std::make_shared<SceneAsset>(std::move(assetPath), std::move(bundleName),
                                        std::move(*roots), std::move(refs));
}

void SceneAsset::ReleaseContents() {
    roots_ = json();
    references_.clear();
}

}  // namespace engine
