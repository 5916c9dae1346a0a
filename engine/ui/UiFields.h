#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/math/Vector.h"

// Serialized-field helpers for UI components: 2D vectors as [x, y], colours as
// [r, g, b, a] (0..1), enumerations as one of their names. Values of another shape are
// refused (the registry logs the field and keeps its old value).
namespace engine {

inline Vec2 Vec2FromJson(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
        throw std::invalid_argument("expected an array of two numbers");
    }
    return {v[0].get<float>(), v[1].get<float>()};
}

inline nlohmann::json Vec2ToJson(Vec2 v) {
    return nlohmann::json::array({v.x, v.y});
}

inline Color ColorFromJson(const nlohmann::json& v) {
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) {
        throw std::invalid_argument("expected a colour of three or four numbers");
    }
    float c[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) {
            throw std::invalid_argument("expected a colour of three or four numbers");
        }
        c[i] = v[i].get<float>();
    }
    return {c[0], c[1], c[2], c[3]};
}

inline nlohmann::json ColorToJson(Color c) {
    return nlohmann::json::array({c.r, c.g, c.b, c.a});
}

template <class T>
ComponentField Vec2Field(std::string name, Vec2 T::*member) {
    return Checked(Field<T>(
                       std::move(name), [member](const T& c) { return Vec2ToJson(c.*member); },
                       [member](T& c, const nlohmann::json& v) { c.*member = Vec2FromJson(v); }),
                   [](const nlohmann::json& v) { Vec2FromJson(v); });
}

template <class T>
ComponentField ColorField(std::string name, Color T::*member) {
    return Checked(Field<T>(
                       std::move(name), [member](const T& c) { return ColorToJson(c.*member); },
                       [member](T& c, const nlohmann::json& v) { c.*member = ColorFromJson(v); }),
                   [](const nlohmann::json& v) { ColorFromJson(v); });
}

// The value an enumeration stored by name reads as: the position of `v` among `names`
// (`names[i]` is the value i). Anything else is refused, naming them all.
template <class Names>
std::size_t EnumIndexFromJson(const nlohmann::json& v, const Names& names) {
    if (v.is_string()) {
        const std::string& given = v.get_ref<const std::string&>();
        std::size_t i = 0;
        for (const auto& n : names) {
            if (n == given) {
                return i;
            }
            ++i;
        }
    }
    std::string all;
    for (const auto& n : names) {
        all += (all.empty() ? "" : ", ") + std::string(n);
    }
    throw std::invalid_argument("expected one of " + all);
}

// An enumeration stored by name: `names[i]` is the value i.
template <class T, class E>
ComponentField EnumField(std::string name, E T::*member, std::vector<std::string> names) {
    return Checked(Field<T>(
                       std::move(name),
                       [member, names](const T& c) {
                           return nlohmann::json(names.at(static_cast<int>(c.*member)));
                       },
                       [member, names](T& c, const nlohmann::json& v) {
                           c.*member = static_cast<E>(EnumIndexFromJson(v, names));
                       }),
                   [names](const nlohmann::json& v) { (void)EnumIndexFromJson(v, names); });
}

// The same for an enumeration the component reads and writes through its accessors.
template <class T, class C, class E, class Names>
ComponentField EnumField(std::string name, E (C::*get)() const, void (C::*set)(E), Names names) {
    return Checked(
        Field<T>(
            std::move(name),
            [get, names](const T& c) {
                return nlohmann::json(std::string(names.at(static_cast<int>((c.*get)()))));
            },
            [set, names](T& c, const nlohmann::json& v) {
                (c.*set)(static_cast<E>(EnumIndexFromJson(v, names)));
            }),
        [names](const nlohmann::json& v) { (void)EnumIndexFromJson(v, names); });
}

// For components whose template fields name a component on another object of the same
// template: that object's components may be added after this one's fields are set, but
// all of them exist when creation hooks run, so the links are made there (RunLinks).
class TemplateLinks {
  public:
    void LinkOnCreate(std::function<void()> link) { links_.push_back(std::move(link)); }

  protected:
    void RunLinks() {
        for (const std::function<void()>& link : std::exchange(links_, {})) {
            link();
        }
    }

  private:
    std::vector<std::function<void()>> links_;
};

// A serialized reference {"$object": path} to the component C (`what`, for messages) on
// an object of the same template, stored in `member` of T once the template's
// components exist; null clears it. A path that names no object is refused; an object
// without a C is logged. A copy of a live tree links to the copy of the original's
// target when that is inside the tree, to the same target otherwise.
template <class T, class C>
ComponentField LinkField(std::string name, Ref<C> T::*member, const char* what) {
    auto check = [](const nlohmann::json& v) {
        if (!v.is_null() && !(v.is_object() && v.contains("$object"))) {
            throw std::invalid_argument("expected an {\"$object\": path} reference or null");
        }
    };
    auto copy = [member](const T& from, T& to, const CopyMap& copies) {
        to.*member = Ref<C>(copies.Map((from.*member).Get()));
    };
    return CopiedLink<T>(
        Checked(
            Field<T>(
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
                }),
            check),
        copy);
}

}  // namespace engine
