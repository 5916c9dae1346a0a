// Panels and the effect pool: orders 0/100/200 under the UI root, bringing to the top,
// single panels reused, the panel name rule, the missing-template error, showing and
// hiding, background music on the root, and pooled instances reused last-returned first,
// also across a scene change that destroyed them.
#include <memory>

#include "Fixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Scene.h"
#include "engine/physics/Layers.h"
#include "engine/render/Renderers.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/PanelManager.h"
#include "host/framework/Facade.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/ui/UIDepth.h"

namespace {

using Corvane::PanelManager;
using engine::SceneObject;

// Runs the panel manager against a real package of three small panels, with a script state that
// records what it is told. Tests call Create to load a panel, then look at the children of the UI
// root and at the script globals.
class PanelsTest : public ResourcesTest {
  protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        // The sources have to exist before Pack. StandardTree is not used, so the package holds
        // just these panels.
        Source("prefabs/ui/LoadingPanel.prefab",
               R"({"name": "LoadingPanel", "rect": {"size": [100, 100]}})");
        Source("prefabs/ui/ShopPanel.prefab", R"({"name": "ShopPanel", "rect": {}})");
        Source("prefabs/ui/BagPanel.prefab", R"({"name": "BagPanel", "rect": {}})");
        Pack();
        // The script manager is needed here because Create passes a Lua function as its callback
        // and the stubs below live in that state.
        Boot(/*withScripts=*/true);
        Corvane::AppFacade::Instance().AddManager<PanelManager>(Corvane::ManagerName::Panel);
        panels =
            Corvane::AppFacade::Instance().GetManager<PanelManager>(Corvane::ManagerName::Panel);
        root = SceneObject::Create("UIRoot");
        root->setTag("GuiCanvas");
        root->AddComponent<engine::Canvas>();
        // Script side of the checks: `checks` counts the calls to the sound module, and `made`
        // collects each object handed to the panel callback.
        Lua().DoString(R"(
            checks = 0
            SoundManager = { BackgroundMusicCheck = function() checks = checks + 1 end }
            made = {}
            function madePanel(o) made[#made + 1] = o end
        )");
    }

    binding::LuaState& Lua() {
        return *Corvane::AppFacade::Instance()
                    .GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua)
                    ->lua;
    }
    // Evaluates a Lua expression through the global `result`. lua_tonumber gives 0 for anything
    // that is not a number, so a condition must be written as "cond and 1 or 0"; a bare true would
    // read as 0.
    double Number(const char* expr) {
        Lua().DoString(std::string("result = ") + expr);
        lua_State* L = Lua().L();
        lua_getglobal(L, "result");
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    // The global is pushed, wrapped and popped again, which leaves the Lua stack at the height it
    // had before.
    binding::LuaFunction MadePanel() {
        lua_State* L = Lua().L();
        lua_getglobal(L, "madePanel");
        binding::LuaFunction fn(L, -1);
        lua_pop(L, 1);
        return fn;
    }
    void Create(const std::string& path, bool single = false) {
        panels->CreatePanel(path, MadePanel(), single, nullptr);
        // Waits for the queue rather than for the callback, because a missing template calls
        // nothing back. The extra frame lets per-frame updates of the new panel happen before the
        // test looks at it.
        ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
        Frames(1);
    }
    // Returns -1 both when the child is missing and when it has no UIDepth. Real orders start at
    // 0, so the two cannot be confused.
    int OrderOf(const char* name) {
        SceneObject* o = root->FindChild(name);
        UIDepth* d = o != nullptr ? o->GetComponent<UIDepth>() : nullptr;
        return d != nullptr ? d->order : -1;
    }
    std::shared_ptr<engine::ObjectTemplate> Template(const std::string& json) {
        std::string error;
        auto t = engine::ObjectTemplate::Parse(json, "Effect.prefab", "", error);
        EXPECT_NE(t, nullptr) << error;
        return t;
    }

    PanelManager* panels = nullptr;
    // Hides the string `root` of ResourcesTest. Within this class the name means the UI root
    // object, while inherited helpers such as Source and Pack still use the scratch folder.
    SceneObject* root = nullptr;
};

TEST_F(PanelsTest, PanelsStackInStepsOfAHundredAndSetTopReorders) {
    Create("UI/LoadingPanel");
    Create("UI/ShopPanel");
    Create("UI/BagPanel");
    ASSERT_EQ(root->childCount(), 3u);
    EXPECT_EQ(OrderOf("LoadingPanel"), 0);
    EXPECT_EQ(OrderOf("ShopPanel"), 100);
    EXPECT_EQ(OrderOf("BagPanel"), 200);
    EXPECT_EQ(Number("checks"), 3) << "the sound module is told after every panel";
    EXPECT_EQ(Number("#made"), 3);
    EXPECT_EQ(Number("made[1].name == 'LoadingPanel' and 1 or 0"), 1);

    SceneObject* loading = root->FindChild("LoadingPanel");
    // The cast succeeds only if the panel has a layout rectangle. LoadingPanel asks for 100 by 100
    // in its template, and the zero offsets show that placement set a layout of its own.
    auto* rect = dynamic_cast<engine::LayoutRect*>(loading->transform());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->offsetMin().x, 0);
    EXPECT_EQ(rect->offsetMax().y, 0);
    EXPECT_EQ(loading->layer(), engine::Layers::NameToLayer("UI"));

    // Moving the first panel to the end renumbers its siblings by position: ShopPanel drops from
    // 100 to 0, BagPanel from 200 to 100, and LoadingPanel takes 200.
    panels->SetTop(loading->transform());
    EXPECT_EQ(loading->siblingIndex(), 2u);
    EXPECT_EQ(OrderOf("ShopPanel"), 0);
    EXPECT_EQ(OrderOf("BagPanel"), 100);
    EXPECT_EQ(OrderOf("LoadingPanel"), 200);
    // The order on UIDepth is checked straight after SetTop, but the canvas value only after a
    // frame has run.
    Frames(1);
    EXPECT_EQ(loading->GetComponent<engine::Canvas>()->sortingOrder, 200);

    SceneObject* other = SceneObject::Create("Other");
    SceneObject* a = SceneObject::Create("A", other);
    SceneObject::Create("B", other);
    panels->SetTop(a->transform());
    EXPECT_EQ(a->siblingIndex(), 1u);
    EXPECT_EQ(a->GetComponent<UIDepth>(), nullptr) << "outside the UI root only the position moves";
}

TEST_F(PanelsTest, SinglePanelsAreReused) {
    Create("UI/ShopPanel", true);
    SceneObject* first = root->FindChild("ShopPanel");
    // The scale is a marker. Finding it back at 1 on the same object shows that reuse runs the
    // placement step again instead of just returning the panel.
    first->transform()->SetLocalScale({3, 3, 3});
    Create("UI/ShopPanel", true);
    EXPECT_EQ(root->childCount(), 1u);
    EXPECT_EQ(root->FindChild("ShopPanel"), first);
    EXPECT_EQ(first->transform()->localScale().x, 1) << "placement applied again";
    // A reused panel still runs the callback and the sound check, so both counters reach 2 with
    // one child under the root.
    EXPECT_EQ(Number("#made"), 2);
    EXPECT_EQ(Number("checks"), 2);
    Create("UI/ShopPanel", false);
    EXPECT_EQ(root->childCount(), 2u) << "without is_single a second instance";
}

// The name is what follows the last slash, except when that slash is the first character:
// "a/b/Shop" gives "Shop", while "/Root" stays whole.
TEST_F(PanelsTest, PanelNameRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"loading/LoadingPanel", "LoadingPanel"},
        {"a/b/Shop", "Shop"},
        {"/Root", "/Root"},
        {"Root", "Root"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(PanelManager::PanelName(path), name) << path;
    }
}

TEST_F(PanelsTest, MissingTemplateIsLoggedAndCallsNothing) {
    Create("UI/NoSuchPanel");
    EXPECT_TRUE(Logged("UI/NoSuchPanel 界面找不到！！"));
    EXPECT_EQ(root->childCount(), 0u);
    // Neither number can be negative, so a sum of 0 proves that both the callback and the sound
    // check were skipped.
    EXPECT_EQ(Number("#made + checks"), 0);
}

TEST_F(PanelsTest, SetPanelActiveAndClosePanel) {
    Create("UI/BagPanel");
    SceneObject* bag = root->FindChild("BagPanel");
    // A panel can be addressed by its load path or by its bare name. A name with no panel under
    // the root throws.
    panels->SetPanelActive("UI/BagPanel", false);
    EXPECT_FALSE(bag->activeSelf());
    panels->SetPanelActive("BagPanel", true);
    EXPECT_TRUE(bag->activeSelf());
    EXPECT_THROW(panels->SetPanelActive("UI/Nothing", true), std::invalid_argument);

    panels->ClosePanel(root->transform());  // no parent: left alone
    panels->ClosePanel(bag->transform());
    Frames(1);
    EXPECT_TRUE(root->IsAlive());
    EXPECT_EQ(root->childCount(), 0u);
}

TEST_F(PanelsTest, BackgroundMusicMutesWithoutStopping) {
    panels->BackgroundMusicCheck(true);  // no audio source on the root: nothing
    auto* music = root->AddComponent<engine::AudioSource>();
    // One channel at 8000 samples a second with 8000 * 60 samples lasts a minute, so the clip
    // cannot run out during the few frames below.
    music->setClip(std::make_shared<engine::AudioClip>("music", "", 1, 8000,
                                                       std::vector<float>(8000 * 60, 0.1f)));
    panels->BackgroundMusicCheck(true);
    EXPECT_TRUE(music->isPlaying());
    panels->BackgroundMusicVolume(0);
    EXPECT_TRUE(music->mute());
    EXPECT_TRUE(music->isPlaying()) << "muted, still playing";
    // The position is taken while muted and compared after volume returns. A stop and restart
    // would begin near zero again and fail the comparison.
    const double at = music->time();
    Frames(3);
    panels->BackgroundMusicVolume(0.5f);
    EXPECT_FALSE(music->mute());
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);
    EXPECT_GT(music->time(), at) << "kept playing, not restarted";
    panels->BackgroundMusicCheck(false);
    EXPECT_FALSE(music->isPlaying());
}

TEST_F(PanelsTest, PoolReusesLastReturnedFirstAndReplacesDestroyedInstances) {
    auto fish = Template(R"({"name": "Fish"})");
    SceneObject* tank = SceneObject::Create("Tank");
    SceneObject* a = panels->CreateFish(tank->transform(), fish);
    SceneObject* b = panels->CreateFish(tank->transform(), fish);
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(a->parent(), tank);
    // The idle list works as a stack. Returning a and then b means that the next take gives b and
    // the one after gives a.
    panels->CollectEffect(a);
    panels->CollectEffect(b);
    panels->CollectEffect(b);  // already idle: not listed twice
    EXPECT_EQ(panels->GetCacheCount(), 2);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(panels->CreateFish(tank->transform(), fish), b);
    EXPECT_EQ(panels->CreateFish(tank->transform(), fish), a);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_EQ(panels->GetCacheCount(), 0);

    // Not made for the pool: destroyed instead.
    auto effect = Template(R"({"name": "Spark", "rect": {}})");
    SceneObject* spark = panels->CreateEffect(tank->transform(), effect);
    // The reference turns false once its object is destroyed, which can be tested after the frame
    // below; the plain pointer must not be used by then.
    engine::Ref<SceneObject> sparkRef(spark);
    panels->CollectEffect(spark);
    Frames(1);
    EXPECT_FALSE(sparkRef);
    EXPECT_EQ(panels->GetCacheCount(), 0);
    EXPECT_THROW(panels->CreateEffect(tank->transform(), fish), std::invalid_argument)
        << "an effect needs a layout rectangle";
    EXPECT_EQ(panels->CreateEffect(nullptr, effect), nullptr);

    // A scene change destroys the idle instances; the next take makes a fresh copy.
    engine::Ref<SceneObject> idle(a);
    // Collecting detaches `a` from the tank, so the idle copy stands in the scene by itself and
    // goes with it.
    panels->CollectEffect(a);
    // Without this the scene change would also destroy the manager behind `panels`, and the calls
    // below would use a dead pointer.
    SceneObject::Find("GameManager")->KeepAcrossScenes();  // the managers survive
    engine::Scenes::LoadEmpty("Next");
    EXPECT_FALSE(idle);
    SceneObject* tank2 = SceneObject::Create("Tank2");
    // The pool may still list the destroyed copy, so a take has to notice that it is gone and
    // build a new one from the template.
    SceneObject* fresh = panels->CreateFish(tank2->transform(), fish);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->activeSelf());
    EXPECT_EQ(fresh->name(), "Fish");
}

TEST_F(PanelsTest, EffectsFollowTheirPanelsOrder) {
    Create("UI/LoadingPanel");
    Create("UI/ShopPanel");
    Create("UI/BagPanel");
    Frames(1);
    SceneObject* bag = root->FindChild("BagPanel");
    auto particle = Template(
        R"({"name": "Glow", "components": [{"type": "ParticleEmitter", "fields": {"sortingOrder": 5}}]})");
    SceneObject* glow = panels->CreateParticle(bag->transform(), particle, true);
    ASSERT_NE(glow, nullptr);
    auto* emitter = glow->GetComponent<engine::ParticleEmitter>();
    ASSERT_NE(emitter, nullptr);
    // The order is the panel's plus the emitter's own: 200 + 5. When BagPanel drops to 100 the
    // same 5 gives 105, so the offset must be kept apart from the sum.
    EXPECT_EQ(emitter->sortingOrder, 205);
    panels->SetTop(root->FindChild("LoadingPanel")->transform());  // bag now 100
    Frames(1);
    EXPECT_EQ(emitter->sortingOrder, 105);

    SceneObject* holder = SceneObject::Create("Holder");
    SceneObject::Create("Stray", holder);
    panels->CreateParticle(holder->transform(), particle, true)
        ->transform()
        ->SetParent(holder->transform());
    // Both children leave the holder, but only the particle came from the pool, so the idle count
    // rises by one and not by two.
    panels->CollectAllChildren(holder);
    EXPECT_EQ(holder->childCount(), 0u);
    EXPECT_EQ(panels->GetCacheCount(), 1) << "the pooled child is idle, the other detached";
    panels->ClearAllEffect();
    EXPECT_EQ(panels->GetCacheCount(), 0);
}

}  // namespace
