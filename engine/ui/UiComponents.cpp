#include "engine/ui/UiComponents.h"

#include "engine/ui/text/TextLabel.h"

namespace engine {

// Explicit rather than static-initialiser registration: the engine is a static
// library, and an object file nothing refers to by symbol would never be linked in.
void RegisterUiComponents() {
    static const bool registered = [] {
        detail::RegisterCanvas();
        detail::RegisterImage();
        detail::RegisterInteractionGroup();
        detail::RegisterRectMask();
        detail::RegisterEventSystem();
        detail::RegisterEventTrigger();
        detail::RegisterButton();
        detail::RegisterToggle();
        detail::RegisterInputField();
        RegisterTextComponents();
        return true;
    }();
    (void)registered;
}

}  // namespace engine
