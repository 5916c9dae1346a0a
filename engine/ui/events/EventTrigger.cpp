/*
 * Registers the trigger type with a single "entries" field, which fills the configured listeners
 * of each kind from JSON and copies them between triggers.
 */
#include "engine/ui/events/EventTrigger.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiComponents.h"

namespace engine {
namespace {

// "entries": {"Down": [listener, ...], "Click": [...], ...}
const char* const kKindNames[] = {"Down",      "Up",   "Click",   "Enter", "Exit",
                                  "BeginDrag", "Drag", "EndDrag", "Scroll"};

}  // namespace

// The getter returns an empty object, so listeners do not travel through the field's JSON value;
// the copy function below carries them instead.
void detail::RegisterEventTrigger() {
    ComponentRegistry::Register<EventTrigger>({CopiedLink<EventTrigger>(
        Field<EventTrigger>(
            "entries", [](const EventTrigger&) { return nlohmann::json::object(); },
            [](EventTrigger& t, const nlohmann::json& v) {
                if (!v.is_object()) {
                    throw std::invalid_argument("expected an object of listener lists by kind");
                }
                for (const auto& [name, list] : v.items()) {
                    int kind = -1;
                    // The index found in kKindNames becomes the enum value, so the names must stay
                    // in the order of Kind, with one for each value before Count.
                    for (int i = 0; i < static_cast<int>(EventTrigger::Kind::Count); ++i) {
                        if (name == kKindNames[i]) {
                            kind = i;
                        }
                    }
                    if (kind < 0) {
                        throw std::invalid_argument("unknown event kind '" + name + "'");
                    }
                    // Replaces this kind's configured list; kinds absent from the JSON are left as
                    // they are.
                    t.entry(static_cast<EventTrigger::Kind>(kind)).configured() =
                        ConfiguredListenersFromJson(list);
                }
            }),
        [](const EventTrigger& from, EventTrigger& to, const CopyMap& copies) {
            // Goes through every kind, so one that is empty in the source is emptied in the copy
            // too. Run-time listeners are not copied here.
            for (int i = 0; i < static_cast<int>(EventTrigger::Kind::Count); ++i) {
                const auto kind = static_cast<EventTrigger::Kind>(i);
                to.entry(kind).configured() =
                    CopyConfiguredListeners(from.entry(kind).configured(), copies);
            }
        })});
}

}  // namespace engine
