/*
 * Checks that CustomRichText::Init gets its text template through the asset manager and takes the
 * font from that template's label, and that it logs a message when no manager exists. The first
 * test writes and packs its sources, boots, then runs frames until the template is delivered, and
 * only then measures a piece. The template is static state, so that test sets it to null at both
 * ends of its run.
 */
#include <filesystem>

#include "Fixture.h"
#include "engine/assets/Asset.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLabel.h"
#include "host/ui/CustomRichText.h"

namespace {

using Corvane::CustomRichText;

// The rich text's template arrives through the asset manager; its label's font measures
// and draws every piece from then on.
TEST_F(ResourcesTest, RichTextInitLoadsTheTextTemplateAndItsFont) {
    Source("prefabs/ui/chat/text_for_rich.prefab", R"({"name": "text_for_rich",
        "rect": {"size": [100, 30]},
        "components": [{"type": "TextLabel", "fields": {
            "font": {"$asset": {"name": "mono.ttf", "type": "font"}}}}]})");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               std::filesystem::path(root) / "src/prefabs/ui/chat/mono.ttf");
    Pack();
    Boot();
    // With a template left from earlier, the wait below would end at once without proving that
    // this Init delivered one.
    CustomRichText::SetTemplate(nullptr);
    CustomRichText::Init();
    EXPECT_EQ(CustomRichText::text_prefab, nullptr);  // delivered on a later frame
    ASSERT_TRUE(RunUntil([] { return CustomRichText::text_prefab != nullptr; }));
    ASSERT_NE(CustomRichText::m_font, nullptr);
    EXPECT_EQ(CustomRichText::m_font->familyName(), "DejaVu Sans Mono");
    EXPECT_EQ(engine::SceneObject::Find("text_for_rich"), nullptr);  // no copy left behind

    auto* rich = CustomRichText::Create(1000);
    rich->AddText("iW", 14);
    rich->DrawOrRefresh(false);
    const auto& piece = rich->elements().at(0);
    // One advance serves for both glyphs, so "iW" must measure exactly twice it.
    const int mono = Corvane::RichTextFont().Glyph(U'i', 14).advance;
    EXPECT_EQ(piece.original_size.x, 2.0f * mono);  // 'i' as wide as 'W'
    auto* label = piece.rect->GetComponent<engine::TextLabel>();
    EXPECT_EQ(label->font(), CustomRichText::m_font);
    CustomRichText::SetTemplate(nullptr);
}

TEST_F(ResourcesTest, RichTextInitWithoutAnAssetManagerSaysSo) {
    CustomRichText::Init();
    EXPECT_TRUE(Logged("CustomRichText.Init: there is no asset manager"));
}

}  // namespace
