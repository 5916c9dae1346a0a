// Registration of the text components with their serialized fields, so object templates
// can carry text labels and inline-emoji text.
#include <array>
#include <stdexcept>
#include <string_view>

#include "engine/assets/Asset.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/text/InlineText.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {

namespace {

using text::HorizontalOverflow;
using text::TextAnchor;
using text::VerticalOverflow;

// Listed in the order of the TextAnchor enumerators: "MiddleRight" is at position 5 and so is its
// enumerator. EnumField is given the names without values beside them, so a change to either order
// has to be made in both.
constexpr std::array<std::string_view, 9> kAnchors = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                                      "MiddleLeft", "MiddleCenter", "MiddleRight",
                                                      "LowerLeft",  "LowerCenter",  "LowerRight"};

// A plain number: booleans and strings are refused rather than read as 0 or 1.
float NumberFromJson(const nlohmann::json& v) {
    if (!v.is_number()) {
        throw std::invalid_argument("expected a number");
    }
    return v.get<float>();
}

// The font is a reference to a font asset ({"$asset": ...}, its target checked when the
// label is made) or null for the default font.
void CheckFontReference(const nlohmann::json& v) {
    if (!v.is_null() && !(v.is_object() && v.contains("$asset"))) {
        throw std::invalid_argument("expected an {\"$asset\": ...} reference to a font or null");
    }
}

// These two lists follow their enums' order as well; "Overflow" is at position 1 in both.
constexpr std::array<std::string_view, 2> kHorizontal = {"Wrap", "Overflow"};
constexpr std::array<std::string_view, 2> kVertical = {"Truncate", "Overflow"};

// Builds the fields that a plain label and an inline-emoji label have in common. T is the concrete
// component, so the getters and setters take that type directly while the enum fields go through
// TextLabel's own members.
template <class T>
std::vector<ComponentField> LabelFields() {
    std::vector<ComponentField> fields = Graphic::Fields<T>();  // color, hitTestTarget
    // Each Checked entry pairs a field with a function that converts the value and drops the
    // result. A value of the wrong type therefore throws there without any label being touched.
    std::vector<ComponentField> own = {
        Checked(Field<T>(
                    "text", [](const T& t) { return t.text(); },
                    [](T& t, const nlohmann::json& v) { t.SetText(v.get<std::string>()); }),
                [](const nlohmann::json& v) { (void)v.get<std::string>(); }),
        Checked(Field<T>(
                    "font",
                    [](const T& t) {
                        // A destroyed font reads as null here, so it is written as JSON null, the
                        // same as the default font.
                        auto font = t.font();
                        return font != nullptr
                                   ? nlohmann::json{{"$asset", {{"name", font->assetPath()}}}}
                                   : nlohmann::json();
                    },
                    [](T& t, const nlohmann::json& v) {
                        // Null must be handled before ResolveAsset, since it is a valid value that
                        // selects the default font and not a reference.
                        if (v.is_null()) {
                            t.SetFont(nullptr);
                            return;
                        }
                        // The cast gives null both when nothing was resolved and when the asset is
                        // of another kind. Either way the throw comes before SetFont, so the label
                        // keeps the font it had.
                        auto font = std::dynamic_pointer_cast<Font>(ResolveAsset(v));
                        if (font == nullptr) {
                            throw std::invalid_argument("not a font asset of an open bundle");
                        }
                        t.SetFont(std::move(font));
                    }),
                CheckFontReference),
        Checked(Field<T>(
                    "fontSize", [](const T& t) { return t.fontSize(); },
                    [](T& t, const nlohmann::json& v) { t.SetFontSize(FieldValue<int>(v)); }),
                [](const nlohmann::json& v) { (void)FieldValue<int>(v); }),
        EnumField<T>("alignment", &TextLabel::alignment, &TextLabel::SetAlignment, kAnchors),
        EnumField<T>("horizontalOverflow", &TextLabel::horizontalOverflow,
                     &TextLabel::SetHorizontalOverflow, kHorizontal),
        EnumField<T>("verticalOverflow", &TextLabel::verticalOverflow,
                     &TextLabel::SetVerticalOverflow, kVertical),
        Checked(Field<T>(
                    "lineSpacing", [](const T& t) { return t.lineSpacing(); },
                    [](T& t, const nlohmann::json& v) { t.SetLineSpacing(NumberFromJson(v)); }),
                [](const nlohmann::json& v) { (void)NumberFromJson(v); }),
    };
    // The graphic's fields stay ahead of the label's own in the list.
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

}  // namespace

void RegisterTextComponents() {
    // The initializer of a function-local static runs once, so the call made during static
    // initialization and any explicit call together register the types a single time.
    static const bool done = [] {
        ComponentRegistry::Register<TextLabel>(LabelFields<TextLabel>());
        auto fields = LabelFields<InlineText>();
        // Only InlineText has this field, so it is added to that type's list after the shared
        // ones. The check accepts any number; a negative one passes and SetEmojiSize turns it into
        // 0.
        fields.push_back(Checked(
            Field<InlineText>(
                "emojiSize", [](const InlineText& t) { return t.emojiSize(); },
                [](InlineText& t, const nlohmann::json& v) { t.SetEmojiSize(NumberFromJson(v)); }),
            [](const nlohmann::json& v) { (void)NumberFromJson(v); }));
        ComponentRegistry::Register<InlineText>(std::move(fields));
        return true;
    }();
    (void)done;
}

}  // namespace engine

// Registered when the text components are linked in, which any use of them does.
[[maybe_unused]] static const bool kTextComponentsRegistered =
    (engine::RegisterTextComponents(), true);
