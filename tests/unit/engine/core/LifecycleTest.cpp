/*
 * Checks the life of scene objects and components: the order and timing of their hooks, what
 * destruction does to references and to the hierarchy, lookups by name, tag and path, and
 * components created by type name. Most tests attach Recorders that write to the fixture's journal
 * j, then run frames and compare the journal with the exact sequence expected. The journal is
 * cleared between steps, so a comparison covers the calls since the last clear. Where a target is
 * destroyed, a Ref tells that it is gone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Support.h"
#include "engine/core/ComponentRegistry.h"

namespace engine::testing {
namespace {

using Journal = std::vector<std::string>;

class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, HooksRunInOrderAcrossFrames) {
    SceneObject* o = SceneObject::Create("o");
    Recorder* r = o->AddComponent<Recorder>("r", &j);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(j, Journal{"r.create"});  // inside AddComponent
    // Starting waits for the first frame, so code that runs between AddComponent and that frame
    // meets a component that is created but not yet started.
    EXPECT_FALSE(r->started());

    app().RunFrame();
    // r.create is still in this list because the journal was not cleared after it. r.start comes
    // once, ahead of the first fixed step, and is missing from the second frame's list.
    EXPECT_EQ(j, (Journal{"r.create", "r.start", "r.fixed", "r.frame", "r.late"}));
    j.clear();
    app().RunFrame();
    EXPECT_EQ(j, (Journal{"r.fixed", "r.frame", "r.late"}));
    j.clear();

    DestroyImmediate(o);
    EXPECT_EQ(j, Journal{"r.destroyed"});
}

TEST_F(LifecycleTest, DisabledAndInactiveComponentsSkipHooksAndStartLater) {
    SceneObject* parent = SceneObject::Create("parent");
    SceneObject* child = SceneObject::Create("child", parent);
    Recorder* a = parent->AddComponent<Recorder>("a", &j);
    child->AddComponent<Recorder>("b", &j);
    // Two ways to be skipped: a is disabled itself, while b is enabled and sits on an object that
    // is active itself but below an inactive parent.
    a->SetEnabled(false);
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    j.clear();

    Frames(2);
    EXPECT_TRUE(j.empty());

    parent->SetActive(true);
    app().RunFrame();
    // Two frames went by without b.start, yet it is not lost: it comes in the first frame in which
    // b may run. a is still disabled and stays out.
    EXPECT_EQ(j, (Journal{"b.start", "b.fixed", "b.frame", "b.late"}));
    j.clear();
    a->SetEnabled(true);
    app().RunFrame();
    // A phase goes through both components before the next one begins: a.fixed and b.fixed come
    // before a.frame. Only a starts here, since b did so one frame earlier.
    EXPECT_EQ(j,
              (Journal{"a.start", "a.fixed", "b.fixed", "a.frame", "b.frame", "a.late", "b.late"}));
}

TEST_F(LifecycleTest, DeferredDestructionWaitsForTheEndOfTheFrame) {
    SceneObject* o = SceneObject::Create("o");
    Recorder* r = o->AddComponent<Recorder>("r", &j);
    Ref<SceneObject> object = o;
    Ref<Recorder> component = r;
    // Requested from the per-frame hook, so r.late is still to come; the checks in onLateFrame run
    // between the request and the destruction.
    r->onFrame = [&] { Destroy(o); };
    r->onLateFrame = [&] {
        // Still there after Destroy, until the end of the frame.
        EXPECT_TRUE(object);
        EXPECT_EQ(SceneObject::Find("o"), o);
    };
    j.clear();
    app().RunFrame();
    EXPECT_EQ(j, (Journal{"r.start", "r.fixed", "r.frame", "r.late", "r.destroyed"}));
    EXPECT_FALSE(object);
    EXPECT_FALSE(component);
    EXPECT_TRUE(object == nullptr);
    EXPECT_EQ(SceneObject::Find("o"), nullptr);
}

TEST_F(LifecycleTest, ImmediateDestructionClearsReferencesAndTheHierarchy) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* mid = SceneObject::Create("mid", root);
    SceneObject* leaf = SceneObject::Create("leaf", mid);
    leaf->AddComponent<Recorder>("leaf", &j);
    mid->AddComponent<Recorder>("mid", &j);
    Ref<SceneObject> refMid = mid, refLeaf = leaf;
    Ref<Recorder> refComp = leaf->GetComponent<Recorder>();
    Ref<SceneObject> copy = refLeaf;
    j.clear();

    DestroyImmediate(mid);
    EXPECT_EQ(j, (Journal{"mid.destroyed", "leaf.destroyed"}));  // parent first
    EXPECT_EQ(refMid.Get(), nullptr);
    // Destroying mid takes leaf and its component along, and a copied Ref turns null just like the
    // one it was copied from.
    EXPECT_EQ(refLeaf.Get(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(refComp.Get(), nullptr);
    EXPECT_EQ(root->childCount(), 0u);
    // Both refs return null by now, so a ref must still know which target it had.
    EXPECT_TRUE(refLeaf == copy);  // same target, even after its destruction
    EXPECT_FALSE(refLeaf == Ref<SceneObject>(root));

    // Destroying what is already gone is harmless.
    Destroy(refMid.Get());
    // refMid.Get() above is null as well, so both ways to destroy are given a null here.
    DestroyImmediate(nullptr);
    app().RunFrame();
}

TEST_F(LifecycleTest, DestroyingAComponentKeepsItsObject) {
    SceneObject* o = SceneObject::Create("o");
    Recorder* a = o->AddComponent<Recorder>("a", &j);
    Recorder* b = o->AddComponent<Recorder>("b", &j);
    app().RunFrame();
    j.clear();
    DestroyImmediate(a);
    EXPECT_EQ(j, Journal{"a.destroyed"});
    // Two components of one type may sit on one object; once a is gone, the lookup by type answers
    // the remaining b.
    EXPECT_EQ(o->GetComponent<Recorder>(), b);
    EXPECT_TRUE(o->IsAlive());
    j.clear();
    app().RunFrame();
    EXPECT_EQ(j, (Journal{"b.fixed", "b.frame", "b.late"}));
}

TEST_F(LifecycleTest, ChangesDuringAPhaseAreSafe) {
    // A per-frame hook that destroys a later component, destroys itself and adds a new
    // component: the destroyed ones get no more hooks, the new one starts next frame.
    SceneObject* o = SceneObject::Create("o");
    Recorder* first = o->AddComponent<Recorder>("first", &j);
    // victim comes after first in every phase, so at the time first's per-frame hook runs,
    // victim's own is still due in the same frame.
    Recorder* victim = SceneObject::Create("other")->AddComponent<Recorder>("victim", &j);
    app().RunFrame();
    j.clear();
    first->onFrame = [&] {
        DestroyImmediate(victim);
        DestroyImmediate(first);
        o->AddComponent<Recorder>("late", &j);
    };
    app().RunFrame();
    // Both fixed steps precede the first per-frame hook, so victim.fixed is still listed. A
    // Recorder writes its entry before it runs its action, hence first.frame stands ahead of the
    // two destructions it causes.
    EXPECT_EQ(j, (Journal{"first.fixed", "victim.fixed", "first.frame", "victim.destroyed",
                          "first.destroyed", "late.create"}));
    j.clear();
    app().RunFrame();
    EXPECT_EQ(j, (Journal{"late.start", "late.fixed", "late.frame", "late.late"}));
}

TEST_F(LifecycleTest, ADestructionHookMayDestroyMoreAndCreateObjects) {
    SceneObject* a = SceneObject::Create("a");
    SceneObject* b = SceneObject::Create("b");
    Ref<SceneObject> refB = b;
    // This hook runs while the deferred destruction of a is being carried out, so its changes
    // arrive in the middle of that work.
    a->AddComponent<Recorder>("a", &j)->onDestroyed = [&] {
        DestroyImmediate(b);
        Destroy(b);
        SceneObject::Create("created in hook");
        // Adding to an object on its way out is refused.
        EXPECT_EQ(a->AddComponent<Recorder>("refused", &j), nullptr);
    };
    b->AddComponent<Recorder>("b", &j);
    j.clear();
    // Requested before the frame, the destruction still waits for the frame's end, so a first gets
    // its start and the hooks of one full frame.
    Destroy(a);
    app().RunFrame();
    // b.destroyed is listed once although the hook asks for b's destruction twice, and the refused
    // component leaves no refused.create.
    EXPECT_EQ(j, (Journal{"a.start", "b.start", "a.fixed", "b.fixed", "a.frame", "b.frame",
                          "a.late", "b.late", "a.destroyed", "b.destroyed"}));
    EXPECT_FALSE(refB);
    EXPECT_NE(SceneObject::Find("created in hook"), nullptr);
}

TEST_F(LifecycleTest, ExceptionsInHooksAreLoggedWithTheComponent) {
    SceneObject* o = SceneObject::Create("thrower");
    Recorder* r = o->AddComponent<Recorder>("r", &j);
    r->onFrame = [] { throw std::runtime_error("boom"); };
    Frames(2);
    EXPECT_TRUE(Logged(log::Level::Error, "Recorder on 'thrower'"));
    EXPECT_TRUE(Logged(log::Level::Error, "boom"));
    // The throw in OnFrame costs neither the later phase of the same frame nor the next frame: two
    // frames give two r.late entries.
    EXPECT_EQ(std::count(j.begin(), j.end(), "r.late"), 2);  // the loop goes on
}

TEST_F(LifecycleTest, PauseReachesEveryComponent) {
    SceneObject::Create("a")->AddComponent<Recorder>("a", &j);
    Recorder* b = SceneObject::Create("b")->AddComponent<Recorder>("b", &j);
    b->SetEnabled(false);
    j.clear();
    app().Pause(true);
    app().Pause(false);
    EXPECT_TRUE(app().paused() == false);
    // No frame has run, so neither component has started, and b is disabled; both are told all the
    // same.
    EXPECT_EQ(j, (Journal{"a.pause", "b.pause", "a.resume", "b.resume"}));
}

// Find looks names up in an index: with several objects of one name it still answers
// the first active one in search order (loaded scenes depth first, then the surviving
// objects), and renaming or destroying an object updates what it finds.
TEST_F(LifecycleTest, FindByNameFollowsSearchOrderRenamesAndDestruction) {
    SceneObject* survivor = SceneObject::Create("dup");
    // Created first, but kept across scenes, so survivor ranks behind the objects of the loaded
    // scene; an answer by creation order would be wrong below.
    survivor->KeepAcrossScenes();
    SceneObject* first = SceneObject::Create("first");
    SceneObject* deep = SceneObject::Create("dup", SceneObject::Create("mid", first));
    SceneObject* second = SceneObject::Create("dup");  // a later top-level object
    SceneObject::Create("leaf", second);
    EXPECT_EQ(SceneObject::Find("dup"), deep);     // depth first: first's subtree comes first
    EXPECT_EQ(SceneObject::Find("/dup"), second);  // top level only: the loaded scene first
    // deep is the first "dup" in search order but has no child "leaf", so the path lookup must go
    // on to the next object of that name.
    EXPECT_EQ(SceneObject::Find("dup/leaf"), second->FindChild("leaf"));

    first->SetActive(false);
    // deep is active itself, but its ancestor first is not, and that is enough to pass it over.
    EXPECT_EQ(SceneObject::Find("dup"), second);
    first->SetSiblingIndex(5);  // after `second` now; still inactive
    DestroyImmediate(second);
    // second is destroyed and deep is still below an inactive object, which leaves survivor.
    EXPECT_EQ(SceneObject::Find("dup"), survivor);
    EXPECT_EQ(SceneObject::Find("dup/leaf"), nullptr);

    survivor->setName("renamed");
    EXPECT_EQ(SceneObject::Find("dup"), nullptr);
    EXPECT_EQ(SceneObject::Find("renamed"), survivor);
    // Nothing but the active state changes here, so the index must not have lost deep while it was
    // inactive.
    first->SetActive(true);
    EXPECT_EQ(SceneObject::Find("dup"), deep);
    deep->SetParent(nullptr);  // top level now, after `first` in the scene
    // survivor no longer has this name, so deep is the one top-level match.
    EXPECT_EQ(SceneObject::Find("/dup"), deep);

    // Objects leave a name's list out of order (the last one takes the freed place).
    SceneObject* a = SceneObject::Create("many");
    SceneObject* b = SceneObject::Create("many");
    SceneObject* c = SceneObject::Create("many");
    // With the list a, b, c, removing a moves c into slot 0 and leaves c, b. Removing c must then
    // look in slot 0 and not in its old slot 2, or b could not be found correctly afterwards.
    DestroyImmediate(a);
    DestroyImmediate(c);
    EXPECT_EQ(SceneObject::Find("many"), b);
    b->setName("few");
    EXPECT_EQ(SceneObject::Find("many"), nullptr);
    EXPECT_EQ(SceneObject::Find("few"), b);
}

TEST_F(LifecycleTest, HierarchyParentingAndLookups) {
    SceneObject* a = SceneObject::Create("a");
    SceneObject* b = SceneObject::Create("b", a);
    SceneObject* c = SceneObject::Create("c", b);
    SceneObject* d = SceneObject::Create("d", a);
    c->setTag("Player");
    EXPECT_EQ(a->FindChild("b/c"), c);
    EXPECT_EQ(a->FindChild("b/x"), nullptr);
    EXPECT_EQ(SceneObject::Find("c"), c);
    EXPECT_EQ(SceneObject::Find("a/b/c"), c);
    EXPECT_EQ(SceneObject::Find("/b/c"), nullptr);  // b is not top level
    EXPECT_EQ(SceneObject::FindWithTag("Player"), c);
    EXPECT_EQ(d->siblingIndex(), 1u);
    d->SetAsFirstSibling();
    EXPECT_EQ(a->GetChild(0), d);

    // Cycles are refused; re-parenting moves ownership.
    EXPECT_FALSE(a->SetParent(c));
    // The refusal above covers a loop through a grandchild, this one the shortest loop of all.
    EXPECT_FALSE(a->SetParent(a));
    EXPECT_TRUE(c->SetParent(d));
    EXPECT_EQ(c->parent(), d);
    // The old parent must drop the child in the same step, or c would be listed under both b and
    // d.
    EXPECT_EQ(b->childCount(), 0u);
    EXPECT_TRUE(c->SetParent(nullptr));
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(c->scene(), Scenes::Active());

    // Inactive objects are not found by name, but are as children.
    b->SetActive(false);
    EXPECT_EQ(SceneObject::Find("b"), nullptr);
    EXPECT_EQ(a->FindChild("b"), b);
    SceneObject* e = SceneObject::Create("e", b);
    // e is active itself; its inactive parent b hides it from Find.
    EXPECT_EQ(SceneObject::Find("e"), nullptr);
    EXPECT_EQ(b->GetComponentInChildren<Recorder>(), nullptr);
    // Default-constructed, so it has no journal and its hooks write nothing.
    e->AddComponent<Recorder>();
    EXPECT_EQ(a->GetComponentInChildren<Recorder>(), nullptr);
    // The flag lets the search take in inactive objects; without it the Recorder below b is not
    // seen from a.
    EXPECT_NE(a->GetComponentInChildren<Recorder>(true), nullptr);
}

TEST_F(LifecycleTest, CreationBatchDefersCreationHooksUntilClosed) {
    SceneObject* root = SceneObject::Create("root");
    {
        // Holds back OnCreate until it goes out of scope at the closing brace of this block.
        CreationBatch batch;
        Recorder* r = root->AddComponent<Recorder>("root", &j);
        // Setting onCreate here works only because of the batch: without one, OnCreate has already
        // run inside AddComponent by the time r is returned.
        r->onCreate = [&] {
            // The whole hierarchy exists when the first hook runs.
            EXPECT_NE(root->FindChild("child"), nullptr);
        };
        SceneObject::Create("child", root)->AddComponent<Recorder>("child", &j);
        EXPECT_TRUE(j.empty());
    }
    EXPECT_EQ(j, (Journal{"root.create", "child.create"}));
}

// A component type with serialized fields, created by name.
enum class Mode { Off = 0, On = 1 };
// The type name given to the macro differs from the class name, and it is the type name that the
// registry and the lookups by string use.
class Settings : public Component {
    CORVANE_COMPONENT("TestSettings")
  public:
    std::string channel;
    int level = 0;
    Mode mode = Mode::Off;
    // Copied from channel in OnCreate, so it shows what that field held at that moment. It is not
    // registered as a field, so ReadFields leaves it out.
    std::string seenAtCreate;
    void OnCreate() override { seenAtCreate = channel; }
};
CORVANE_REGISTER_COMPONENT(Settings, Field("channel", &Settings::channel),
                           Field("level", &Settings::level), Field("mode", &Settings::mode));

TEST_F(LifecycleTest, RegistryCreatesByNameWithFieldsBeforeCreation) {
    EXPECT_TRUE(ComponentRegistry::IsRegistered("TestSettings"));
    EXPECT_FALSE(ComponentRegistry::Register<Settings>());  // once only
    SceneObject* o = SceneObject::Create("o");
    auto* s = dynamic_cast<Settings*>(
        o->AddComponent("TestSettings", {{"channel", "tap"}, {"level", 3}, {"mode", 1}}));
    ASSERT_NE(s, nullptr);
    // An empty string here would mean that the fields were written only after OnCreate had run.
    EXPECT_EQ(s->seenAtCreate, "tap");
    EXPECT_EQ(s->level, 3);
    EXPECT_EQ(s->mode, Mode::On);
    EXPECT_EQ(o->GetComponent("TestSettings"), s);
    // The enum goes in and comes out as its number, 1 for On.
    EXPECT_EQ(ComponentRegistry::ReadFields(*s),
              (nlohmann::json{{"channel", "tap"}, {"level", 3}, {"mode", 1}}));

    // Bad values and names are reported and skipped; the rest applies.
    ComponentRegistry::WriteFields(*s, {{"level", "high"}, {"nope", 1}, {"channel", "wx"}});
    // "high" is no number, so level keeps its old 3 and does not fall back to 0.
    EXPECT_EQ(s->level, 3);
    EXPECT_EQ(s->channel, "wx");
    EXPECT_TRUE(Logged(log::Level::Warning, "TestSettings.level"));
    EXPECT_TRUE(Logged(log::Level::Warning, "'nope'"));

    EXPECT_EQ(o->AddComponent("NoSuchType"), nullptr);
    EXPECT_TRUE(Logged(log::Level::Warning, "Unknown component type 'NoSuchType'"));
}

}  // namespace
}  // namespace engine::testing
