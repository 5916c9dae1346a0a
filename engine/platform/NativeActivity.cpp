/*
 * Puts typed calls on top of the virtual Call() and keeps the one activity installed for the
 * process. CallInt and CallString pass the result through Checked(), so a reply of the wrong kind
 * becomes an ActivityError instead of a variant exception. The installed activity lives in a slot
 * behind a mutex, and messages going the other way are handed to the Application.
 */
#include "engine/platform/NativeActivity.h"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"

namespace engine {
namespace {

std::mutex g_currentMutex;
// Callers must hold g_currentMutex, since the returned reference gives direct access to the shared
// slot.
std::shared_ptr<NativeActivity>& CurrentSlot() {
    static std::shared_ptr<NativeActivity> current;
    return current;
}

// A result of another kind than the call asked for is the activity's fault.
ActivityResult Checked(const std::string& method, ActivityResult result, ActivityReturn wanted) {
    // Kinds are compared without conversion: the string "5" does not satisfy a call that wants an
    // int. Nothing accepts whatever came back.
    const bool ok =
        (wanted == ActivityReturn::Nothing) ||
        (wanted == ActivityReturn::Int && std::holds_alternative<std::int32_t>(result)) ||
        (wanted == ActivityReturn::String && std::holds_alternative<std::string>(result));
    if (!ok) {
        throw ActivityError("native activity method " + method + " did not return " +
                            NativeActivity::ReturnName(wanted));
    }
    return result;
}

}  // namespace

void NativeActivity::CallVoid(const std::string& method, const ActivityArgs& args) {
    // The result is dropped unchecked, so a method that returns a value can be called this way
    // too.
    Call(method, args, ActivityReturn::Nothing);
}

std::int32_t NativeActivity::CallInt(const std::string& method, const ActivityArgs& args) {
    return std::get<std::int32_t>(
        Checked(method, Call(method, args, ActivityReturn::Int), ActivityReturn::Int));
}

std::string NativeActivity::CallString(const std::string& method, const ActivityArgs& args) {
    return std::get<std::string>(
        Checked(method, Call(method, args, ActivityReturn::String), ActivityReturn::String));
}

std::shared_ptr<NativeActivity> NativeActivity::Current() {
    // The copied shared_ptr keeps the activity alive during the caller's call even if Install()
    // replaces it meanwhile.
    std::lock_guard lock(g_currentMutex);
    return CurrentSlot();
}

void NativeActivity::Install(std::shared_ptr<NativeActivity> activity) {
    // Declared outside the block so that it outlives the lock; a destructor that asked for
    // Current() would otherwise block on the same mutex.
    std::shared_ptr<NativeActivity> previous;
    {
        std::lock_guard lock(g_currentMutex);
        previous = std::exchange(CurrentSlot(), std::move(activity));
    }
    // `previous` is released here, outside the lock (a process activity waits for its child).
}

std::string NativeActivity::Describe(const std::string& method, const ActivityArgs& args) {
    std::string out = method + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        if (const auto* s = std::get_if<std::string>(&args[i])) {
            // JSON quoting escapes quotes and line breaks, keeping the text on one line. Invalid
            // UTF-8 is replaced, where the default handler would throw.
            out +=
                nlohmann::json(*s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else if (const auto* n = std::get_if<std::int32_t>(&args[i])) {
            out += std::to_string(*n);
        } else {
            out += std::get<bool>(args[i]) ? "true" : "false";
        }
    }
    return out + ")";
}

const char* NativeActivity::ReturnName(ActivityReturn returns) {
    switch (returns) {
        case ActivityReturn::Int:
            return "an int";
        case ActivityReturn::String:
            return "a string";
        case ActivityReturn::Nothing:
            break;
    }
    return "nothing";
}

void NativeActivity::SendMessage(std::string method, std::optional<std::string> arg) {
    Application::Instance().SendNamedMessage(kMessageTarget, std::move(method), std::move(arg));
}

}  // namespace engine
