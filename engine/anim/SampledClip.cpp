/*
 * Turns a clip's JSON text into curves and timed events, and applies the curves to an object tree.
 * Parsing checks the whole document step by step and builds the clip at the very end, so a
 * malformed part yields an error text and no half-filled clip. Sampling keeps no state between
 * calls: it looks up the target objects anew, evaluates the curves at the clamped time and writes
 * one number per binding. Events are only stored and sorted here; sending them is left to the
 * caller.
 */
#include "engine/anim/SampledClip.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/ColorField.h"
#include "engine/assets/JsonDepth.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

using nlohmann::json;

constexpr size_t kMaxKeys = size_t{1} << 20;  // over all curves of a clip

struct ChannelName {
    const char* name;
    SampledClip::Channel channel;
    const char* axes;
};
// The position of a letter in the axes string becomes the binding's index, so the letter order
// must match the order in which Sample picks x, y, z or r, g, b, a.
constexpr ChannelName kChannels[] = {
    {"position", SampledClip::Channel::Position, "xyz"},
    {"rotation", SampledClip::Channel::Rotation, "xyz"},
    {"scale", SampledClip::Channel::Scale, "xyz"},
    {"color", SampledClip::Channel::Color, "rgba"},
};

// Accepts a channel name, a dot and exactly one letter. For "rotation.y" the dot is at 8 and the
// size is 10, which gives Rotation with index 1. The binding is written only on success.
bool ParseProperty(const std::string& text, SampledClip::Binding& b) {
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot + 2 != text.size()) {
        return false;
    }
    for (const ChannelName& c : kChannels) {
        if (text.compare(0, dot, c.name) == 0) {
            const char* axis = std::strchr(c.axes, text[dot + 1]);
            // strchr also matches the terminating zero, so a zero character after the dot would
            // otherwise pass as an axis one past the last.
            if (axis == nullptr || *axis == '\0') {
                return false;
            }
            b.channel = c.channel;
            b.index = static_cast<int>(axis - c.axes);
            return true;
        }
    }
    return false;
}

// The bound lies well below the largest float (about 3.4e38), so a number that passes stays finite
// when it is narrowed to float.
bool Finite(const json& v) {
    return v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 1e30;
}

}  // namespace

SampledClip::SampledClip(std::string assetPath, std::string bundleName,
                         std::vector<Binding> bindings, std::vector<Event> events, float length,
                         bool loop)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      bindings_(std::move(bindings)),
      events_(std::move(events)),
      length_(length),
      loop_(loop) {
    // Stable, so events at the same time keep the order in which they were given.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
}

// Length and loop flag stay as they were; with no bindings left, Sample no longer changes the
// tree.
void SampledClip::ReleaseContents() {
    bindings_.clear();
    events_.clear();
}

std::shared_ptr<SampledClip> SampledClip::Parse(std::string_view text, std::string assetPath,
                                                std::string bundleName, std::string& error) {
    // Checked on the raw text, before a document tree is built from it.
    if (JsonNestedDeeperThan(text)) {
        error = "the clip is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nullptr;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which is not an object
    // and so takes the error path below.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        error = "the clip is not a JSON object";
        return nullptr;
    }
    std::vector<Binding> bindings;
    std::vector<Event> events;
    float end = 0;
    size_t keyCount = 0;
    // A missing "curves" counts as an empty list, so a clip may consist of events alone; a present
    // null is still refused.
    const json curves = doc.value("curves", json::array());
    if (!curves.is_array()) {
        error = "\"curves\" is not an array";
        return nullptr;
    }
    for (size_t i = 0; i < curves.size(); ++i) {
        const json& c = curves[i];
        const std::string where = "curve " + std::to_string(i);
        Binding b;
        if (!c.is_object() || !c.contains("property") || !c["property"].is_string() ||
            !ParseProperty(c["property"].get<std::string>(), b)) {
            error = where +
                    ": \"property\" must be one of position/rotation/scale.x|y|z or "
                    "color.r|g|b|a";
            return nullptr;
        }
        if (auto p = c.find("path"); p != c.end()) {
            if (!p->is_string()) {
                error = where + ": \"path\" is not a string";
                return nullptr;
            }
            b.path = p->get<std::string>();
        }
        // A missing "keys" becomes null and fails the same array test as a wrong type.
        const json keys = c.value("keys", json());
        if (!keys.is_array() || keys.empty()) {
            error = where + ": \"keys\" must be a non-empty array";
            return nullptr;
        }
        keyCount += keys.size();
        // The total runs over all curves so far and is tested before this curve's keys are
        // converted, which bounds the work and memory of the loop below.
        if (keyCount > kMaxKeys) {
            error = "the clip has more than " + std::to_string(kMaxKeys) + " keys";
            return nullptr;
        }
        std::vector<Keyframe> frames;
        // One key with four numbers switches the whole curve to explicit slopes; its two-number
        // keys then keep slope 0 and are flat there. Without such a key the segments become
        // straight lines.
        bool slopes = false;
        for (const json& k : keys) {
            if (!k.is_array() || (k.size() != 2 && k.size() != 4) ||
                !std::all_of(k.begin(), k.end(), Finite) || k[0].get<double>() < 0) {
                error = where +
                        ": a key must be [time, value] or [time, value, in, out] of "
                        "finite numbers, time not negative";
                return nullptr;
            }
            Keyframe f{k[0].get<float>(), k[1].get<float>(), 0, 0};
            if (k.size() == 4) {
                f.inSlope = k[2].get<float>();
                f.outSlope = k[3].get<float>();
                slopes = true;
            }
            // Keys may come in any order, so the end is tracked as a maximum instead of being
            // taken from the last one.
            end = std::max(end, f.time);
            frames.push_back(f);
        }
        b.curve = slopes ? Curve(std::move(frames)) : Curve::Linear(std::move(frames));
        bindings.push_back(std::move(b));
    }
    const json list = doc.value("events", json::array());
    if (!list.is_array()) {
        error = "\"events\" is not an array";
        return nullptr;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        if (!e.is_object() || !e.contains("time") || !Finite(e["time"]) ||
            e["time"].get<double>() < 0 || !e.contains("method") || !e["method"].is_string() ||
            e["method"].get<std::string>().empty()) {
            error = "event " + std::to_string(i) +
                    ": needs a \"time\" (not negative) and a \"method\" name";
            return nullptr;
        }
        Event ev{e["time"].get<float>(), e["method"].get<std::string>(), std::nullopt};
        // An explicit null means the same as no parameter. Numbers are kept as text: 3 becomes "3"
        // and 0.5 becomes "0.5".
        if (auto p = e.find("parameter"); p != e.end() && !p->is_null()) {
            if (p->is_string()) {
                ev.parameter = p->get<std::string>();
            } else if (p->is_number_integer()) {
                ev.parameter = std::to_string(p->get<long long>());
            } else if (Finite(*p)) {
                ev.parameter = p->dump();
            } else {
                error = "event " + std::to_string(i) + ": \"parameter\" must be a string or number";
                return nullptr;
            }
        }
        end = std::max(end, ev.time);
        events.push_back(std::move(ev));
    }
    // An explicit length wins even when it is shorter than the content. With the last key at 2 and
    // length 1.5, sampling at 1.8 gives the pose at 1.5.
    float length = end;
    if (auto l = doc.find("length"); l != doc.end()) {
        if (!Finite(*l) || l->get<double>() < 0) {
            error = "\"length\" must be a number not below 0";
            return nullptr;
        }
        length = l->get<float>();
    }
    const json loop = doc.value("loop", json(false));
    if (!loop.is_boolean()) {
        error = "\"loop\" is not true or false";
        return nullptr;
    }
    return std::make_shared<SampledClip>(std::move(assetPath), std::move(bundleName),
                                         std::move(bindings), std::move(events), length,
                                         loop.get<bool>());
}

void SampledClip::Sample(SceneObject* root, float time) const {
    if (root == nullptr) {
        return;
    }
    // std::clamp needs a length not below 0; Parse ensures that, and code that calls the
    // constructor directly must do so too.
    time = std::clamp(time, 0.0f, length_);
    // Bindings apply in list order, so when two drive the same number the later one wins.
    for (const Binding& b : bindings_) {
        // The path is resolved on each call, so children added, removed or renamed between samples
        // are taken into account.
        SceneObject* target = b.path.empty() ? root : root->FindChild(b.path);
        if (target == nullptr) {
            continue;
        }
        const float v = b.curve.Evaluate(time);
        if (b.channel == Channel::Color) {
            if (Component* holder = FindColorHolder(target)) {
                // A binding drives a single channel, so the colour is read, changed in one part
                // and written back. Curves on color.r and color.a thus combine, and undriven
                // channels keep their value.
                Color c = ReadColor(*holder).value_or(Color{});
                (b.index == 0 ? c.r : b.index == 1 ? c.g : b.index == 2 ? c.b : c.a) = v;
                WriteColor(*holder, c);
            }
            continue;
        }
        Transform* t = target->transform();
        // Works on a copy of the vector and replaces one axis, so the other two go back as they
        // were read.
        auto set = [&b, v](Vec3 vec) {
            (b.index == 0 ? vec.x : b.index == 1 ? vec.y : vec.z) = v;
            return vec;
        };
        switch (b.channel) {
            case Channel::Position:
                t->SetLocalPosition(set(t->localPosition()));
                break;
            case Channel::Rotation:
                t->SetLocalEulerAngles(set(t->localEulerAngles()));
                break;
            // Color was handled above, which leaves Scale for this case.
            default:
                t->SetLocalScale(set(t->localScale()));
                break;
        }
    }
}

}  // namespace engine
