// Script registration of the engine's text pieces in the module Engine: font assets, glyph
// records, text labels and inline-emoji text.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/assets/Asset.h"
#include "engine/ui/text/InlineText.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/text/Utf.h"
#include "host/bind/Surface.h"

namespace Corvane {
namespace {

using binding::ClassBuilder;
using engine::InlineText;
using engine::TextLabel;
using engine::text::GlyphRecord;

// Makes a separate copy, so a script can keep the record whatever later happens to the glyph it
// was copied from.
std::shared_ptr<GlyphRecord> Record(const GlyphRecord& g) {
    return std::make_shared<GlyphRecord>(g);
}

// The record of the first character of `character` (nil for an empty string).
std::shared_ptr<GlyphRecord> GlyphOf(TextLabel& label, const std::string& character, int size) {
    // Decoding comes first because a character may take several bytes in UTF-8. For "AB" only the
    // code point of A is used and the rest is ignored.
    const std::u32string cps = engine::text::DecodeUtf8(character);
    // The empty test guards cps[0]. Nil is returned only in that case; any other text yields a
    // record, even when the label has no such glyph, so a script should look at the record and not
    // just test for nil.
    return cps.empty() ? nullptr : Record(label.Glyph(cps[0], size));
}

}  // namespace

void BindText(binding::Registry& reg) {
    engine::RegisterTextComponents();

    // There is no constructor and no setter, so scripts can only read a font handed to them, for
    // example by the font property of a label.
    ClassBuilder<engine::Font>(reg, "Font")
        .Property(
            "name", +[](engine::Font& f) { return f.name(); })
        .Property(
            "familyName", +[](engine::Font& f) { return f.familyName(); });

    // Every property lacks a setter because the record is a copy: writing to it could not change
    // the label. A double holds any Unicode code point exactly, so the cast loses nothing. Scripts
    // get records from GetGlyph and GetGlyphRecords, as no constructor is registered.
    ClassBuilder<GlyphRecord>(reg, "GlyphRecord")
        .Property(
            "codepoint", +[](GlyphRecord& g) { return static_cast<double>(g.codepoint); })
        .Property(
            "size", +[](GlyphRecord& g) { return g.size; })
        .Property(
            "advance", +[](GlyphRecord& g) { return g.advance; })
        .Property(
            "width", +[](GlyphRecord& g) { return g.width; })
        .Property(
            "height", +[](GlyphRecord& g) { return g.height; })
        .Property(
            "bearingX", +[](GlyphRecord& g) { return g.bearingX; })
        .Property(
            "bearingY", +[](GlyphRecord& g) { return g.bearingY; })
        .Property(
            "found", +[](GlyphRecord& g) { return g.found; });

    using engine::text::HorizontalOverflow;
    using engine::text::TextAnchor;
    using engine::text::VerticalOverflow;
    // The values of three enums share one class table, so numbers repeat: Wrap and Truncate are
    // both 0, and the single Overflow, 1, serves both overflow properties. The anchors count row
    // by row, three to a row, so LowerCenter is 2 * 3 + 1 = 7. These numbers must stay in step
    // with the enums, because the getters and the alignment setter cast directly between the two.
    // The font property can be read but not set.
    ClassBuilder<TextLabel, engine::Component>(reg, "TextLabel")
        .Constant("UpperLeft", 0.0)
        .Constant("UpperCenter", 1.0)
        .Constant("UpperRight", 2.0)
        .Constant("MiddleLeft", 3.0)
        .Constant("MiddleCenter", 4.0)
        .Constant("MiddleRight", 5.0)
        .Constant("LowerLeft", 6.0)
        .Constant("LowerCenter", 7.0)
        .Constant("LowerRight", 8.0)
        .Constant("Wrap", 0.0)
        .Constant("Truncate", 0.0)
        .Constant("Overflow", 1.0)
        .Property(
            "text", +[](TextLabel& t) { return t.text(); },
            +[](TextLabel& t, const std::string& text) { t.SetText(text); })
        .Property(
            "font", +[](TextLabel& t) { return t.font(); })
        .Property(
            "fontSize", +[](TextLabel& t) { return t.fontSize(); },
            +[](TextLabel& t, int size) { t.SetFontSize(size); })
        .Property(
            "color", +[](TextLabel& t) { return t.color(); },
            +[](TextLabel& t, engine::Color c) { t.SetColor(c); })
        .Property(
            "alignment", +[](TextLabel& t) { return static_cast<int>(t.alignment()); },
            +[](TextLabel& t, int a) {
                // The cast below does no checking of its own, so -1 or 9 is turned away here,
                // before the label is touched.
                if (a < 0 || a > 8) {
                    throw std::invalid_argument("alignment must be 0 to 8");
                }
                t.SetAlignment(static_cast<TextAnchor>(a));
            })
        .Property(
            "horizontalOverflow",
            +[](TextLabel& t) { return static_cast<int>(t.horizontalOverflow()); },
            +[](TextLabel& t, int o) {
                // Unlike alignment, this setter rejects nothing: 1 means Overflow and every other
                // number, 0 or 5 alike, means Wrap.
                t.SetHorizontalOverflow(o == 1 ? HorizontalOverflow::Overflow
                                               : HorizontalOverflow::Wrap);
            })
        .Property(
            "verticalOverflow",
            +[](TextLabel& t) { return static_cast<int>(t.verticalOverflow()); },
            +[](TextLabel& t, int o) {
                // The same rule holds here, with Truncate as the result for anything but 1.
                t.SetVerticalOverflow(o == 1 ? VerticalOverflow::Overflow
                                             : VerticalOverflow::Truncate);
            })
        .Property(
            "lineSpacing", +[](TextLabel& t) { return t.lineSpacing(); },
            +[](TextLabel& t, float s) { t.SetLineSpacing(s); })
        .Property(
            "preferredWidth", +[](TextLabel& t) { return t.preferredWidth(); })
        .Property(
            "preferredHeight", +[](TextLabel& t) { return t.preferredHeight(); })
        .Property(
            "lineCount", +[](TextLabel& t) { return static_cast<int>(t.layout().lines.size()); })
        .Method(
            "PrepareGlyphs",
            +[](TextLabel& t, const std::string& text, int size) { t.PrepareGlyphs(text, size); })
        .Method("GetGlyph", &GlyphOf)
        .Method(
            "GetGlyphRecords", +[](TextLabel& t, const std::string& text, int size) {
                // The list keeps the order in which the label returns its records, and it is
                // empty, not nil, when there are none.
                std::vector<std::shared_ptr<GlyphRecord>> out;
                for (const GlyphRecord& g : t.GlyphRecords(text, size)) {
                    // Each record is copied into an object of its own, because the loop variable
                    // only refers to an element of the label's result.
                    out.push_back(Record(g));
                }
                return out;
            });

    // TextLabel is named as the base, so the text, font and layout members registered above also
    // serve inline text. linkCount is taken from the parsed markup on each read and is not stored.
    ClassBuilder<InlineText, TextLabel>(reg, "InlineText")
        .Property(
            "emojiSize", +[](InlineText& t) { return t.emojiSize(); },
            +[](InlineText& t, float size) { t.SetEmojiSize(size); })
        .Property(
            "linkCount", +[](InlineText& t) { return static_cast<int>(t.markup().links.size()); })
        .Method(
            "AddLinkListener",
            +[](InlineText& t, binding::LuaFunction fn) {
                // The lambda holds its own copy of the function handle, so the handle lives as
                // long as the listener does. Scripts have no way to remove a single listener, only
                // RemoveAllLinkListeners, so one that wants to replace its callback must clear
                // them all and add the others again.
                t.AddLinkListener([fn](const std::string& value, int id) { fn.Call(value, id); });
            })
        .Method(
            "RemoveAllLinkListeners", +[](InlineText& t) { t.RemoveAllLinkListeners(); })
        .Method(
            "Click", +[](InlineText& t, engine::Vec2 world) { return t.Click(world); });
}

}  // namespace Corvane
