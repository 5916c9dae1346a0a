#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "host/scene/SceneComponents.h"

namespace scenetest {

// A fresh world with the scene helpers' component types, and one open bundle
// "prefabs/scene.kelbund" holding the assets a test gives.
class SceneTest : public ::testing::Test {
  protected:
    static constexpr const char* kBundle = "prefabs/scene.kelbund";

    void SetUp() override {
        engine::Application::Reset();
        Corvane::RegisterSceneComponents();
    }
    void TearDown() override {
        if (bundle_ != nullptr) {
            bundle_->Unload(true);
        }
        engine::Application::Reset();
    }

    // Assets by file name (name -> JSON text): ".prefab" templates, ".anim" clips,
    // ".controller" animation controllers.
    void OpenBundle(const std::vector<std::pair<std::string, std::string>>& assets) {
        engine::BundleWriter writer(kBundle);
        for (const auto& [name, json] : assets) {
            const std::string ext = std::filesystem::path(name).extension().string();
            const engine::AssetType type = ext == ".anim" ? engine::AssetType::Animation
                                           : ext == ".controller"
                                               ? engine::AssetType::AnimationController
                                               : engine::AssetType::Template;
            writer.AddAsset("prefabs/scene/" + name, type,
                            std::vector<std::uint8_t>(json.begin(), json.end()));
        }
        const std::filesystem::path dir = std::filesystem::path(CORVANE_TEST_TMP) / "scene-helpers";
        std::filesystem::create_directories(dir);
        const std::string path =
            (dir / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    ".kelbund"))
                .string();
        std::string error;
        ASSERT_TRUE(writer.Write(path, error)) << error;
        bundle_ = engine::AssetBundle::Open(path).bundle;
        ASSERT_NE(bundle_, nullptr);
    }

    std::shared_ptr<engine::ObjectTemplate> Template(const std::string& name) {
        return bundle_->LoadAsset<engine::ObjectTemplate>(name);
    }

    // An instance of the bundle's template of that name, at the top level.
    engine::SceneObject* Spawn(const std::string& name) {
        auto t = Template(name);
        return t != nullptr ? engine::Instantiate(*t) : nullptr;
    }

    // An instance of a template given as JSON text, outside any bundle.
    static engine::SceneObject* SpawnJson(const std::string& json) {
        std::string error;
        auto t = engine::ObjectTemplate::Parse(json, "inline.prefab", "", error);
        EXPECT_NE(t, nullptr) << error;
        return t != nullptr ? engine::Instantiate(*t) : nullptr;
    }

    static void RunFrames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }

    std::shared_ptr<engine::AssetBundle> bundle_;
};

}  // namespace scenetest
