/*
 * Turns a source tree into an output folder of bundles, copied files and text lists. Build runs
 * the steps in a fixed order: the output folder is emptied, MakePlan sorts the source files into
 * bundles by folder, each bundle is written, reopened and loaded, and the references found while
 * loading become the dependency lists of the manifest bundle. A Plan carries the decisions about
 * names and grouping to the writing steps, and a map of written files collects what files.txt
 * lists at the end. Failures travel as exceptions up to Pack, which turns them into a false return
 * and a message.
 */
#include "Packer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetName.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/BundleWriter.h"

namespace pack {

namespace {

namespace fs = std::filesystem;
using engine::AssetType;

// Carries a message meant for the user; Pack copies it into its error argument.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kExt = ".kelbund";

struct Asset {
    std::string name;  // path below the source root, plus ".bytes" for script sources
    AssetType type;
    // Planning only records the path; Build reads the bytes when it writes the bundle.
    fs::path file;
};

struct Bundle {
    std::string name;
    // Doubles as the identity that BundleFor compares: two different values under one bundle name
    // are an error.
    std::string sourceDir;  // the folder (or scene file) it was made from, for messages
    // Set once, when BundleFor creates the entry, and handed to BundleWriter.
    bool streamedScene = false;
    std::vector<Asset> assets;
};

// A file copied byte for byte under its own relative name, outside the bundles. MakePlan makes
// these from files below lua/ that do not end in .lua.
struct Loose {
    std::string name;
    fs::path file;
};

struct Plan {
    std::map<std::string, Bundle> bundles;  // by name: the build order
    std::vector<Loose> loose;
};

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PackError("cannot read " + path.string());
    }
    // Stream buffer iterators read raw bytes, whitespace included; an empty file gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The flush forces buffered bytes out before the state is tested, so a full disk is noticed
    // here. A failed open is caught by the same test, because the stream stays in its failed
    // state.
    if (!out.flush()) {
        throw PackError("cannot write " + path.string());
    }
}

// Lower-case hex, two characters per byte, so the 16 bytes of an MD5 digest give 32 characters. A
// byte 0x3f becomes hex[3] and hex[15], that is "3f".
std::string Md5Hex(const std::vector<std::uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        throw PackError("cannot compute an MD5 digest");
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    // The length test must come first: with a shorter text the subtraction below would wrap
    // around.
    return text.size() >= suffix.size() &&
           engine::EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// Chooses the type from the lower-cased extension alone, so "A.PNG" is a texture; an extension not
// listed, or none, packs as text.
AssetType TypeOf(const std::string& rel) {
    std::string ext = engine::ToLowerAscii(fs::path(rel).extension().string());
    if (ext == ".prefab")
        return AssetType::Template;
    if (ext == ".png")
        return AssetType::Texture;
    if (ext == ".sprite")
        return AssetType::Sprite;
    if (ext == ".wav" || ext == ".ogg" || ext == ".mp3")
        return AssetType::Audio;
    if (ext == ".anim")
        return AssetType::Animation;
    if (ext == ".controller")
        return AssetType::AnimationController;
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc")
        return AssetType::Font;
    // MakePlan asks for a type only for files outside lua/ and scenes/, so a scene that arrives
    // here lies in the wrong folder.
    if (ext == ".scene") {
        throw PackError(rel + ": scenes belong below scenes/");
    }
    return AssetType::Text;
}

// Every regular file below the source root, as sorted relative paths. Names starting
// with "." are skipped; links and special files are refused, so nothing outside the
// tree is packed.
std::vector<std::string> ListSource(const fs::path& root) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        throw PackError("cannot read the source folder " + root.string() + ": " + ec.message());
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            throw PackError("cannot read the source folder: " + ec.message());
        }
        const fs::path& p = it->path();
        std::string rel = p.lexically_relative(root).generic_string();
        if (p.filename().string().starts_with(".")) {
            // Without this the walk would still descend into a skipped folder and list its files,
            // whose own names need not start with a dot.
            if (it->is_directory()) {
                it.disable_recursion_pending();
            }
            continue;
        }
        // Tested before the directory and regular file checks, because those follow a link and
        // would report on its target.
        if (it->is_symlink()) {
            throw PackError(rel + ": symbolic links are not packed");
        }
        if (it->is_directory()) {
            continue;
        }
        if (!it->is_regular_file()) {
            throw PackError(rel + ": not a regular file");
        }
        if (std::string why = engine::CheckRelativeName(rel); !why.empty()) {
            throw PackError(rel + ": " + why);
        }
        files.push_back(rel);
    }
    // Directory iteration has no defined order; sorting makes the order of assets within a bundle,
    // and which error is met first, the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Finds or creates the plan entry for a bundle name. The first caller fixes the source folder and
// the scene flag; a later call with another folder throws, as when "ui/A" and "ui/a" both lower to
// one name. The returned reference stays valid while more bundles are added, since map nodes do
// not move.
Bundle& BundleFor(Plan& plan, const std::string& name, const std::string& sourceDir,
                  bool streamedScene) {
    auto [it, added] = plan.bundles.try_emplace(name);
    Bundle& b = it->second;
    if (added) {
        b.name = name;
        b.sourceDir = sourceDir;
        b.streamedScene = streamedScene;
    } else if (b.sourceDir != sourceDir) {
        throw PackError(sourceDir + " and " + b.sourceDir + " would both pack into " + name);
    }
    return b;
}

// Decides from the first path component where each file goes: below lua/ one bundle per folder,
// below scenes/ one bundle per file, elsewhere one bundle per folder. Bundle names come out in
// lower case, while asset names keep their spelling.
Plan MakePlan(const fs::path& root) {
    Plan plan;
    for (const std::string& rel : ListSource(root)) {
        const size_t slash = rel.find('/');
        if (slash == std::string::npos) {
            throw PackError(rel + ": files at the top of the source tree belong to no bundle");
        }
        const std::string top = rel.substr(0, slash);
        const std::string dir = fs::path(rel).parent_path().generic_string();
        const fs::path file = root / rel;
        if (top == "lua") {
            if (!EndsWithIgnoreCase(rel, ".lua")) {
                plan.loose.push_back({rel, file});  // e.g. protocol definitions
                continue;
            }
            std::string key = "lua";
            if (dir != "lua") {
                // Position 4 is just past "lua/". The folder "lua/Game/View" gives "game/view",
                // then "game_view", and the bundle "lua/lua_game_view.kelbund"; files directly in
                // lua/ go to "lua/lua.kelbund". The folders "lua/a_b" and "lua/a/b" meet in one
                // name, which BundleFor refuses.
                std::string sub = engine::ToLowerAscii(dir.substr(4));
                std::replace(sub.begin(), sub.end(), '/', '_');
                key = "lua_" + sub;
            }
            BundleFor(plan, "lua/" + key + kExt, dir, false)
                .assets.push_back({rel + ".bytes", AssetType::Text, file});
        } else if (top == "scenes") {
            if (!EndsWithIgnoreCase(rel, ".scene")) {
                throw PackError(rel + ": only .scene files belong below scenes/");
            }
            // Six is the length of ".scene": "scenes/Main.scene" becomes "scenes/main.kelbund".
            // The file path itself serves as the source, so two scenes differing only in case
            // collide in BundleFor.
            std::string name = engine::ToLowerAscii(rel.substr(0, rel.size() - 6)) + kExt;
            BundleFor(plan, name, rel, true).assets.push_back({rel, AssetType::Scene, file});
        } else {
            // Files directly in "ui" go to "ui/_ui.kelbund", those in "ui/Icons" to
            // "ui/icons.kelbund". The first form is not yet lower case, hence the conversion in
            // the call below.
            std::string name =
                dir == top ? top + "/_" + top + kExt : engine::ToLowerAscii(dir) + kExt;
            BundleFor(plan, engine::ToLowerAscii(name), dir, false)
                .assets.push_back({rel, TypeOf(rel), file});
        }
    }
    // Names must stay distinct where they are looked up without regard to case: asset
    // names inside a bundle, and every output file.
    std::map<std::string, std::string> outputs;
    // Keyed by the lower-case name with the original spelling as value, so the message can show
    // both names that clash.
    auto claim = [&](const std::string& name) {
        auto [it, added] = outputs.emplace(engine::ToLowerAscii(name), name);
        if (!added) {
            throw PackError("two outputs share the name " + name + " (and " + it->second + ")");
        }
    };
    // The fixed names are claimed first, and confuse.txt even when the option is off, so whether a
    // source tree is accepted does not depend on that option.
    claim(engine::BundleManifest::kBundleName);
    claim("files.txt");
    claim("confuse.txt");
    for (const auto& [name, bundle] : plan.bundles) {
        claim(name);
        std::set<std::string> seen;
        for (const Asset& a : bundle.assets) {
            // Only the last path component counts: "Icon.png" and "icon.PNG" in one folder both
            // reduce to "icon.png" and are refused.
            if (!seen.insert(engine::ToLowerAscii(engine::LastComponent(a.name))).second) {
                throw PackError(a.name + ": another file of " + bundle.sourceDir +
                                " has the same name apart from case");
            }
        }
    }
    for (const Loose& l : plan.loose) {
        claim(l.name);
    }
    return plan;
}

// The bundle name map: every path component of a bundle file name (the last one with
// its extension) gets a stored name derived from its digest, unique over the build.
std::map<std::string, std::string> MakeConfuseMap(const Plan& plan) {
    std::set<std::string> keys;
    for (const auto& [name, bundle] : plan.bundles) {
        size_t start = 0;
        while (true) {
            size_t slash = name.find('/', start);
            // "ui/icons.kelbund" yields the keys "ui" and "icons.kelbund". At the last component
            // npos is passed as the count, which takes the rest of the string.
            keys.insert(name.substr(start, slash == std::string::npos ? slash : slash - start));
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
    }
    std::map<std::string, std::string> map;
    // Starting with the keys themselves keeps a stored name from equaling any original component,
    // not only another stored name.
    std::set<std::string> used(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        std::string digest = Md5Hex({key.begin(), key.end()});
        // Tries "c" plus 8 digest characters and takes one more on each clash. Past the full 32
        // the length is appended as a number, so from 33 on each attempt differs and the loop must
        // end. Keys are visited in sorted order, so the same set of names gives the same map.
        for (size_t len = 8;; ++len) {
            std::string value = "c" + digest.substr(0, std::min(len, digest.size()));
            if (len > digest.size()) {
                value += std::to_string(len);
            }
            if (used.insert(value).second) {
                map[key] = value;
                break;
            }
        }
    }
    return map;
}

// Maps a bundle name component by component, keeping the folder depth. Expects a map made from the
// plan that holds the bundle: the last component is a key with its extension, but its value has
// none, so the extension is added again at the end. An empty map means names are kept.
std::string StoredName(const std::string& bundle, const std::map<std::string, std::string>& map) {
    if (map.empty()) {
        return bundle;
    }
    std::string out;
    size_t start = 0;
    while (true) {
        size_t slash = bundle.find('/', start);
        std::string part = bundle.substr(start, slash == std::string::npos ? slash : slash - start);
        auto it = map.find(part);
        out += it == map.end() ? part : it->second;
        if (slash == std::string::npos) {
            return out + kExt;
        }
        out += '/';
        start = slash + 1;
    }
}

// All the refusals come before the first deletion, so a rejected call leaves the output folder as
// it was.
void PrepareOutput(const fs::path& source, const fs::path& out) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        throw PackError("the source folder " + source.string() + " does not exist");
    }
    // Links and ".." are resolved so that the containment test compares real locations; the weak
    // form accepts an output path that does not exist yet.
    const fs::path src = fs::weakly_canonical(source);
    const fs::path dst = fs::weakly_canonical(out);
    // True when a equals b or lies below it. From /c/src, the path /c/src/out is "out" and counts
    // as inside, equal paths give ".", and /c/out is "../out" and does not.
    auto inside = [](const fs::path& a, const fs::path& b) {
        auto rel = a.lexically_relative(b);
        return !rel.empty() && *rel.begin() != "..";
    };
    if (inside(dst, src) || inside(src, dst)) {
        throw PackError("the output folder must lie outside the source folder and not contain it");
    }
    if (fs::exists(dst, ec)) {
        if (!fs::is_directory(dst, ec)) {
            throw PackError("the output " + out.string() + " is not a folder");
        }
        // files.txt marks a folder as an earlier build; an empty folder needs no mark.
        if (!fs::is_empty(dst, ec) && !fs::exists(dst / "files.txt", ec)) {
            throw PackError("the output folder " + out.string() +
                            " is not empty and holds no files.txt; refusing to replace it");
        }
        // Removes the contents but keeps the folder itself.
        for (const auto& entry : fs::directory_iterator(dst)) {
            fs::remove_all(entry.path());
        }
    }
    fs::create_directories(dst, ec);
    if (ec) {
        throw PackError("cannot create the output folder " + out.string() + ": " + ec.message());
    }
}

void Build(const Options& options) {
    // Emptying comes before the source is read, so an error in planning leaves an empty output
    // folder.
    PrepareOutput(options.source, options.out);
    Plan plan = MakePlan(options.source);
    const auto confuse =
        options.confuse ? MakeConfuseMap(plan) : std::map<std::string, std::string>{};

    // Must equal the number of progress calls below. The 2 stands for the manifest bundle and
    // files.txt: three bundles and one loose file with the name map give 3 + 1 + 2 + 1 = 7.
    const size_t total = plan.bundles.size() + plan.loose.size() + 2 + (options.confuse ? 1 : 0);
    size_t step = 0;
    auto progress = [&](const std::string& name) {
        if (options.progress) {
            options.progress(++step, total, name);
        }
    };
    std::map<std::string, fs::path> written;  // listed name -> file written

    // Bundles, each opened again and every asset loaded, so nothing malformed ships.
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> opened;
    std::map<std::string, std::vector<engine::AssetReference>> references;
    for (auto& [name, bundle] : plan.bundles) {
        progress(name);
        engine::BundleWriter writer(name, bundle.streamedScene);
        for (const Asset& a : bundle.assets) {
            writer.AddAsset(a.name, a.type, ReadAll(a.file));
        }
        const fs::path target = options.out / StoredName(name, confuse);
        // The name may contain folders that do not exist yet in the emptied output.
        fs::create_directories(target.parent_path());
        std::string error;
        if (!writer.Write(target.string(), error)) {
            throw PackError(error);
        }
        auto result = engine::AssetBundle::Open(target.string());
        if (result.bundle == nullptr) {
            throw PackError(result.error);
        }
        for (const Asset& a : bundle.assets) {
            std::shared_ptr<engine::Asset> asset;
            // Scenes have their own loading call. Of the other assets only object templates
            // contribute references; a failed load of either kind leaves asset null for the check
            // below.
            if (a.type == AssetType::Scene) {
                auto scene = result.bundle->LoadScene(a.name, &error);
                if (scene != nullptr) {
                    references[name].insert(references[name].end(), scene->references().begin(),
                                            scene->references().end());
                }
                asset = scene;
            } else {
                asset = result.bundle->LoadAsset(a.name, a.type, &error);
                if (auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(asset)) {
                    references[name].insert(references[name].end(), t->references().begin(),
                                            t->references().end());
                }
            }
            if (asset == nullptr) {
                throw PackError(a.name + ": " + (error.empty() ? "cannot be loaded" : error));
            }
        }
        // Kept open because the reference check below loads assets from it.
        opened[name] = result.bundle;
        // Listed under the plan name even when the file is stored under a mapped one.
        written[name] = target;
    }

    // Dependencies from the references, each checked to name an asset of the build.
    std::map<std::string, std::set<std::string>> direct;
    // Has to wait until every bundle is open, since a reference may name one that is built later.
    for (const auto& [name, refs] : references) {
        for (const engine::AssetReference& ref : refs) {
            auto target = opened.find(ref.bundle);
            if (target == opened.end()) {
                throw PackError(name + ": a reference names the bundle '" + ref.bundle +
                                "', which this build does not make");
            }
            if (target->second->LoadAsset(ref.name, ref.type) == nullptr) {
                throw PackError(name + ": a reference names '" + ref.name + "', which " +
                                ref.bundle + " does not hold" +
                                (ref.type ? " as a " + std::string(AssetTypeName(*ref.type)) : ""));
            }
            // A reference into its own bundle is checked like the others but makes no dependency.
            if (ref.bundle != name) {
                direct[name].insert(ref.bundle);
            }
        }
    }
    std::vector<engine::BundleManifest::Entry> entries;
    for (const auto& [name, bundle] : plan.bundles) {
        std::set<std::string> all;
        std::vector<std::string> todo(direct[name].begin(), direct[name].end());
        // Collects direct and indirect dependencies with a work list. A bundle is expanded only
        // when first inserted, which ends cycles, and never lists itself: with a to b, b to c and
        // c to a, the entry for a becomes b and c. Bundles without references get an empty list.
        while (!todo.empty()) {
            std::string next = todo.back();
            todo.pop_back();
            if (next != name && all.insert(next).second) {
                todo.insert(todo.end(), direct[next].begin(), direct[next].end());
            }
        }
        entries.push_back({name, std::vector<std::string>(all.begin(), all.end())});
    }
    for (auto& [name, bundle] : opened) {
        bundle->Unload(true);
    }

    progress(engine::BundleManifest::kBundleName);
    {
        engine::BundleWriter writer(engine::BundleManifest::kBundleName);
        std::string text = engine::BundleManifest::ToJson(entries);
        writer.AddAsset(engine::BundleManifest::kAssetName, AssetType::Manifest,
                        {text.begin(), text.end()});
        // The manifest bundle keeps its plain name; StoredName is not applied to it.
        const fs::path target = options.out / engine::BundleManifest::kBundleName;
        std::string error;
        if (!writer.Write(target.string(), error)) {
            throw PackError(error);
        }
        written[engine::BundleManifest::kBundleName] = target;
    }

    for (const Loose& l : plan.loose) {
        progress(l.name);
        const fs::path target = options.out / l.name;
        fs::create_directories(target.parent_path());
        auto bytes = ReadAll(l.file);
        WriteAll(target, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        written[l.name] = target;
    }

    // One "name|stored name" line per component. The file is not entered in written, so files.txt
    // does not list it.
    if (options.confuse) {
        progress("confuse.txt");
        std::string text;
        for (const auto& [key, value] : confuse) {
            text += key + "|" + value + "\n";
        }
        WriteAll(options.out / "confuse.txt", text);
    }

    progress("files.txt");
    std::string list;
    // Sizes and digests are taken from the files as they lie in the output. Each line is
    // "name|digest|size", in name order.
    for (const auto& [name, file] : written) {
        auto bytes = ReadAll(file);
        list += name + "|" + Md5Hex(bytes) + "|" + std::to_string(bytes.size());
        // No line break yet means this is the first line, the only one that carries the version:
        // with version 7 it ends in "|120|7" for a 120-byte file, and later lines end with their
        // size.
        if (list.find('\n') == std::string::npos) {
            list += "|" + std::to_string(options.contentVersion);
        }
        list += "\n";
    }
    // Written last, so this point is reached only after the other outputs are complete.
    WriteAll(options.out / "files.txt", list);
}

}  // namespace

// Catches every standard exception, so errors thrown by the filesystem library are reported the
// same way as PackError. On success the error text is left untouched.
bool Pack(const Options& options, std::string& error) {
    try {
        Build(options);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace pack
