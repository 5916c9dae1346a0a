/*
 * Gives each resource test a clean engine, facade and scratch folder, and the helpers to fill and
 * drive them. A test writes JSON sources under src, Pack runs the packer on them into the content
 * folder, and AddManager or Boot then starts the resource manager on the result. Loading advances
 * only while frames run, so Frames and RunUntil move the work on. Log text arrives through Sink in
 * `lines`, where the counting helpers search it. Sources must be written before Pack, and Pack
 * must run before Boot.
 */
#include "Fixture.h"

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace fs = std::filesystem;

void ResourcesTest::SetUp() {
    engine::Application::Reset();
    Corvane::AppFacade::Reset();
    Corvane::Util::ResetDataPath();
    Corvane::AppConst::EidtorNotUseBundle = false;
    Corvane::AppConst::AssetCacheSize = 1000;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after suite and test, so tests with different names do not share files,
    // even when run at the same time.
    root = std::string(CORVANE_TEST_TMP) + "/resources/" + info->test_suite_name() + "." +
           info->name();
    fs::remove_all(root);
    fs::create_directories(root + "/persistent");
    fs::create_directories(root + "/content");
    fs::create_directories(root + "/src");
    engine::PlatformSettings& s = engine::Platform::Settings();
    // `s` refers to the global settings. Assigning a default value first clears whatever an
    // earlier test changed, such as the platform kind, before the three folders are set.
    s = engine::PlatformSettings{};
    s.persistentDir = root + "/persistent";
    s.contentDir = root + "/content";
    s.appDataDir = root + "/app/Assets";
    engine::log::SetEnabled(true);
    // The sink keeps a raw pointer to this fixture, which is why TearDown must unset it before the
    // object goes away.
    engine::log::SetSink(&ResourcesTest::Sink, this);
}

void ResourcesTest::TearDown() {
    engine::Application::Reset();
    Corvane::AppFacade::Reset();
    Corvane::Util::ResetDataPath();
    engine::log::SetSink(nullptr, nullptr);
    Corvane::AppConst::EidtorNotUseBundle = false;
    Corvane::AppConst::AssetCacheSize = 1000;
    engine::Platform::Settings() = engine::PlatformSettings{};
    // After a failure the folder stays on disk for inspection. SetUp deletes it at the next run.
    if (!HasFailure()) {
        fs::remove_all(root);
    }
}

// The text is only a view, so each line is copied into a string of its own.
void ResourcesTest::Sink(engine::log::Level, std::string_view text, void* user) {
    static_cast<ResourcesTest*>(user)->lines.emplace_back(text);
}

void ResourcesTest::Source(const std::string& relative, const std::string& text) {
    fs::path p = fs::path(root) / "src" / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the packer reads it.
    std::ofstream(p, std::ios::binary) << text;
}

void ResourcesTest::StandardTree() {
    // Builds an Image component whose sprite names an asset in another bundle. Such a reference is
    // what makes one bundle depend on another.
    auto ref = [](const std::string& bundle, const std::string& name) {
        return R"({"type": "Image", "fields": {"sprite": {"$asset": {"bundle": ")" + bundle +
               R"(", "name": ")" + name + R"("}}}})";
    };
    Source("prefabs/shared/Icon.prefab", R"({"name": "Icon"})");
    Source("prefabs/a/PanelA.prefab", R"({"name": "PanelA", "components": [)" +
                                          ref("prefabs/shared.kelbund", "Icon.prefab") + "]}");
    Source("prefabs/b/PanelB.prefab", R"({"name": "PanelB", "components": [)" +
                                          ref("prefabs/shared.kelbund", "Icon.prefab") + "]}");
    Source("prefabs/ui/Button.prefab",
           R"({"name": "Button", "tag": "FromPackage",
               "rect": {"position": [5, 6], "size": [160, 40]}, "transform": {"scale": [2, 2, 2]},
               "children": [{"name": "Label"}]})");
    Source("prefabs/ui/Label.prefab", R"({"name": "Label"})");
    Source("prefabs/Root.prefab", R"({"name": "Root"})");
    Source("prefabs/textureprefab/icons/coin.prefab", R"({"name": "coin"})");
    Source("scenes/Lobby.scene", R"({"roots": [{"name": "Ground"}]})");
    Source("prefabs/c1/X.prefab",
           R"({"name": "X", "components": [)" + ref("prefabs/c2.kelbund", "Y.prefab") + "]}");
    Source("prefabs/c2/Y.prefab",
           R"({"name": "Y", "components": [)" + ref("prefabs/c1.kelbund", "X.prefab") + "]}");
}

void ResourcesTest::Pack(const std::string& out, bool confuse) {
    const std::string target = out.empty() ? PackageDir() : out;
    // The single quotes keep a path with spaces as one argument. Error output is merged into
    // standard output so that the failure message below can show it.
    std::string command = std::string(CORVANE_PACK_EXE) + " --source '" + root + "/src' --out '" +
                          target + "' --content-version 1" + (confuse ? " --confuse" : "") +
                          " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A fatal assertion leaves only this function. The calling test goes on unless it checks for
    // the failure itself.
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    size_t n;
    // Reads until end of file before pclose, so the packer can finish writing and none of its
    // output is cut off.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output.append(buf, n);
    }
    // pclose returns a wait status, not an exit code. WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

std::string ResourcesTest::PackageDir() const {
    return engine::Platform::Settings().contentDir;
}

std::string ResourcesTest::DataDir() const {
    return engine::fs::Resolve(Corvane::Util::DataPath());
}

Corvane::ResourceManager* ResourcesTest::AddManager(bool withScripts) {
    engine::SceneObject::Create("GameManager");
    Corvane::AppFacade& facade = Corvane::AppFacade::Instance();
    if (withScripts) {
        facade.AddManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
    }
    facade.AddManager<Corvane::ResourceManager>(Corvane::ManagerName::Resource);
    mgr = facade.GetManager<Corvane::ResourceManager>(Corvane::ManagerName::Resource);
    return mgr;
}

Corvane::ResourceManager* ResourcesTest::Boot(bool withScripts) {
    AddManager(withScripts);
    bool ready = false;
    mgr->Initialize("StreamingAssets", [&ready] { ready = true; });
    // ASSERT macros need a function returning void, so a missing manifest is recorded here as a
    // non-fatal failure and the manager is still returned.
    EXPECT_TRUE(RunUntil([&] { return ready; })) << "the manifest was not delivered";
    EXPECT_NE(mgr->m_AssetBundleManifest, nullptr);
    return mgr;
}

void ResourcesTest::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        engine::Application::Instance().RunFrame();
    }
}

// The condition is tested before each frame and once more after the last. A condition that already
// holds costs no frame, and one that the final frame fulfils still counts.
bool ResourcesTest::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) {
            return true;
        }
        engine::Application::Instance().RunFrame();
    }
    return done();
}

// Counts lines that contain the text, not occurrences; a line holding it twice counts once.
int ResourcesTest::CountLogged(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

// The callback refers to the caller's vector, which must outlive the pending load. Each delivery
// is appended as one list, so the size is the number of calls.
Corvane::AssetCallback ResourcesTest::Record(std::vector<Corvane::AssetList>& into) {
    return [&into](const Corvane::AssetList& objects) { into.push_back(objects); };
}

// Needs `mgr`, so AddManager or Boot must have run. The result -1000 marks a bundle that is not
// open and keeps it apart from an open one with a count of 0.
int ResourcesTest::HolderCount(const std::string& bundle) const {
    auto it = mgr->m_LoadedAssetBundles.find(bundle);
    return it == mgr->m_LoadedAssetBundles.end() ? -1000 : it->second->m_DependenceCount;
}

bool ResourcesTest::IsOpen(const std::string& bundle) const {
    return mgr->m_LoadedAssetBundles.count(bundle) != 0;
}
