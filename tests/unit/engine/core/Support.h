/*
 * Gives the engine tests a fixture that isolates each test and captures log lines, and a component
 * that records its hook calls. Recorders write to the fixture's j through a plain pointer, and log
 * lines reach lines_ through a callback that gets the fixture as its context, so the fixture must
 * outlive both uses.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace engine::testing {

// Every test starts from a fresh engine and collects the log lines written meanwhile.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::Reset();
        // Installed after the reset, so lines logged by that reset are not collected.
        log::SetSink(&EngineTest::Collect, this);
    }
    void TearDown() override {
        // Comes before the sink is removed, so lines logged during destruction still reach lines_.
        // The sink must not outlast the fixture it points to.
        Application::Reset();
        log::SetSink(nullptr, nullptr);
    }

    Application& app() { return Application::Instance(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            app().RunFrame();
        }
    }
    bool Logged(log::Level level, const std::string& part) const {
        for (const auto& [l, text] : lines_) {
            // The level must match exactly, while the text need only contain the part.
            if (l == level && text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<log::Level, std::string>> lines_;
    // The hook journal; a member so that it outlives the teardown's destruction hooks.
    std::vector<std::string> j;

  private:
    static void Collect(log::Level level, std::string_view text, void* self) {
        // Copied into a string, as a view does not own its text.
        static_cast<EngineTest*>(self)->lines_.emplace_back(level, std::string(text));
    }
};

// Writes "<id>.<hook>" into a shared journal for every hook; optional actions run inside
// chosen hooks.
class Recorder : public Component {
    CORVANE_COMPONENT("Recorder")
  public:
    Recorder() = default;
    Recorder(std::string id, std::vector<std::string>* journal)
        : id_(std::move(id)), journal_(journal) {}

    std::function<void()> onCreate, onStart, onFrame, onLateFrame, onDestroyed;

    void OnCreate() override { Note("create", onCreate); }
    void OnStart() override { Note("start", onStart); }
    void OnFrame() override { Note("frame", onFrame); }
    void OnLateFrame() override { Note("late", onLateFrame); }
    void OnFixedStep() override { Note("fixed", nullptr); }
    void OnDestroyed() override { Note("destroyed", onDestroyed); }
    void OnPause(bool paused) override { Note(paused ? "pause" : "resume", nullptr); }

  private:
    void Note(const char* hook, const std::function<void()>& action) {
        if (journal_ != nullptr) {
            // Written before the action runs, so whatever the action causes is journaled after it,
            // and a throw does not lose the entry.
            journal_->push_back(id_ + "." + hook);
        }
        if (action) {
            action();
        }
    }

    std::string id_;
    std::vector<std::string>* journal_ = nullptr;
};

}  // namespace engine::testing
