#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"
#include "engine/ui/events/EventSystem.h"

namespace engine::testing {

// A fresh engine with an event system and one screen canvas (1280 x 720, hit tests on),
// plus helpers that place images and feed the input queue frame by frame.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::Reset();
        Input::Reset();
        SortingLayers::Reset();
        Screen::SetSize({1280, 720});
        events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
        canvas = MakeCanvas("Canvas");
        Frame();  // lays the canvas over the screen
    }
    void TearDown() override {
        Application::Reset();
        Input::Reset();
        SortingLayers::Reset();
    }

    Canvas* MakeCanvas(const std::string& name, SceneObject* parent = nullptr) {
        SceneObject* o = SceneObject::Create(name, parent);
        Canvas* c = o->AddComponent<Canvas>();
        o->AddComponent<CanvasHitTester>();
        return c;
    }

    // An image whose rectangle covers [x, x + w] x [y, y + h] of its parent's
    // rectangle, measured from the parent's bottom-left corner.
    Image* MakeImage(const std::string& name, SceneObject* parent, float x, float y, float w,
                     float h) {
        SceneObject* o = SceneObject::Create(name, parent);
        Image* image = o->AddComponent<Image>();
        LayoutRect* r = image->rect();
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetAnchoredPosition({x, y});
        r->SetSizeDelta({w, h});
        return image;
    }

    void Frame() { Application::Instance().RunFrame(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
        }
    }
    void Press(Vec2 at) {
        Input::PressPointer(at);
        Frame();
    }
    void Move(Vec2 to) {
        Input::MovePointer(to);
        Frame();
    }
    void Release(Vec2 at) {
        Input::ReleasePointer(at);
        Frame();
    }
    void Click(Vec2 at) {
        Press(at);
        Release(at);
    }
    // Press at `from`, move to `to` in `steps` equal moves (one per frame), release.
    void Drag(Vec2 from, Vec2 to, int steps) {
        Press(from);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            Move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        Release(to);
    }

    EventSystem* events = nullptr;
    Canvas* canvas = nullptr;
};

}  // namespace engine::testing
