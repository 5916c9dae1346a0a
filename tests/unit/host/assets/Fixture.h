#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"

// A fresh process per test (engine, facade, platform folders in a scratch folder of the
// test's own), content trees written by the test and packed by corvane-pack, the
// resource manager on "GameManager", and the log lines written meanwhile.
class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of the content source tree.
    void Source(const std::string& relative, const std::string& text);
    // The tree most tests use: prefabs/a and prefabs/b share prefabs/shared; prefabs/ui
    // holds Button and Label; prefabs/Root.prefab; a texture template; a scene; and
    // prefabs/c1, prefabs/c2 needing each other.
    void StandardTree();
    // corvane-pack of the source tree into `out` (the package content directory by default).
    void Pack(const std::string& out = "", bool confuse = false);

    std::string PackageDir() const;
    // The data directory as a machine path.
    std::string DataDir() const;

    // The managers as the start-up command adds them: LuaManager (for script callbacks,
    // when asked) and ResourceManager, registered with the facade.
    Corvane::ResourceManager* AddManager(bool withScripts = false);
    // AddManager, then Initialize("StreamingAssets") until its callback ran.
    Corvane::ResourceManager* Boot(bool withScripts = false);

    void Frames(int count);
    // Runs frames until `done` holds; false after `maxFrames` frames without it.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 500);

    int CountLogged(const std::string& text) const;
    bool Logged(const std::string& text) const { return CountLogged(text) > 0; }

    // A host callback that records each delivery.
    Corvane::AssetCallback Record(std::vector<Corvane::AssetList>& into);

    int HolderCount(const std::string& bundle) const;
    bool IsOpen(const std::string& bundle) const;

    std::string root;
    Corvane::ResourceManager* mgr = nullptr;
    std::vector<std::string> lines;

  private:
    static void Sink(engine::log::Level level, std::string_view text, void* user);
};
