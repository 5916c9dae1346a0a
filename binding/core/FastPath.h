#pragma once

// The binding's fast path for what scripts call in tight loops: number, boolean and vector
// properties of host objects and static functions over numbers. Such an operation also
// gets a thunk of one plain signature that LuaJIT's FFI calls from compiled code, wrapped
// in a small Lua function; the thunk answers the common case (a live object of the class,
// arguments of the expected types) and otherwise hands back to the regular C function,
// which raises exactly the regular errors. Scripts cannot tell the two apart except by
// speed. Thunks must not call into scripts (an FFI call cannot re-enter its Lua state), so
// only operations registered as hot (ClassBuilder::HotProperty, HotStatic) get one.
#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>

#include "binding/core/Class.h"
#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/math/Vector.h"

namespace binding {

struct Overload;
void StoreHostError(const char* what);

namespace fast {

// What a thunk answers: the value is in the buffer, the regular function must handle the
// call, or the host threw (its message is stored for RaiseHostError).
enum Status : int { kFallback = 0, kDone = 1, kRaise = 2 };

// The values that cross the fast path, as numbers in the call buffer.
enum class Kind : std::uint8_t { None, Number, Boolean, Vec2, Vec3, Color };

// The address of a thunk, a plain function compiled code calls through the FFI. It takes
// the operation, the userdata payload of the object (not for statics), where its answer
// goes, and then exactly the numbers going in (a setter's value, a static's arguments) as
// arguments: compiled code passes them in registers, which costs about half of storing
// them first, and every unused one costs too.
//   getter of a number or boolean   double (op, payload, int* status)
//   getter of a vector or colour    int (op, payload, double* out)
//   setter                          int (op, payload, double... value)  (1 to 4 numbers)
//   static answering a number       double (op, int* status, double... args)
//   static answering a vector       int (op, double* out, double... args)
// An int answer is a Status, the value going out in `out`. A number answer (a boolean as 1
// or 0) comes back in the return register, so nothing is stored on the common path; NaN
// also stands for "no answer", and then `status` holds the Status (kDone for a NaN the
// host answered).
using Thunk = void (*)();

template <class F>
Thunk Erase(F* f) {
    return reinterpret_cast<Thunk>(f);
}

constexpr int kMaxArgs = 4;

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr Kind KindOf() {
    using P = Plain<T>;
    if constexpr (std::is_same_v<P, bool>) {
        return Kind::Boolean;
    } else if constexpr (std::is_arithmetic_v<P>) {
        return Kind::Number;
    } else if constexpr (std::is_same_v<P, engine::Vec2>) {
        return Kind::Vec2;
    } else if constexpr (std::is_same_v<P, engine::Vec3>) {
        return Kind::Vec3;
    } else if constexpr (std::is_same_v<P, engine::Color>) {
        return Kind::Color;
    } else {
        return Kind::None;
    }
}

template <class T>
constexpr bool kAnswersNumber = KindOf<T>() == Kind::Number || KindOf<T>() == Kind::Boolean;

// How many numbers a value of T is.
template <class T>
constexpr std::size_t kWidth = KindOf<T>() == Kind::Vec2    ? 2
                               : KindOf<T>() == Kind::Vec3  ? 3
                               : KindOf<T>() == Kind::Color ? 4
                                                            : 1;

// One number parameter per element of a pack.
template <class>
using NumberFor = double;
template <std::size_t>
using NumberAt = double;

// A static function's parameter: a number (a host number, or a Value given a number).
template <class T>
constexpr bool kNumberParam = (std::is_arithmetic_v<Plain<T>> && !std::is_same_v<Plain<T>, bool>) ||
                              std::is_same_v<Plain<T>, Value>;

// The number the regular push of a number or boolean `v` gives (a boolean as 1 or 0).
template <class T>
double NumberOf(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v ? 1 : 0;
    } else {
        return static_cast<lua_Number>(v);
    }
}

// The numbers the regular push of `v` gives.
template <class T>
void Write(double* out, const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
        out[0] = NumberOf(v);
    } else if constexpr (std::is_same_v<T, engine::Vec2>) {
        out[0] = v.x;
        out[1] = v.y;
    } else if constexpr (std::is_same_v<T, engine::Vec3>) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    } else {
        out[0] = v.r;
        out[1] = v.g;
        out[2] = v.b;
        out[3] = v.a;
    }
}

// The value the regular conversion of these numbers gives.
template <class T>
T Read(const double* in) {
    if constexpr (std::is_same_v<T, bool>) {
        return in[0] != 0;
    } else if constexpr (std::is_integral_v<T>) {
        return WrapToInteger<T>(in[0]);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<T>(in[0]);
    } else if constexpr (std::is_same_v<T, Value>) {
        return Value(in[0]);
    } else if constexpr (std::is_same_v<T, engine::Vec2>) {
        return {static_cast<float>(in[0]), static_cast<float>(in[1])};
    } else if constexpr (std::is_same_v<T, engine::Vec3>) {
        return {static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2])};
    } else {
        return {static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2]),
                static_cast<float>(in[3])};
    }
}

// Runs `body` (which may throw) the way the regular call would report a host error.
template <class F>
int Guarded(F body) {
    try {
        body();
        return kDone;
    } catch (const std::exception& e) {
        StoreHostError(e.what());
        return kRaise;
    } catch (...) {
        return kFallback;  // the regular call lets it through
    }
}

constexpr double kNoAnswer = std::numeric_limits<double>::quiet_NaN();

// Guarded for a thunk answering a number: `body` returns it.
template <class F>
double GuardedNumber(int* status, F body) {
    try {
        const double v = body();
        if (v != v) {
            *status = kDone;
        }
        return v;
    } catch (const std::exception& e) {
        StoreHostError(e.what());
        *status = kRaise;
    } catch (...) {
        *status = kFallback;
    }
    return kNoAnswer;
}

template <class Fn>
Fn Load(const Overload* op);

// The object of class C behind a payload, or null. A thunk first looks for a live object
// of exactly C (`exact`), the common case, with no call and no walk over base classes;
// anything else it hands on, unchanged, to its twin made with `exact` false, which looks
// at base classes and answers the rest. So the common path of a thunk needs no registers
// saved and no stack.
template <class C, bool exact>
C* Target(void* payload) {
    const ClassInfo* cls = &ClassOf<C>();
    if constexpr (exact) {
        const auto* s = static_cast<const BoxStorage*>(payload);
        if (s->magic != kBoxMagic || s->box.cls != cls) {
            return nullptr;
        }
        // Engine objects (and only they) are watched: a destroyed one reads as nothing.
        if constexpr (std::is_base_of_v<engine::Object, C>) {
            if (!IsWatchedAlive(s->box.watch)) {
                return nullptr;
            }
        }
        return static_cast<C*>(s->box.ptr);
    } else {
        return static_cast<C*>(ObjectOfPayload(payload, cls));
    }
}

template <class C, class Fn, class... A>
decltype(auto) Invoke(C* obj, Fn f, A&&... args) {
    if constexpr (std::is_member_function_pointer_v<Fn>) {
        return (obj->*f)(std::forward<A>(args)...);
    } else {
        return f(*obj, std::forward<A>(args)...);
    }
}

// How a thunk reaches the host callable: copied into the operation (Fn), or fixed at
// compile time (HotProperty<G, S>), which needs no indirect call. Call calls it on an
// object; Free calls a static.
template <class Fn>
struct Loaded {
    template <class C, class... A>
    static decltype(auto) Call(const Overload* op, C* obj, A&&... args) {
        return Invoke(obj, Load<Fn>(op), std::forward<A>(args)...);
    }
    template <class... A>
    static decltype(auto) Free(const Overload* op, A&&... args) {
        return Load<Fn>(op)(std::forward<A>(args)...);
    }
};
template <auto F>
struct Fixed {
    template <class C, class... A>
    static decltype(auto) Call(const Overload*, C* obj, A&&... args) {
        return Invoke(obj, F, std::forward<A>(args)...);
    }
};

template <class C, class R, class G, bool exact = true>
[[gnu::noinline]] int Get(const Overload* op, void* payload, double* out) {
    C* obj = Target<C, exact>(payload);
    if (obj == nullptr) {
        if constexpr (exact) {
            return Get<C, R, G, false>(op, payload, out);
        }
        return kFallback;
    }
    return Guarded([&] { Write<Plain<R>>(out, G::Call(op, obj)); });
}

template <class C, class R, class G, bool exact = true>
[[gnu::noinline]] double GetNumber(const Overload* op, void* payload, int* status) {
    C* obj = Target<C, exact>(payload);
    if (obj == nullptr) {
        if constexpr (exact) {
            return GetNumber<C, R, G, false>(op, payload, status);
        }
        *status = kFallback;
        return kNoAnswer;
    }
    return GuardedNumber(status, [&] { return NumberOf<Plain<R>>(G::Call(op, obj)); });
}

template <class C, class V, class S, class = std::make_index_sequence<kWidth<Plain<V>>>>
struct Setter;

template <class C, class V, class S, std::size_t... I>
struct Setter<C, V, S, std::index_sequence<I...>> {
    template <bool exact = true>
    [[gnu::noinline]] static int Set(const Overload* op, void* payload, NumberAt<I>... value) {
        C* obj = Target<C, exact>(payload);
        if (obj == nullptr) {
            if constexpr (exact) {
                return Set<false>(op, payload, value...);
            }
            return kFallback;
        }
        const double in[] = {value...};
        return Guarded([&] { S::Call(op, obj, Read<Plain<V>>(in)); });
    }
};

template <class G, class R, class... A>
int Static(const Overload* op, double* out, NumberFor<A>... in) {
    return Guarded([&] { Write<Plain<R>>(out, G::Free(op, Read<Plain<A>>(&in)...)); });
}

template <class G, class R, class... A>
double StaticNumber(const Overload* op, int* status, NumberFor<A>... in) {
    return GuardedNumber(status,
                         [&] { return NumberOf<Plain<R>>(G::Free(op, Read<Plain<A>>(&in)...)); });
}

}  // namespace fast

namespace fast {

// A property that is a plain data member: compiled script code reads and writes it in
// place, without a call, when the object is exactly of the member's class.
enum class Field : std::uint8_t { None, Double, Float, Bool };

template <class T>
constexpr Field FieldOf() {
    if constexpr (std::is_same_v<T, double>) {
        return Field::Double;
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, engine::Vec2> ||
                         std::is_same_v<T, engine::Vec3> || std::is_same_v<T, engine::Color>) {
        return Field::Float;
    } else if constexpr (std::is_same_v<T, bool>) {
        return Field::Bool;
    } else {
        return Field::None;
    }
}

}  // namespace fast

namespace fast {

// Where an object keeps a property's value, for compiled code that reads it there: `value`
// bytes into the object, current always or, when `stale` is 0 or more, while the byte
// `stale` bytes into the object is 0.
struct InPlace {
    std::ptrdiff_t value = 0;
    std::ptrdiff_t stale = -1;
};

}  // namespace fast

// How an operation takes the fast path: its thunk, the kind of its result (getters and
// statics) or of its value (setters), and for statics the number of number arguments. A
// data member, or a getter's value kept in place, also gives its class, its place in the
// object and (for a kept value) the place of its staleness flag.
struct FastPath {
    fast::Thunk thunk = nullptr;
    fast::Kind kind = fast::Kind::None;
    int args = 0;
    fast::Field field = fast::Field::None;
    std::ptrdiff_t offset = 0;
    const ClassInfo* cls = nullptr;
    bool inPlaceOnlyForReading = false;  // a getter that calls its thunk when not current
    std::ptrdiff_t stale = -1;
};

struct MethodEntry;

// When `entry` has a fast path and the state has the FFI: pushes the Lua function that
// takes it and falls back to the regular function, and returns true. Otherwise pushes
// nothing and returns false.
bool PushFastEntry(lua_State* L, MethodEntry* entry);

}  // namespace binding
