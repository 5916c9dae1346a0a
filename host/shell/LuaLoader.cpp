/*
 * Supplies script sources from one of two places, chosen by `beZip`: loose files found by the base
 * class, or text assets in bundles held open under a key. BundleLocation turns a script name into
 * a key and an asset name, and ReadFile looks up that pair, so a bundle must have been added under
 * the matching key beforehand.
 */
#include "host/shell/LuaLoader.h"

#include <algorithm>
#include <cctype>

#include "engine/assets/AssetBundle.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/shell/AppConst.h"

namespace Corvane {
namespace {

// A script bundle held open by the loader.
class OpenScriptBundle : public binding::ScriptBundle {
  public:
    explicit OpenScriptBundle(std::shared_ptr<engine::AssetBundle> bundle)
        : bundle_(std::move(bundle)) {}

    std::optional<std::string> ReadText(const std::string& assetName) override {
        // The asset is released again as soon as its bytes are copied out.
        std::shared_ptr<engine::TextAsset> text = bundle_->LoadAsset<engine::TextAsset>(assetName);
        // A missing asset gives null, which differs from an empty script.
        if (!text) {
            return std::nullopt;
        }
        return std::string(text->text());
    }
    void Close() override { bundle_->Unload(false); }

  private:
    std::shared_ptr<engine::AssetBundle> bundle_;
};

}  // namespace

LuaLoader::LuaLoader() {
    beZip = true;
    if (AppConst::luaDebugMode && engine::Platform::IsEditor()) {
        beZip = false;
    }
}

void LuaLoader::AddBundle(const std::string& key, const std::string& path) {
    if (!engine::fs::IsFile(path)) {
        return;
    }
    // The new bundle is opened before the old one is touched, so a failed open leaves the earlier
    // bundle usable under this key.
    engine::BundleOpenResult opened = engine::AssetBundle::Open(path);
    if (!opened.bundle) {
        engine::log::Warning("script bundle " + path + " cannot be opened: " + opened.error);
        return;
    }
    std::shared_ptr<engine::AssetBundle> bundle = std::move(opened.bundle);
    auto it = bundles.find(key);
    if (it != bundles.end()) {
        it->second->Close();
    }
    bundles[key] = std::make_unique<OpenScriptBundle>(std::move(bundle));
}

std::pair<std::string, std::string> LuaLoader::BundleLocation(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    std::string key = "lua";
    std::string base = fileName;
    if (slash != std::string::npos) {
        std::string dir = fileName.substr(0, slash);
        // "UI/Battle/Panel" has the directory "UI/Battle", which gives the key "lua_ui_battle";
        // the asset name keeps its case, "Panel.lua.bytes".
        std::transform(dir.begin(), dir.end(), dir.begin(),
                       [](unsigned char c) { return c == '/' ? '_' : std::tolower(c); });
        key = "lua_" + dir;
        base = fileName.substr(slash + 1);
    }
    // The length test must come first: for a name of three characters, size() - 4 would wrap
    // around and compare would throw.
    if (base.size() < 4 || base.compare(base.size() - 4, 4, ".lua") != 0) {
        base += ".lua";
    }
    return {key, base + ".bytes"};
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& fileName) {
    if (!beZip) {
        return FindFile(fileName);
    }
    auto [key, asset] = BundleLocation(fileName);
    auto it = bundles.find(key);
    // No fallback to loose files: a script whose bundle was not added is reported as missing.
    if (it == bundles.end()) {
        return std::nullopt;
    }
    return it->second->ReadText(asset);
}

}  // namespace Corvane
