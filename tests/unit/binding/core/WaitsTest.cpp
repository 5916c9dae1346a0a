#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binding/core/Companion.h"
#include "binding/core/Registry.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace {

// Calls the script's note("hook:<name>") from its per-frame and late-frame hooks, so the
// journal shows where script waits resume relative to the hooks.
class HookNotes : public engine::Component {
    CORVANE_COMPONENT("HookNotes")

  public:
    lua_State* L = nullptr;
    std::string onFrame;  // a script chunk run inside the per-frame hook, once

    void OnFrame() override {
        Note("frame");
        if (!onFrame.empty()) {
            std::string chunk = std::move(onFrame);
            onFrame.clear();
            EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        }
    }
    void OnLateFrame() override { Note("late"); }

  private:
    void Note(const char* hook) {
        lua_getglobal(L, "note");
        lua_pushstring(L, (std::string("hook:") + hook).c_str());
        lua_call(L, 1, 0);
    }
};

struct Job {
    bool done = false;
    bool IsDone() const { return done; }
};

class WaitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Application::Reset();
        engine::log::SetSink(&WaitsTest::Collect, this);
        state = std::make_unique<binding::LuaState>();
        state->OpenLibs();
        binding::Registry reg(*state);
        reg.BeginModule("");
        binding::ClassBuilder<Job>(reg, "Job").Awaitable();
        reg.Finish();
        engine::SceneObject* o = engine::SceneObject::Create("ScriptRunner");
        runner = o->AddComponent<engine::Component>();
        binding::InstallCompanion(*state, runner);
        hooks = engine::SceneObject::Create("Hooks")->AddComponent<HookNotes>();
        hooks->L = state->L();
        lua_pushcfunction(state->L(), [](lua_State* S) -> int {
            lua_pushnumber(S, static_cast<double>(engine::Application::Instance().frameCount()));
            return 1;
        });
        lua_setglobal(state->L(), "frame");
        Run(R"(
            journal = {}
            function note(what) journal[#journal + 1] = what .. "@" .. frame() end
        )");
    }
    void TearDown() override {
        engine::Application::Reset();
        state.reset();
        engine::log::SetSink(nullptr, nullptr);
    }

    void Run(const char* code) { state->DoString(code); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }
    // The journal's entries that are not hook notes, joined by spaces.
    std::string Journal(bool withHooks = false) {
        lua_State* L = state->L();
        lua_getglobal(L, "journal");
        std::string out;
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            std::string entry = lua_tostring(L, -1);
            lua_pop(L, 1);
            if (withHooks || entry.rfind("hook:", 0) != 0) {
                out += (out.empty() ? "" : " ") + entry;
            }
        }
        lua_pop(L, 1);
        Run("journal = {}");
        return out;
    }
    bool LoggedError(const std::string& part) const {
        for (const std::string& line : errors) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<binding::LuaState> state;
    engine::Component* runner = nullptr;
    HookNotes* hooks = nullptr;
    std::vector<std::string> errors;

  private:
    static void Collect(engine::log::Level level, std::string_view text, void* self) {
        if (level == engine::log::Level::Error) {
            static_cast<WaitsTest*>(self)->errors.emplace_back(text);
        }
    }
};

// Each wait resumes in its own phase; a wait begun inside a per-frame hook resumes in the
// next frame's routine pass, a wait for the end of the frame begun there in this frame.
TEST_F(WaitsTest, EachWaitResumesInItsPhase) {
    Run(R"(
        StartCoroutine(function()
          note("start") Yield() note("next") WaitForEndOfFrame() note("eof")
          WaitForFixedUpdate() note("fixed") WaitForSeconds(0.05) note("seconds")
        end)
    )");
    Frames(1);
    EXPECT_EQ(Journal(true), "start@0 hook:frame@0 next@0 hook:late@0 eof@0");
    Frames(5);
    EXPECT_EQ(Journal(), "fixed@1 seconds@4");  // 0.05 s after frame 1: at 4/60 s

    hooks->onFrame = R"(
        StartCoroutine(function() Yield() note("yield begun in a hook") end)
        StartCoroutine(function() WaitForEndOfFrame() note("eof begun in a hook") end)
    )";
    Frames(2);
    EXPECT_EQ(Journal(), "eof begun in a hook@6 yield begun in a hook@7");
}

// Stopped coroutines are not resumed by their wait; a coroutine the script resumes itself
// while it waits is resumed once for the wait it is in, not for the one it left.
TEST_F(WaitsTest, StopCoroutineAndCoroutinesResumedByTheScript) {
    Run(R"(
        local stopped = StartCoroutine(function() WaitForSeconds(0.01) note("never") end)
        StopCoroutine(stopped)
        local waits = StartCoroutine(function() Yield() note("never either") end)
        StopCoroutine(waits)
        counter = StartCoroutine(function()
          while true do
            local by = Yield()
            note(by == "script" and "by script" or "by wait")
          end
        end)
        coroutine.resume(counter, "script")  -- leaves its wait and waits again
    )");
    Frames(3);
    EXPECT_EQ(Journal(), "by script@0 by wait@0 by wait@1 by wait@2");
    EXPECT_FALSE(LoggedError("cannot resume"));
}

// Deactivating the runner ends every script wait and releases the waiting coroutines;
// waits then fail with a clear error until the runner is active again. A state disposed
// with waits pending leaves nothing behind for later frames.
TEST_F(WaitsTest, AnInactiveRunnerEndsWaitsAndReleasesCoroutines) {
    Run(R"(
        alive = setmetatable({}, { __mode = "k" })
        for _, wait in ipairs({ Yield, WaitForEndOfFrame, WaitForFixedUpdate,
                                function() WaitForSeconds(10) end }) do
          alive[StartCoroutine(function() wait() note("resumed") end)] = true
        end
    )");
    runner->sceneObject()->SetActive(false);
    Frames(2);
    Run(R"(
        collectgarbage()
        assert(next(alive) == nil, "a waiting coroutine was kept")
        local ok, err = coroutine.resume(coroutine.create(function() Yield() end))
        assert(not ok and err:find("Yield: the component that runs script waits is not active"), err)
    )");
    EXPECT_EQ(Journal(), "");

    runner->sceneObject()->SetActive(true);
    Run(R"(StartCoroutine(function() Yield() note("again") WaitForSeconds(1) end))");
    Frames(1);
    EXPECT_EQ(Journal(), "again@2");
    engine::DestroyImmediate(hooks->sceneObject());
    state.reset();  // the sleeper's queue outlives its state
    Frames(70);
}

// Yield on a host object waits until it is done (at once when it already is); a failing
// coroutine is logged with its traceback and the others go on.
TEST_F(WaitsTest, WaitingOnHostObjectsAndFailingCoroutines) {
    Job pending, finished;
    finished.done = true;
    lua_State* L = state->L();
    binding::Stack<Job*>::Push(L, &pending);
    lua_setglobal(L, "pending");
    binding::Stack<Job*>::Push(L, &finished);
    lua_setglobal(L, "finished");
    Run(R"(
        StartCoroutine(function() Yield(finished) note("finished at once") Yield(pending) note("pending done") end)
        StartCoroutine(function() Yield() error("script wait failed") end)
        StartCoroutine(function() Yield() Yield() note("survivor") end)
    )");
    Frames(2);
    pending.done = true;
    Frames(1);
    EXPECT_EQ(Journal(), "finished at once@0 survivor@1 pending done@2");
    EXPECT_TRUE(LoggedError("script wait failed"));
    EXPECT_TRUE(LoggedError("stack traceback"));
}

// Script waits of different kinds that are due in one frame resume in the order they
// began.
TEST_F(WaitsTest, WaitsDueTogetherResumeInTheOrderTheyBegan) {
    Job job;
    binding::Stack<Job*>::Push(state->L(), &job);
    lua_setglobal(state->L(), "job");
    Run(R"(
        StartCoroutine(function() Yield(job) note("object") end)
        StartCoroutine(function() WaitForSeconds(0.01) note("sleeper") end)
        StartCoroutine(function() Yield() Yield() note("frame") end)
    )");
    Frames(1);
    job.done = true;
    Frames(1);
    EXPECT_EQ(Journal(), "object@1 sleeper@1 frame@1");
}

}  // namespace
