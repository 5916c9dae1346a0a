// A UI of 2,000 widgets (20 panels of 100 buttons, each an image on a screen canvas)
// against plain loops over the same rectangles. Prints the time ratios.
//   dispatch: one pointer move through the event system (hit test in drawing order,
//             enter/exit to the handlers up the hierarchy) against a loop that finds the
//             last of 2,000 precomputed screen rectangles holding the point
//   layout:   the whole tree laid out again after its canvas changed (world corners of
//             every rectangle) against a loop that places 2,000 rectangles in their
//             parents with plain arithmetic
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/widgets/Button.h"
#include "support/MedianRates.h"

namespace {

using namespace engine;

constexpr int kPanels = 20;
constexpr int kPerPanel = 100;
constexpr int kWidgets = kPanels * kPerPanel;

struct Ui {
    EventSystem* events = nullptr;
    Canvas* canvas = nullptr;
    std::vector<LayoutRect*> rects;
    std::vector<Vec2> points;  // pointer positions the moves cycle through
};

LayoutRect* Place(SceneObject* o, float x, float y, float w, float h) {
    auto* r = o->AddComponent<LayoutRect>();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetAnchoredPosition({x, y});
    r->SetSizeDelta({w, h});
    return r;
}

Ui& Build() {
    static Ui ui = [] {
        Ui u;
        Application::Reset();
        u.events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
        SceneObject* root = SceneObject::Create("Canvas");
        u.canvas = root->AddComponent<Canvas>();
        root->AddComponent<CanvasHitTester>();
        Application::Instance().RunFrame();
        // Panels 64 x 720 side by side; in each, 100 buttons of 60 x 6 stacked.
        for (int p = 0; p < kPanels; ++p) {
            SceneObject* panel = SceneObject::Create("panel", root);
            Place(panel, 64.0f * p, 0, 64, 720);
            for (int b = 0; b < kPerPanel; ++b) {
                SceneObject* o = SceneObject::Create("button", panel);
                u.rects.push_back(Place(o, 2, 7.2f * b, 60, 6));
                o->AddComponent<Image>();
                o->AddComponent<Button>();
            }
        }
        for (int i = 0; i < 256; ++i) {
            u.points.push_back(
                {static_cast<float>((i * 37) % 1280), static_cast<float>((i * 53) % 720)});
        }
        return u;
    }();
    return ui;
}

struct ScreenRect {
    float x0, y0, x1, y1;
};

std::vector<ScreenRect> Flatten(const Ui& ui) {
    std::vector<ScreenRect> out;
    for (const LayoutRect* r : ui.rects) {
        const std::array<Vec3, 4> c = r->GetWorldCorners();
        out.push_back({c[0].x, c[0].y, c[2].x, c[2].y});
    }
    return out;
}

void BM_PlainHitLoop(benchmark::State& state) {
    Ui& ui = Build();
    const std::vector<ScreenRect> rects = Flatten(ui);
    std::size_t i = 0;
    for (auto _ : state) {
        const Vec2 p = ui.points[i++ % ui.points.size()];
        int hit = -1;
        for (int k = 0; k < kWidgets; ++k) {
            const ScreenRect& r = rects[static_cast<std::size_t>(k)];
            if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) {
                hit = k;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
    state.counters["per_second"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DispatchPointerMove(benchmark::State& state) {
    Ui& ui = Build();
    std::size_t i = 0;
    InputEvent move;
    move.kind = InputEvent::Kind::PointerMove;
    for (auto _ : state) {
        move.position = ui.points[i++ % ui.points.size()];
        ui.events->Dispatch(move);
    }
    state.counters["per_second"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainLayoutLoop(benchmark::State& state) {
    // The same tree as parent offsets and sizes; placing it is two additions per corner.
    struct Node {
        int parent;
        float x, y, w, h;
    };
    std::vector<Node> nodes;
    for (int p = 0; p < kPanels; ++p) {
        nodes.push_back({-1, 64.0f * p, 0, 64, 720});
        const int panel = static_cast<int>(nodes.size()) - 1;
        for (int b = 0; b < kPerPanel; ++b) {
            nodes.push_back({panel, 2, 7.2f * b, 60, 6});
        }
    }
    std::vector<ScreenRect> out(nodes.size());
    float scale = 1;
    for (auto _ : state) {
        scale = scale == 1 ? 1.001f : 1;  // what the canvas change stands for
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const Node& n = nodes[k];
            const float ox = n.parent < 0 ? 0 : out[static_cast<std::size_t>(n.parent)].x0;
            const float oy = n.parent < 0 ? 0 : out[static_cast<std::size_t>(n.parent)].y0;
            out[k] = {ox + n.x * scale, oy + n.y * scale, ox + (n.x + n.w) * scale,
                      oy + (n.y + n.h) * scale};
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_second"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LayoutWholeTree(benchmark::State& state) {
    Ui& ui = Build();
    LayoutRect* root = ui.canvas->rect();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        root->SetLocalScale({flip ? 1.001f : 1.0f, 1, 1});  // the whole tree is stale
        float sum = 0;
        for (const LayoutRect* r : ui.rects) {
            sum += r->GetWorldCorners()[2].x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_second"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PlainHitLoop)->Repetitions(5);
BENCHMARK(BM_DispatchPointerMove)->Repetitions(5);
BENCHMARK(BM_PlainLayoutLoop)->Repetitions(5);
BENCHMARK(BM_LayoutWholeTree)->Repetitions(5);

}  // namespace

// Every benchmark counts one unit per iteration (a pointer move, a laid-out tree).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianRates reporter("per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plainHit = reporter.rates["BM_PlainHitLoop"];
    const double dispatch = reporter.rates["BM_DispatchPointerMove"];
    const double plainLayout = reporter.rates["BM_PlainLayoutLoop"];
    const double layout = reporter.rates["BM_LayoutWholeTree"];
    if (plainHit > 0 && dispatch > 0 && plainLayout > 0 && layout > 0) {
        std::printf(
            "UI of %d widgets, time of the plain loop / time of ours (above 1: ours faster)\n",
            kWidgets);
        std::printf("  pointer move dispatch:  %.3f (%.1f us per move)\n", dispatch / plainHit,
                    1e6 / dispatch);
        std::printf("  layout of the whole tree: %.3f (%.1f us per tree)\n", layout / plainLayout,
                    1e6 / layout);
    }
    benchmark::Shutdown();
    return 0;
}
