// The frame loop at scale, each figure against its baseline measured in the same run
// (best of several rounds):
//   - a frame with 100,000 scene objects that carry only a transform, against an empty
//     frame (goal: at most 1.5x);
//   - SceneObject::Find of the object created last among 100,000, against a Find of the
//     one created first (a lookup that does not scan every object: about 1x);
//   - tearing the world down (Application::Reset) with 20,000 top-level objects of one
//     name, per object, against the same with 2,000 (linear: about 1x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "support/BestTime.h"

namespace {

engine::SceneObject* volatile g_found = nullptr;

void Report(const char* what, double value, double base, const char* goal) {
    std::printf("%-52s %.3fx (%.3f us vs %.3f us) %s\n", what, value / base, value * 1e6,
                base * 1e6, goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int objects = argc > 1 ? std::stoi(argv[1]) : 100000;
    engine::Application& app = engine::Application::Instance();
    engine::Application::Reset();

    app.RunFrame();
    double empty = Best(50, [&] { app.RunFrame(); });

    std::vector<engine::SceneObject*> all;
    all.reserve(objects);
    for (int i = 0; i < objects; ++i) {
        engine::SceneObject* o = engine::SceneObject::Create("Object" + std::to_string(i));
        if (o->GetComponent<engine::Transform>() == nullptr) {
            o->AddComponent<engine::Transform>();
        }
        all.push_back(o);
    }
    app.RunFrame();  // start hooks
    double full = Best(50, [&] { app.RunFrame(); });
    std::printf("%d objects:\n", objects);
    Report("  frame with transform-only objects / empty frame", full, empty, "(goal <= 1.5x)");

    const std::string first = "Object0";
    const std::string last = "Object" + std::to_string(objects - 1);
    constexpr int kFinds = 100;
    double findFirst = Best(7,
                            [&] {
                                for (int i = 0; i < kFinds; ++i) {
                                    g_found = engine::SceneObject::Find(first);
                                }
                            }) /
                       kFinds;
    double findLast = Best(7,
                           [&] {
                               for (int i = 0; i < kFinds; ++i) {
                                   g_found = engine::SceneObject::Find(last);
                               }
                           }) /
                      kFinds;
    Report("  Find(last created) / Find(first created)", findLast, findFirst, "(goal: about 1x)");
    engine::Application::Reset();

    // Teardown per object at two sizes; every object shares one name, as instances of one
    // template do.
    auto teardown = [](int n) {
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < n; ++i) {
                engine::SceneObject::Create("Item");
            }
            best = std::min(best, Best(1, [] { engine::Application::Reset(); }));
        }
        return best / n;
    };
    const double small = teardown(2000);
    const double large = teardown(20000);
    Report("Reset with 20,000 objects / with 2,000, per object", large, small,
           "(linear: about 1x)");
    return 0;
}
