#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

class Object;

namespace detail {
// Shared between an object and every reference to it. The object clears `target` when it
// is destroyed, so references read null from then on and never dangle.
struct ObjectControl {
    Object* target = nullptr;
};
}  // namespace detail

// Base of scene objects, components and assets. Objects are owned by their container (a
// scene owns its top-level objects, an object its children and components, assets are
// shared); everyone else holds a `Ref`.
class Object {
  public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    virtual const std::string& name() const { return name_; }
    virtual void setName(std::string name) { name_ = std::move(name); }

    // False once the object has been destroyed (immediately, or at the end of the frame
    // in which `Destroy` was called).
    bool IsAlive() const { return control_->target != nullptr; }

    // Unique for the life of the process; never reused.
    std::uint64_t instanceId() const { return instanceId_; }

    const std::shared_ptr<detail::ObjectControl>& control() const { return control_; }

  protected:
    explicit Object(std::string name = {});

    // References read null from here on.
    void MarkDestroyed() { control_->target = nullptr; }

    // Destroys the object now. Scene objects and components tear down their hierarchy;
    // the default (assets) only marks the object destroyed, its memory stays with its
    // shared owners.
    virtual void DestroyNow() { MarkDestroyed(); }

  private:
    friend void DestroyImmediate(Object* object);

    std::string name_;
    std::uint64_t instanceId_;
    std::shared_ptr<detail::ObjectControl> control_;
};

// Destroys the object at the end of the current frame (or of the next frame when called
// between frames). Null and already destroyed objects are ignored.
void Destroy(Object* object);

// Destroys the object now: destruction hooks run inside the call and references read null
// when it returns. Memory is released as soon as no hook or routine is running.
void DestroyImmediate(Object* object);

// Non-owning reference. `Get()` returns the target or nullptr once it has been destroyed.
// Two references compare equal when they were taken from the same object (alive or not);
// comparing with nullptr asks whether the target is gone.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : ptr_(object), control_(object != nullptr ? object->control() : nullptr) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : ptr_(other.ptr_), control_(other.control_) {}

    T* Get() const { return control_ != nullptr && control_->target != nullptr ? ptr_ : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    void Reset() {
        ptr_ = nullptr;
        control_.reset();
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.control_ == b.control_; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

    // Identity of the target, stable after its destruction (for maps and sets).
    const void* identity() const { return control_.get(); }

  private:
    template <class U>
    friend class Ref;

    T* ptr_ = nullptr;
    std::shared_ptr<detail::ObjectControl> control_;
};

// A reference of a derived type when the target is one, else an empty reference.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& ref) {
    return Ref<T>(dynamic_cast<T*>(ref.Get()));
}

}  // namespace engine

template <class T>
struct std::hash<engine::Ref<T>> {
    std::size_t operator()(const engine::Ref<T>& ref) const noexcept {
        return std::hash<const void*>()(ref.identity());
    }
};
