// Stepping tweens, against its baseline measured in the same run (best of several rounds):
// one frame's step of 10,000 position tweens (linear, endless yoyo loops) against a plain
// loop that computes the same positions and sets them on the same transforms (goal: at
// most 4x; what the tween adds is its liveness check, its timeline and two indirect calls).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenTargets.h"
#include "support/BestTime.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 10000;
    engine::Application::Reset();
    std::vector<engine::Transform*> transforms;
    for (int i = 0; i < count; ++i) {
        transforms.push_back(engine::SceneObject::Create("T" + std::to_string(i))->transform());
    }
    constexpr double kStep = 1.0 / 60.0;
    constexpr float kDuration = 2;

    // Baseline: the same yoyo lerp by hand.
    double clock = 0;
    const double plain = Best(30, [&] {
        clock += kStep;
        const double loops = clock / kDuration;
        const int loop = static_cast<int>(loops);
        float f = static_cast<float>(loops - loop);
        if (loop % 2 == 1) {
            f = 1 - f;
        }
        for (int i = 0; i < count; ++i) {
            transforms[static_cast<size_t>(i)]->SetLocalPosition(
                {100 * f, static_cast<float>(i), 0});
        }
    });

    for (int i = 0; i < count; ++i) {
        engine::Transform* t = transforms[static_cast<size_t>(i)];
        t->SetLocalPosition({0, static_cast<float>(i), 0});
        engine::TweenLocalMove(*t, {100, static_cast<float>(i), 0}, kDuration)
            ->SetEase(engine::Ease::Linear)
            .SetLoops(-1, engine::LoopType::Yoyo);
    }
    const double tweens = Best(30, [&] { engine::Tweens::StepAll(kStep); });

    std::printf("%d position tweens:\n", count);
    std::printf("  %-50s %.3fx (%.1f us vs %.1f us) (goal <= 4x)\n",
                "one frame's tween step / the same moves by hand", tweens / plain, tweens * 1e6,
                plain * 1e6);
    engine::Tweens::Kill(nullptr);
    engine::Application::Reset();
    return 0;
}
