#pragma once

#include "engine/core/Component.h"

namespace engine {

// Interaction settings for a subtree: whether its widgets can be used, whether its
// graphics take part in hit tests, and an alpha multiplied into what it draws. Groups
// nest: a subtree is interactable only when every group above it is (up to and
// including one that ignores the groups above it), the same for hit tests, and the
// alphas multiply. Disabled groups count for nothing.
class InteractionGroup : public Component {
    CORVANE_COMPONENT("InteractionGroup")

  public:
    bool interactable = true;
    bool blocksHitTests = true;
    float alpha = 1;
    bool ignoreParentGroups = false;

    // What the groups on `object` and above it allow.
    static bool AllowsInteraction(const SceneObject* object);
    static bool AllowsHitTests(const SceneObject* object);
    static float AlphaOf(const SceneObject* object);
};

}  // namespace engine
