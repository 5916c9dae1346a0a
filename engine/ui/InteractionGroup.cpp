/*
 * Answers whether an object may be used or hit, and how opaque it is, from the groups on it and
 * its ancestors. The three static queries share WalkGroups and differ in the visitor they pass; an
 * object with no enabled group is allowed everything at alpha 1.
 */
#include "engine/ui/InteractionGroup.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiComponents.h"

namespace engine {
namespace {

// Calls `visit` for every enabled group from `object` upwards until one ignores the
// groups above it or `visit` returns false; returns false when `visit` did.
template <class F>
bool WalkGroups(const SceneObject* object, F visit) {
    for (const SceneObject* o = object; o != nullptr; o = o->parent()) {
        bool stop = false;
        for (const InteractionGroup* g : o->GetComponents<InteractionGroup>()) {
            if (!g->enabled()) {
                continue;
            }
            if (!visit(*g)) {
                return false;
            }
            // The flag is read after the visit and acted on after the loop, so the ignoring group
            // itself and its siblings on the same object still count.
            stop = stop || g->ignoreParentGroups;
        }
        if (stop) {
            break;
        }
    }
    return true;
}

}  // namespace

void detail::RegisterInteractionGroup() {
    ComponentRegistry::Register<InteractionGroup>(
        {Field("interactable", &InteractionGroup::interactable),
         Field("blocksHitTests", &InteractionGroup::blocksHitTests),
         Field("alpha", &InteractionGroup::alpha),
         Field("ignoreParentGroups", &InteractionGroup::ignoreParentGroups)});
}

bool InteractionGroup::AllowsInteraction(const SceneObject* object) {
    return WalkGroups(object, [](const InteractionGroup& g) { return g.interactable; });
}

bool InteractionGroup::AllowsHitTests(const SceneObject* object) {
    return WalkGroups(object, [](const InteractionGroup& g) { return g.blocksHitTests; });
}

float InteractionGroup::AlphaOf(const SceneObject* object) {
    float alpha = 1;
    WalkGroups(object, [&](const InteractionGroup& g) {
        // Returning true keeps the walk going, so nested alphas of 0.5 and 0.5 give 0.25.
        alpha *= g.alpha;
        return true;
    });
    return alpha;
}

}  // namespace engine
