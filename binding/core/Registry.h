#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/core/Class.h"
#include "binding/core/FastPath.h"
#include "binding/core/LuaState.h"
#include "binding/core/Stack.h"

namespace binding {

// One way of calling an operation: how many Lua arguments it takes, and the call,
// which first checks that the arguments fit and answers kNoMatch when they do not.
// An operation's overloads are tried in the order they were registered; the first
// that fits is called.
constexpr int kNoMatch = -1;

struct Overload {
    int minArgs = 0;
    int maxArgs = 0;
    int (*call)(lua_State* L, const Overload& self) = nullptr;
    bool raw = false;  // a Lua C function managing the stack itself
    // The whole operation when this is its only overload: the call without the
    // overload loop in between (script calls are the binding's hot path).
    lua_CFunction single = nullptr;
    // `single` needs no upvalue: the callable is part of the function itself.
    bool fixed = false;
    FastPath fast;                                        // set for hot operations (see FastPath.h)
    alignas(std::max_align_t) unsigned char fn[32] = {};  // the callable, copied in
};

enum class EntryKind { Method, Static, Constructor, Getter, Setter };

struct MethodEntry {
    std::string fullName;  // "Corvane.ResourceManager.LoadPrefab"
    std::string name;      // "LoadPrefab"
    EntryKind kind = EntryKind::Method;
    const ClassInfo* cls = nullptr;
    std::vector<Overload> overloads;
};

// Pushes a C closure that dispatches to `entry`'s overloads.
void PushEntry(lua_State* L, MethodEntry* entry);

// Raises the error for an argument list no overload of `entry` takes.
[[noreturn]] void RaiseNoOverload(lua_State* L, const MethodEntry* entry);
// Same, for a fixed function: finds the entry it was registered as.
[[noreturn]] void RaiseNoOverloadFixed(lua_State* L, lua_CFunction fixed);

template <int (*Call)(lua_State*, const Overload&)>
int SingleOverload(lua_State* L) {
    const auto* e = static_cast<const MethodEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    const Overload& o = e->overloads.front();
    const int n = lua_gettop(L);
    if (n >= o.minArgs && n <= o.maxArgs) {
        const int pushed = Call(L, o);
        if (pushed != kNoMatch) {
#ifndef NDEBUG
            if (!o.raw && lua_gettop(L) != n + pushed) {
                return luaL_error(L, "stack imbalance in %s", e->fullName.c_str());
            }
#endif
            return pushed;
        }
    }
    RaiseNoOverload(L, e);
}

// Raises "attempt to index <name> on a nil value".
[[noreturn]] void RaiseNilIndex(lua_State* L, const std::string& name);

// Raises the message of a host exception after the throwing frame has unwound.
[[noreturn]] void RaiseHostError(lua_State* L);
void StoreHostError(const char* what);

namespace detail {

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Number of trailing optional parameters.
template <class... A>
constexpr int TrailingOptional() {
    constexpr bool opt[] = {IsOptional<Plain<A>>::value..., false};
    int n = 0;
    for (int i = static_cast<int>(sizeof...(A)) - 1; i >= 0 && opt[i]; --i) {
        ++n;
    }
    return n;
}

template <class... A, size_t... I>
bool FitsArgs(lua_State* L, int first, std::index_sequence<I...>) {
    (void)L;
    (void)first;
    return (Stack<Plain<A>>::Check(L, first + static_cast<int>(I)) && ...);
}

template <class R>
int PushResult(lua_State* L, R&& r) {
    using P = Plain<R>;
    if constexpr (std::is_same_v<P, std::vector<Value>>) {
        for (const Value& v : r) {
            PushValue(L, v);
        }
        return static_cast<int>(r.size());
    } else {
        Stack<P>::Push(L, std::forward<R>(r));
        return 1;
    }
}

// Calls f with the converted Lua arguments starting at `first`, pushes its result.
// A host exception becomes a Lua error only after this frame's objects are gone.
template <class R, class... A, class F, size_t... I>
int CallWith(lua_State* L, int first, F&& f, std::index_sequence<I...>) {
    (void)first;
    bool failed = false;
    int pushed = 0;
    try {
        if constexpr (std::is_void_v<R>) {
            f(Stack<Plain<A>>::Get(L, first + static_cast<int>(I))...);
        } else {
            pushed = PushResult<R>(L, f(Stack<Plain<A>>::Get(L, first + static_cast<int>(I))...));
        }
    } catch (const std::exception& e) {
        StoreHostError(e.what());
        failed = true;
    }
    if (failed) {
        RaiseHostError(L);
    }
    return pushed;
}

template <class Fn>
void StoreFn(Overload& o, Fn fn) {
    static_assert(sizeof(Fn) <= sizeof(o.fn), "callable too large");
    static_assert(std::is_trivially_copyable_v<Fn>, "callable must be trivially copyable");
    std::memcpy(o.fn, &fn, sizeof(Fn));
}

template <class Fn>
Fn LoadFn(const Overload& o) {
    Fn fn;
    std::memcpy(&fn, o.fn, sizeof(Fn));
    return fn;
}

}  // namespace detail

template <class Fn>
Fn fast::Load(const Overload* op) {
    return detail::LoadFn<Fn>(*op);
}

namespace detail {

// The fast paths of hot operations, where their types allow one. G and S reach the
// callable (fast::Loaded or fast::Fixed).
template <class C, class R, class G>
void FastGetter(Overload& o) {
    if constexpr (fast::kAnswersNumber<R>) {
        o.fast = {.thunk = fast::Erase(&fast::GetNumber<C, R, G>), .kind = fast::KindOf<R>()};
    } else if constexpr (fast::KindOf<R>() != fast::Kind::None) {
        o.fast = {.thunk = fast::Erase(&fast::Get<C, R, G>), .kind = fast::KindOf<R>()};
    }
}
template <class C, class V, class S>
void FastSetter(Overload& o) {
    if constexpr (fast::KindOf<V>() != fast::Kind::None) {
        o.fast = {.thunk = fast::Erase(&fast::Setter<C, V, S>::template Set<>),
                  .kind = fast::KindOf<V>(),
                  .args = 1};
    }
}

// Other callables (raw C functions, other signatures) keep the regular path only.
template <class F>
void MarkGetter(Overload&, F) {}
template <class F>
void MarkSetter(Overload&, F) {}
template <class F>
void MarkStatic(Overload&, F) {}

template <class C, class R>
void MarkGetter(Overload& o, R (C::*)() const) {
    FastGetter<C, R, fast::Loaded<R (C::*)() const>>(o);
}
template <class C, class R>
void MarkGetter(Overload& o, R (C::*)()) {
    FastGetter<C, R, fast::Loaded<R (C::*)()>>(o);
}
template <class C, class R>
void MarkGetter(Overload& o, R (*)(C&)) {
    FastGetter<C, R, fast::Loaded<R (*)(C&)>>(o);
}

template <auto F, class C, class R>
void MarkFixedGetter(Overload& o, R (C::*)() const) {
    FastGetter<C, R, fast::Fixed<F>>(o);
}
template <auto F, class C, class R>
void MarkFixedGetter(Overload& o, R (C::*)()) {
    FastGetter<C, R, fast::Fixed<F>>(o);
}
template <auto F, class C, class R>
void MarkFixedGetter(Overload& o, R (*)(C&)) {
    FastGetter<C, R, fast::Fixed<F>>(o);
}
template <auto F, class C, class R, class V>
void MarkFixedSetter(Overload& o, R (C::*)(V)) {
    FastSetter<C, V, fast::Fixed<F>>(o);
}
template <auto F, class C, class R, class V>
void MarkFixedSetter(Overload& o, R (*)(C&, V)) {
    FastSetter<C, V, fast::Fixed<F>>(o);
}

template <class C, class R, class V>
void MarkSetter(Overload& o, R (C::*)(V)) {
    FastSetter<C, V, fast::Loaded<R (C::*)(V)>>(o);
}
template <class C, class R, class V>
void MarkSetter(Overload& o, R (*)(C&, V)) {
    FastSetter<C, V, fast::Loaded<R (*)(C&, V)>>(o);
}

template <class R, class... A>
void MarkStatic(Overload& o, R (*)(A...)) {
    using G = fast::Loaded<R (*)(A...)>;
    if constexpr (fast::KindOf<R>() != fast::Kind::None && sizeof...(A) <= fast::kMaxArgs &&
                  (fast::kNumberParam<A> && ...)) {
        constexpr int args = static_cast<int>(sizeof...(A));
        if constexpr (fast::kAnswersNumber<R>) {
            o.fast = {.thunk = fast::Erase(&fast::StaticNumber<G, R, A...>),
                      .kind = fast::KindOf<R>(),
                      .args = args};
        } else {
            o.fast = {.thunk = fast::Erase(&fast::Static<G, R, A...>),
                      .kind = fast::KindOf<R>(),
                      .args = args};
        }
    }
}

// The accessors of a data member.
template <class T, class V, auto M>
V FieldGet(T& t) {
    return t.*M;
}
template <class T, class V, auto M>
void FieldSet(T& t, V v) {
    t.*M = v;
}

// Lambdas are marked through their function pointer.
template <class F>
auto AsPointer(F f) {
    if constexpr (std::is_member_function_pointer_v<F> || std::is_pointer_v<F> ||
                  !requires { +f; }) {
        return f;
    } else {
        return +f;
    }
}

// Free functions and captureless lambdas: all Lua arguments are parameters.
template <class R, class... A>
struct StaticThunk {
    using Fn = R (*)(A...);
    static int Call(lua_State* L, const Overload& self) {
        if (!FitsArgs<A...>(L, 1, std::index_sequence_for<A...>{})) {
            return kNoMatch;
        }
        Fn f = LoadFn<Fn>(self);
        return CallWith<R, A...>(L, 1, f, std::index_sequence_for<A...>{});
    }
};

template <class R, class... A>
Overload MakeStatic(R (*fn)(A...)) {
    Overload o;
    o.maxArgs = static_cast<int>(sizeof...(A));
    o.minArgs = o.maxArgs - TrailingOptional<A...>();
    o.call = &StaticThunk<R, A...>::Call;
    o.single = &SingleOverload<&StaticThunk<R, A...>::Call>;
    StoreFn(o, fn);
    return o;
}

// Instance operations: argument 1 is the object.
template <class C, class R, class Fn, class... A>
struct InstanceThunk {
    static int Call(lua_State* L, const Overload& self) {
        C* obj = static_cast<C*>(ToObject(L, 1, &ClassOf<C>()));
        if (obj == nullptr || !FitsArgs<A...>(L, 2, std::index_sequence_for<A...>{})) {
            return kNoMatch;
        }
        Fn f = LoadFn<Fn>(self);
        auto call = [obj, f](auto&&... args) -> decltype(auto) {
            if constexpr (std::is_member_function_pointer_v<Fn>) {
                return (obj->*f)(std::forward<decltype(args)>(args)...);
            } else {
                return f(*obj, std::forward<decltype(args)>(args)...);
            }
        };
        return CallWith<R, A...>(L, 2, call, std::index_sequence_for<A...>{});
    }
};

template <class C, class R, class Fn, class... A>
Overload MakeInstanceImpl(Fn fn) {
    Overload o;
    o.maxArgs = 1 + static_cast<int>(sizeof...(A));
    o.minArgs = o.maxArgs - TrailingOptional<A...>();
    o.call = &InstanceThunk<C, R, Fn, A...>::Call;
    o.single = &SingleOverload<&InstanceThunk<C, R, Fn, A...>::Call>;
    StoreFn(o, fn);
    return o;
}

template <class C, class R, class... A>
Overload MakeInstance(R (C::*fn)(A...)) {
    return MakeInstanceImpl<C, R, R (C::*)(A...), A...>(fn);
}
template <class C, class R, class... A>
Overload MakeInstance(R (C::*fn)(A...) const) {
    return MakeInstanceImpl<C, R, R (C::*)(A...) const, A...>(fn);
}
// A free function taking the object first: R f(C& self, A...).
template <class C, class R, class... A>
Overload MakeInstance(R (*fn)(C&, A...)) {
    return MakeInstanceImpl<C, R, R (*)(C&, A...), A...>(fn);
}

// An instance operation known at compile time: a plain Lua C function with the callable
// built in, the cheapest call there is.
template <auto F, class C, class R, class... A>
struct FixedInstance {
    static int Call(lua_State* L) {
        constexpr int maxArgs = 1 + static_cast<int>(sizeof...(A));
        constexpr int minArgs = maxArgs - TrailingOptional<A...>();
        const int n = lua_gettop(L);
        if (n >= minArgs && n <= maxArgs) {
            C* obj = static_cast<C*>(ToObject(L, 1, &ClassOf<C>()));
            if (obj != nullptr && FitsArgs<A...>(L, 2, std::index_sequence_for<A...>{})) {
                auto call = [obj](auto&&... args) -> decltype(auto) {
                    if constexpr (std::is_member_function_pointer_v<decltype(F)>) {
                        return (obj->*F)(std::forward<decltype(args)>(args)...);
                    } else {
                        return F(*obj, std::forward<decltype(args)>(args)...);
                    }
                };
                const int pushed = CallWith<R, A...>(L, 2, call, std::index_sequence_for<A...>{});
#ifndef NDEBUG
                if (lua_gettop(L) != n + pushed) {
                    return luaL_error(L, "stack imbalance in a fixed method");
                }
#endif
                return pushed;
            }
        }
        RaiseNoOverloadFixed(L, &Call);
    }
};

template <auto F, class C, class R, class... A>
Overload MakeFixedImpl() {
    Overload o;
    o.maxArgs = 1 + static_cast<int>(sizeof...(A));
    o.minArgs = o.maxArgs - TrailingOptional<A...>();
    o.single = &FixedInstance<F, C, R, A...>::Call;
    o.call = [](lua_State* L, const Overload&) { return FixedInstance<F, C, R, A...>::Call(L); };
    o.fixed = true;
    return o;
}

template <auto F, class C, class R, class... A>
Overload MakeFixed(R (C::*)(A...)) {
    return MakeFixedImpl<F, C, R, A...>();
}
template <auto F, class C, class R, class... A>
Overload MakeFixed(R (C::*)(A...) const) {
    return MakeFixedImpl<F, C, R, A...>();
}
template <auto F, class C, class R, class... A>
Overload MakeFixed(R (*)(C&, A...)) {
    return MakeFixedImpl<F, C, R, A...>();
}

// A raw Lua C function: it checks its own arguments (any count fits).
inline Overload MakeRaw(lua_CFunction fn) {
    Overload o;
    o.minArgs = 0;
    o.maxArgs = 1 << 20;
    o.raw = true;
    o.call = [](lua_State* L, const Overload& self) { return LoadFn<lua_CFunction>(self)(L); };
    o.single = nullptr;
    StoreFn(o, fn);
    return o;
}

template <class F>
Overload MakeStaticAny(F f) {
    if constexpr (std::is_same_v<F, lua_CFunction>) {
        return MakeRaw(f);
    } else {
        return MakeStatic(+f);
    }
}

template <class C, class F>
Overload MakeInstanceAny(F f) {
    if constexpr (std::is_member_function_pointer_v<F>) {
        return MakeInstance(f);
    } else if constexpr (std::is_same_v<F, lua_CFunction>) {
        return MakeRaw(f);
    } else {
        return MakeInstance(+f);
    }
}

}  // namespace detail

// Builds the script tables of one state: module tables, classes and their members.
// Classes register in the surface's order; Finish() completes inheritance once every
// class is known, since a class may be listed before its base.
class Registry {
  public:
    explicit Registry(LuaState& state);
    ~Registry();

    // Enters the module table (created on first use, e.g. "Corvane"); "" is the global scope.
    void BeginModule(const std::string& name);

    // Starts a class; members are added through the returned builder.
    void BeginClass(ClassInfo& cls, const std::string& name, const ClassInfo* base,
                    void* (*toBase)(void*), engine::Object* (*asEngineObject)(void*));

    void AddEntry(std::unique_ptr<MethodEntry> entry);
    // Marks the current class's hot property `name` as a data member (see HotField) and
    // installs its in-place accessor.
    void SetField(const std::string& name, EntryKind kind, fast::Field field, std::ptrdiff_t offset,
                  const ClassInfo* cls);
    // Marks the current class's hot getter `name` as reading its value in place while it is
    // current (see ClassBuilder::HotProperty with fast::InPlace) and installs it.
    void SetInPlace(const std::string& name, fast::Field field, fast::InPlace where,
                    const ClassInfo* cls);
    void AddConstant(const std::string& name, const Value& value);

    // Completes inheritance of members and installs the metatables.
    void Finish();

    LuaState& state() { return state_; }
    ClassInfo* current() { return current_; }
    const std::string& currentName() const { return currentName_; }

  private:
    struct ClassTables;
    void Describe(const MethodEntry* entry);

    LuaState& state_;
    std::string module_;
    ClassInfo* current_ = nullptr;
    std::string currentName_;
    std::vector<std::unique_ptr<ClassTables>> classes_;
};

// Fluent registration of one class T (with optional registered base B).
template <class T, class B = void>
class ClassBuilder {
  public:
    ClassBuilder(Registry& reg, const std::string& name) : reg_(reg) {
        ClassInfo& cls = ClassOf<T>();
        const ClassInfo* base = nullptr;
        void* (*toBase)(void*) = nullptr;
        if constexpr (!std::is_void_v<B>) {
            static_assert(std::is_base_of_v<B, T>);
            base = &ClassOf<B>();
            toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        }
        engine::Object* (*asEngine)(void*) = nullptr;
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            asEngine = [](void* p) -> engine::Object* { return static_cast<T*>(p); };
        }
        reg_.BeginClass(cls, name, base, toBase, asEngine);
        if constexpr (std::is_polymorphic_v<T>) {
            RememberClass(typeid(T), &cls);
        }
    }

    // An instance operation; several callables make overloads, tried in order.
    template <class... F>
    ClassBuilder& Method(const std::string& name, F... overloads) {
        auto e = Entry(name, EntryKind::Method);
        (e->overloads.push_back(detail::MakeInstanceAny<T>(overloads)), ...);
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // An instance operation without overloads, fixed at compile time: `Method<&T::Fn>("Fn")`.
    // Same behaviour as Method, called without the overload dispatch (hot paths).
    template <auto F>
    ClassBuilder& Method(const std::string& name) {
        auto e = Entry(name, EntryKind::Method);
        e->overloads.push_back(detail::MakeFixed<F>(F));
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // A static operation on the class table.
    template <class... F>
    ClassBuilder& Static(const std::string& name, F... overloads) {
        auto e = Entry(name, EntryKind::Static);
        (e->overloads.push_back(detail::MakeStaticAny(overloads)), ...);
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // `New` on the class table; each callable is a factory overload returning
    // std::shared_ptr<T>, which scripts then own.
    template <class... F>
    ClassBuilder& Constructor(F... factories) {
        auto e = Entry("New", EntryKind::Constructor);
        (e->overloads.push_back(detail::MakeStaticAny(factories)), ...);
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // An instance property: getter R g(T&); optional setter void s(T&, V).
    template <class G>
    ClassBuilder& Property(const std::string& name, G getter) {
        return Getter<false>(name, getter);
    }
    template <class G, class S>
    ClassBuilder& Property(const std::string& name, G getter, S setter) {
        Getter<false>(name, getter);
        return Setter<false>(name, setter);
    }

    // A property scripts read (and write) in tight loops: the same as Property, and when
    // its value is a number, a boolean, a vector or a colour, compiled script code reaches
    // it through the FFI fast path. Its getter and setter must not call into scripts.
    template <class G>
    ClassBuilder& HotProperty(const std::string& name, G getter) {
        return Getter<true>(name, getter);
    }
    template <class G, class S>
    ClassBuilder& HotProperty(const std::string& name, G getter, S setter) {
        Getter<true>(name, getter);
        return Setter<true>(name, setter);
    }

    // The same with the getter and setter fixed at compile time, as in
    // `HotProperty<&T::x, &T::SetX>("x")`: the fast path then calls them directly.
    template <auto G>
    ClassBuilder& HotProperty(const std::string& name) {
        auto e = Entry(name, EntryKind::Getter);
        e->overloads.push_back(detail::MakeInstanceAny<T>(G));
        detail::MarkFixedGetter<G>(e->overloads.back(), G);
        reg_.AddEntry(std::move(e));
        return *this;
    }
    template <auto G, auto S>
    ClassBuilder& HotProperty(const std::string& name) {
        HotProperty<G>(name);
        auto e = Entry(name, EntryKind::Setter);
        e->overloads.push_back(detail::MakeInstanceAny<T>(S));
        detail::MarkFixedSetter<S>(e->overloads.back(), S);
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // A hot property with its getter and setter fixed at compile time whose value the
    // object also keeps in place (`where`, byte offsets into a T): compiled script code
    // reads it there while it is current and the object is exactly a T, and calls the
    // getter otherwise; writes always go through the setter. Whenever the kept value is
    // current, the getter must answer exactly it.
    template <auto G, auto S>
    ClassBuilder& HotProperty(const std::string& name, fast::InPlace where) {
        HotProperty<G, S>(name);
        return InPlace<G>(name, where);
    }
    template <auto G>
    ClassBuilder& HotProperty(const std::string& name, fast::InPlace where) {
        HotProperty<G>(name);
        return InPlace<G>(name, where);
    }

    // Where a data member of T is, for fast::InPlace.
    template <auto M>
    static fast::InPlace PlaceOf() {
        static_assert(sizeof(M) == sizeof(std::ptrdiff_t));
        return {std::bit_cast<std::ptrdiff_t>(M)};
    }

    // A hot property that is a data member of T (a number, boolean, vector or colour), as
    // in `HotField<&T::speed>("speed")`: compiled script code reads and writes it in place.
    template <auto M>
    ClassBuilder& HotField(const std::string& name) {
        using V = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
        static_assert(std::is_same_v<decltype(M), V T::*>, "a data member of the class itself");
        HotProperty<&detail::FieldGet<T, V, M>, &detail::FieldSet<T, V, M>>(name);
        if constexpr (fast::FieldOf<V>() != fast::Field::None) {
            static_assert(sizeof(M) == sizeof(std::ptrdiff_t));
            const auto offset = std::bit_cast<std::ptrdiff_t>(M);  // the member's offset
            for (EntryKind kind : {EntryKind::Getter, EntryKind::Setter}) {
                reg_.SetField(name, kind, fast::FieldOf<V>(), offset, &ClassOf<T>());
            }
        }
        return *this;
    }

  private:
    template <auto G>
    ClassBuilder& InPlace(const std::string& name, fast::InPlace where) {
        using V = std::remove_cvref_t<std::invoke_result_t<decltype(G), T&>>;
        if constexpr (fast::FieldOf<V>() != fast::Field::None) {
            reg_.SetInPlace(name, fast::FieldOf<V>(), where, &ClassOf<T>());
        }
        return *this;
    }

  public:
    // A static function over numbers that scripts call in tight loops: the same as
    // Static with one overload, taking the FFI fast path when called with numbers. It
    // must not call into scripts.
    template <class F>
    ClassBuilder& HotStatic(const std::string& name, F fn) {
        auto e = Entry(name, EntryKind::Static);
        e->overloads.push_back(detail::MakeStaticAny(fn));
        detail::MarkStatic(e->overloads.back(), detail::AsPointer(fn));
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // A static property on the class table: R g(); optional void s(V).
    template <class G>
    ClassBuilder& StaticProperty(const std::string& name, G getter) {
        auto e = Entry(name, EntryKind::Getter);
        e->kind = EntryKind::Getter;
        e->overloads.push_back(detail::MakeStaticAny(getter));
        e->cls = nullptr;  // static: no object argument
        reg_.AddEntry(std::move(e));
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(const std::string& name, G getter, S setter) {
        StaticProperty(name, getter);
        auto e = Entry(name, EntryKind::Setter);
        e->overloads.push_back(detail::MakeStaticAny(setter));
        e->cls = nullptr;
        reg_.AddEntry(std::move(e));
        return *this;
    }

    // Scripts may wait on objects of this class with Yield(obj) until obj:IsDone().
    ClassBuilder& Awaitable() {
        ClassOf<T>().isDone = [](void* p) -> bool { return static_cast<T*>(p)->IsDone(); };
        return *this;
    }

    // A read-only constant on the class table.
    ClassBuilder& Constant(const std::string& name, const Value& value) {
        reg_.AddConstant(name, value);
        return *this;
    }

  private:
    template <bool Hot, class G>
    ClassBuilder& Getter(const std::string& name, G getter) {
        auto e = Entry(name, EntryKind::Getter);
        e->overloads.push_back(detail::MakeInstanceAny<T>(getter));
        if constexpr (Hot) {
            detail::MarkGetter(e->overloads.back(), detail::AsPointer(getter));
        }
        reg_.AddEntry(std::move(e));
        return *this;
    }
    template <bool Hot, class S>
    ClassBuilder& Setter(const std::string& name, S setter) {
        auto e = Entry(name, EntryKind::Setter);
        e->overloads.push_back(detail::MakeInstanceAny<T>(setter));
        if constexpr (Hot) {
            detail::MarkSetter(e->overloads.back(), detail::AsPointer(setter));
        }
        reg_.AddEntry(std::move(e));
        return *this;
    }

    std::unique_ptr<MethodEntry> Entry(const std::string& name, EntryKind kind) {
        auto e = std::make_unique<MethodEntry>();
        e->name = name;
        e->fullName = reg_.currentName() + "." + name;
        e->kind = kind;
        e->cls = &ClassOf<T>();
        return e;
    }

    Registry& reg_;
};

}  // namespace binding
