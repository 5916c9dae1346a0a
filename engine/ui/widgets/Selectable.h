#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/events/PointerEvents.h"

namespace engine {

// The base of the interactive widgets: whether it can be used, and a colour transition on
// its target graphic following its state (normal, highlighted under the pointer, pressed,
// disabled).
class Selectable : public Component,
                   public TemplateLinks,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public PointerEnterHandler,
                   public PointerExitHandler,
                   public DeselectHandler {
  public:
    enum class State { Normal, Highlighted, Pressed, Disabled };
    struct Colors {
        Color normal{1, 1, 1, 1};
        Color highlighted{0.96f, 0.96f, 0.96f, 1};
        Color pressed{0.78f, 0.78f, 0.78f, 1};
        Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
    };

    bool interactable() const { return interactable_; }
    void SetInteractable(bool interactable);
    // Usable now: interactable, enabled, active, and every enclosing interaction group
    // allows interaction.
    bool IsInteractable() const;

    Ref<Graphic> targetGraphic;
    Colors colors;

    State state() const;
    // Tints the target graphic with the current state's colour. The tint is kept apart
    // from the graphic's own colour (Graphic::tint): it is drawn as own colour x tint, so
    // a graphic's own alpha (hidden at 0, say) survives every transition.
    void ApplyTransition();

    void OnCreate() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnDeselect() override {}

    // The serialized fields every selectable has ("interactable", "targetGraphic", the
    // four colours), for a subclass's registration.
    template <class T>
    static std::vector<ComponentField> Fields();

  protected:
    bool pressed_ = false;
    bool hovered_ = false;

  private:
    bool interactable_ = true;
};

template <class T>
std::vector<ComponentField> Selectable::Fields() {
    std::vector<ComponentField> f;
    f.push_back(
        Checked(Field<T>(
                    "interactable", [](const T& s) { return s.interactable(); },
                    [](T& s, const nlohmann::json& v) { s.SetInteractable(v.get<bool>()); }),
                [](const nlohmann::json& v) { (void)v.get<bool>(); }));
    f.push_back(LinkField<T, Graphic>("targetGraphic", &T::targetGraphic, "graphic"));
    auto colour = [&f](const char* name, Color Colors::*member) {
        f.push_back(Checked(
            Field<T>(
                name, [member](const T& s) { return ColorToJson(s.colors.*member); },
                [member](T& s, const nlohmann::json& v) { s.colors.*member = ColorFromJson(v); }),
            [](const nlohmann::json& v) { ColorFromJson(v); }));
    };
    colour("normalColor", &Colors::normal);
    colour("highlightedColor", &Colors::highlighted);
    colour("pressedColor", &Colors::pressed);
    colour("disabledColor", &Colors::disabled);
    return f;
}

}  // namespace engine
