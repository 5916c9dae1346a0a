/*
 * Builds font chains from files and in-memory bytes, then reads glyph records from them to see
 * which face answered. A chain tries its own face first and falls back to the default files, and
 * the face index in each record shows how far the search went. The default file list is shared by
 * the whole process, so a test that replaces it puts the standard list back. Damaged bytes go the
 * whole way from decoding to layout.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/log/Log.h"
#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLayout.h"

namespace {

using namespace engine;
using namespace engine::text;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The log sink keeps a raw pointer to this object, so it has to stay at one address while
// capturing. The destructor detaches the sink before lines is destroyed.
struct WarningCapture {
    WarningCapture() {
        log::SetSink(
            [](log::Level level, std::string_view text, void* user) {
                // Everything above plain information is kept, so a count of lines takes in errors
                // as well as warnings.
                if (level != log::Level::Info) {
                    static_cast<WarningCapture*>(user)->lines.emplace_back(text);
                }
            },
            this);
    }
    ~WarningCapture() { log::SetSink(nullptr, nullptr); }
    std::vector<std::string> lines;
};

TEST(FontAsset, ChainIsTheAssetsFaceThenTheDefaultFallbacks) {
    std::string error;
    auto mono = Font::Decode(ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
                             "prefabs/ui/fonts/mono.ttf", "prefabs/ui.kelbund", error);
    ASSERT_NE(mono, nullptr) << error;
    EXPECT_EQ(mono->familyName(), "DejaVu Sans Mono");

    auto chain = FontChain::ForAsset(mono);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(FontChain::ForAsset(mono), chain);  // one chain per asset
    // A narrow and a wide letter share one advance only in a monospaced face, which shows the
    // asset's face answered.
    EXPECT_EQ(chain->Glyph(U'i', 14).advance, chain->Glyph(U'W', 14).advance);
    EXPECT_EQ(chain->Glyph(U'i', 14).face, 0);
    GlyphRecord zhong = chain->Glyph(U'中', 14);
    EXPECT_TRUE(zhong.found);
    EXPECT_GE(zhong.face, 1);

    // Destroying the asset drops its chain; a chain still held keeps its face readable.
    DestroyImmediate(mono.get());
    // The shared pointer still holds the destroyed asset's memory, so this call gets a valid
    // object and can report why it has no chain.
    EXPECT_EQ(FontChain::ForAsset(mono, &error), nullptr);
    EXPECT_NE(error.find("destroyed"), std::string::npos);
    EXPECT_GT(chain->Glyph(U'Q', 20).advance, 0);
}

TEST(FontAsset, MissingDefaultFilesAreSkippedWithOneWarning) {
    WarningCapture capture;
    FontChain::SetDefaultFiles(
        {{"/nonexistent/font.ttf", 0}, {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0}});
    FontChain& font = FontChain::Default();
    EXPECT_EQ(font.Glyph(U'A', 14).advance, 10);
    // The index is the position in the file list: the missing file keeps slot 0, so the second
    // file answers as 1.
    EXPECT_EQ(font.Glyph(U'A', 14).face, 1);
    EXPECT_FALSE(font.Glyph(U'中', 14).found);  // no CJK face in this chain
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find("/nonexistent/font.ttf"), std::string::npos);

    // No usable file at all: text still lays out, with empty glyphs and the size as line height.
    FontChain::SetDefaultFiles({});
    EXPECT_EQ(FontChain::Default().Glyph(U'A', 14).advance, 0);
    EXPECT_EQ(FontChain::Default().Line(14).height, 14);
    FontChain::SetDefaultFiles(FontChain::StandardFiles());
}

// Damaged font files either are refused with a reason or measure without crashing.
TEST(FontAsset, MutatedFontsAreRefusedOrMeasureSafely) {
    const std::vector<std::uint8_t> original =
        ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_GT(original.size(), 100000u);
    // A fixed seed damages the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> bytes = original;
        // Rounds 0, 3, 6 and so on cut the file to a random shorter length, possibly zero; the
        // others overwrite eight bytes among the first 4096.
        if (round % 3 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            // Damage the table directory and the start of the tables, where offsets live.
            for (int k = 0; k < 8; ++k) {
                bytes[random() % 4096] = static_cast<std::uint8_t>(random());
            }
        }
        std::string error;
        auto font = Font::Decode(std::move(bytes), "fonts/bad.ttf", "b", error);
        if (font == nullptr) {
            EXPECT_FALSE(error.empty());
            ++refused;
            continue;
        }
        log::SetEnabled(false);
        auto chain = FontChain::ForAsset(font);
        // A font that decodes may still give no chain. Nothing is asserted about the layout, since
        // finishing it is the check.
        if (chain != nullptr) {
            TextSettings s;
            s.width = 80;
            s.height = 200;
            TextLayout::Run(*chain, U"Hello, world 中文 AVAWA", s);
        }
        log::SetEnabled(true);
        DestroyImmediate(font.get());
    }
    // Fails if the damage was too mild to reach the refusal path.
    EXPECT_GT(refused, 0);
}

}  // namespace
