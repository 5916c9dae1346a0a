// Glyph preparation and measurement of 10,000 CJK characters (2,000 distinct, drawn with a
// fixed seed from the common block) against the rasteriser's own loop: FT_Load_Char on
// every character of the fallback face, summing advances. Prints the time ratios.
//   cold: a new font chain per iteration (every distinct character measured once, found
//         through the fallback chain), then the text broken into lines of 300 px
//   warm: the same layout with the glyphs already cached (what a label re-laid out costs)
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <random>
#include <string>

#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLayout.h"
#include "support/MedianRates.h"

namespace {

using namespace engine::text;

constexpr int kChars = 10000;
constexpr int kDistinct = 2000;
constexpr int kSize = 14;

const std::u32string& Text() {
    static const std::u32string text = [] {
        std::mt19937 random(42);
        std::u32string s;
        for (int i = 0; i < kChars; ++i) {
            s += static_cast<char32_t>(0x4E00 + random() % kDistinct);
        }
        return s;
    }();
    return text;
}

TextSettings Settings() {
    TextSettings s;
    s.size = kSize;
    s.width = 300;
    s.height = 1e9f;
    return s;
}

void BM_FreeTypeLoadCharLoop(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, FontChain::StandardFiles()[1].path.c_str(), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, kSize);
    const std::u32string& text = Text();
    for (auto _ : state) {
        long width = 0;
        for (char32_t c : text) {
            FT_Load_Char(face, c, FT_LOAD_DEFAULT);
            width += (face->glyph->advance.x + 32) >> 6;
        }
        benchmark::DoNotOptimize(width);
    }
    state.counters["chars_per_second"] = benchmark::Counter(
        static_cast<double>(kChars), benchmark::Counter::kIsIterationInvariantRate);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_ChainPrepareAndLayoutCold(benchmark::State& state) {
    const std::u32string& text = Text();
    const auto files = FontChain::StandardFiles();
    for (auto _ : state) {
        state.PauseTiming();
        FontChain::SetDefaultFiles(files);  // a fresh chain with an empty glyph cache
        FontChain& chain = FontChain::Default();
        chain.faces();  // open the files outside the timing, as a running game has
        state.ResumeTiming();
        TextLayout layout = TextLayout::Run(chain, text, Settings());
        benchmark::DoNotOptimize(layout.lines.size());
    }
    state.counters["chars_per_second"] = benchmark::Counter(
        static_cast<double>(kChars), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChainLayoutWarm(benchmark::State& state) {
    const std::u32string& text = Text();
    FontChain::SetDefaultFiles(FontChain::StandardFiles());
    FontChain& chain = FontChain::Default();
    chain.Prepare(text, kSize);
    for (auto _ : state) {
        TextLayout layout = TextLayout::Run(chain, text, Settings());
        benchmark::DoNotOptimize(layout.lines.size());
    }
    state.counters["chars_per_second"] = benchmark::Counter(
        static_cast<double>(kChars), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FreeTypeLoadCharLoop)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainPrepareAndLayoutCold)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainLayoutWarm)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianRates reporter("chars_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double raw = reporter.rates["BM_FreeTypeLoadCharLoop"];
    const double cold = reporter.rates["BM_ChainPrepareAndLayoutCold"];
    const double warm = reporter.rates["BM_ChainLayoutWarm"];
    if (raw > 0 && cold > 0 && warm > 0) {
        std::printf(
            "text ratio, time of the FT_Load_Char loop / time of ours (above 1: ours faster)\n");
        std::printf("  cold chain, prepare + layout: %.2f\n", cold / raw);
        std::printf("  warm chain, layout only:      %.2f\n", warm / raw);
    }
    benchmark::Shutdown();
    return 0;
}
