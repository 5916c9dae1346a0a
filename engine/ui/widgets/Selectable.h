#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/Instantiate.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/events/PointerEvents.h"

namespace engine {

// The base of the interactive widgets: whether it can be used, and a colour transition on
// its target graphic following its state (normal, highlighted under the pointer, pressed,
// disabled).
class Selectable : public Component,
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
    // Puts the target graphic's colour to the current state's (the graphic's own colour
    // is not multiplied: the state colour replaces it).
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

    // Runs `link` in the creation hook. Template fields that name a component on
    // another object of the template use it: that object's components may be added
    // after this one's fields are set, but all exist when creation hooks run.
    void LinkOnCreate(std::function<void()> link) { links_.push_back(std::move(link)); }

  protected:
    bool pressed_ = false;
    bool hovered_ = false;

  private:
    bool interactable_ = true;
    std::vector<std::function<void()>> links_;
};

// A serialized reference {"$object": path} to the component C (`what`, for messages) on
// an object of the same template, stored in `member` of T once the template's
// components exist; null clears it. A path that names no object is refused; an object
// without a C is logged.
template <class T, class C>
ComponentField LinkField(std::string name, Ref<C> T::*member, const char* what) {
    return Field<T>(
        name, [](const T&) { return nlohmann::json(); },
        [member, name, what](T& s, const nlohmann::json& v) {
            if (v.is_null()) {
                s.*member = Ref<C>();
                return;
            }
            SceneObject* o = ResolveObject(v);
            if (o == nullptr) {
                throw std::invalid_argument("the referenced object is not in the template");
            }
            Ref<SceneObject> target(o);
            s.LinkOnCreate([&s, member, name, target, what] {
                SceneObject* object = target.Get();
                C* c = object != nullptr ? object->GetComponent<C>() : nullptr;
                if (c == nullptr) {
                    log::Warning(std::string(s.TypeName()) + "." + name + ": the object '" +
                                 (object != nullptr ? object->name() : std::string()) +
                                 "' has no " + what);
                }
                s.*member = Ref<C>(c);
            });
        });
}

template <class T>
std::vector<ComponentField> Selectable::Fields() {
    std::vector<ComponentField> f;
    f.push_back(Field<T>(
        "interactable", [](const T& s) { return s.interactable(); },
        [](T& s, const nlohmann::json& v) { s.SetInteractable(v.get<bool>()); }));
    f.push_back(LinkField<T, Graphic>("targetGraphic", &T::targetGraphic, "graphic"));
    auto colour = [&f](const char* name, Color Colors::*member) {
        f.push_back(Field<T>(
            name, [member](const T& s) { return ColorToJson(s.colors.*member); },
            [member](T& s, const nlohmann::json& v) { s.colors.*member = ColorFromJson(v); }));
    };
    colour("normalColor", &Colors::normal);
    colour("highlightedColor", &Colors::highlighted);
    colour("pressedColor", &Colors::pressed);
    colour("disabledColor", &Colors::disabled);
    return f;
}

}  // namespace engine
