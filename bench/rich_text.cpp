// DrawOrRefresh of a 200-message chat log (Latin and CJK, underlined links with click
// functions, inline 24x24 rectangles; one rich text per message, 300 units wide) against
// the same characters measured by FreeType's own FT_Load_Char advance loop (the Latin face
// where it has the character, else the CJK face). Prints the time ratio ours / raw loop.
//   warm: the glyph records already cached, as in a running chat
//   cold: a new default font chain per iteration (every distinct character measured once)
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/Utf.h"
#include "host/ui/CustomRichText.h"
#include "support/MedianRates.h"

namespace {

using Corvane::CustomRichText;
using engine::Color;

// With 200 messages, m % 4 == 0 gives 50 links and m % 3 == 0 gives 67 messages with two
// rectangles each, 134 in all.
constexpr int kMessages = 200;
constexpr float kWidth = 300;

struct Run {
    std::string text;
    Color color{1, 1, 1, 1};
    bool link = false;
};
struct Message {
    std::vector<Run> runs;
    int rects = 0;  // inline rectangles after the text
};

const char* kWords[] = {"hello", "team", "boss", "at", "gate", "north", "ready", "go", "ok", "the"};

// Built once from a fixed seed, so the raw loop, the boxes and CharacterCount work on identical
// text. The draws form one sequence: adding or moving a random() call changes everything generated
// after it.
const std::vector<Message>& Log() {
    static const std::vector<Message> log = [] {
        std::mt19937 random(7);
        std::vector<Message> out;
        for (int m = 0; m < kMessages; ++m) {
            Message msg;
            msg.runs.push_back({"player" + std::to_string(m % 17) + ": ", {1, 0.8f, 0, 1}});
            std::u32string body;
            const int words = 4 + static_cast<int>(random() % 12);
            for (int w = 0; w < words; ++w) {
                if (random() % 2 == 0) {
                    // The bound is drawn anew at each check. c = 0 and c = 1 pass whatever is
                    // drawn and c = 5 cannot, so a run has 2 to 5 characters.
                    for (int c = 0; c < 2 + static_cast<int>(random() % 4); ++c) {
                        body += static_cast<char32_t>(0x4E00 + random() % 3000);
                    }
                } else {
                    // The modulus has to match the number of entries in kWords.
                    body += engine::text::DecodeUtf8(kWords[random() % 10]);
                    body += U' ';
                }
            }
            msg.runs.push_back({engine::text::EncodeUtf8(body)});
            if (m % 4 == 0) {
                msg.runs.push_back({"[join team]", {0, 0.6f, 1, 1}, true});
            }
            msg.rects = m % 3 == 0 ? 2 : 0;
            out.push_back(std::move(msg));
        }
        return out;
    }();
    return log;
}

// Counts code points, not UTF-8 bytes, and leaves the rectangles out. Both sides use it as the
// numerator of their rate, so dividing two rates leaves a pure ratio of times.
long CharacterCount() {
    long n = 0;
    for (const Message& m : Log()) {
        for (const Run& r : m.runs) {
            n += static_cast<long>(engine::text::DecodeUtf8(r.text).size());
        }
    }
    return n;
}

// The baseline relies on the first two standard files being the Latin and the CJK face, in that
// order. Decoding happens before the timed loop, which then holds just the face choice, the glyph
// load and the sum.
void BM_FreeTypeLoadCharLoop(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face latin = nullptr;
    FT_Face cjk = nullptr;
    FT_Init_FreeType(&library);
    const auto files = engine::text::FontChain::StandardFiles();
    FT_New_Face(library, files[0].path.c_str(), files[0].faceIndex, &latin);
    FT_New_Face(library, files[1].path.c_str(), files[1].faceIndex, &cjk);
    FT_Set_Pixel_Sizes(latin, 0, 14);
    FT_Set_Pixel_Sizes(cjk, 0, 14);
    std::vector<std::u32string> texts;
    for (const Message& m : Log()) {
        for (const Run& r : m.runs) {
            texts.push_back(engine::text::DecodeUtf8(r.text));
        }
    }
    for (auto _ : state) {
        long width = 0;
        for (const std::u32string& t : texts) {
            for (char32_t c : t) {
                // Index 0 means that the face lacks the character, which sends it to the CJK face.
                FT_Face face = FT_Get_Char_Index(latin, c) != 0 ? latin : cjk;
                FT_Load_Char(face, c, FT_LOAD_DEFAULT);
                // Advances are in 1/64 pixel; adding 32 before the shift rounds to the nearest
                // pixel: 500 (7.81 pixels) gives 532 >> 6 = 8.
                width += (face->glyph->advance.x + 32) >> 6;
            }
        }
        benchmark::DoNotOptimize(width);
    }
    state.counters["chars_per_second"] = benchmark::Counter(
        static_cast<double>(CharacterCount()), benchmark::Counter::kIsIterationInvariantRate);
    // The faces go first, because closing the library would destroy any still open and leave these
    // pointers dangling.
    FT_Done_Face(latin);
    FT_Done_Face(cjk);
    FT_Done_FreeType(library);
}

// Boxes filled with the log's elements, not laid out yet.
std::vector<CustomRichText*> FillBoxes() {
    std::vector<CustomRichText*> boxes;
    for (const Message& m : Log()) {
        CustomRichText* rich = CustomRichText::Create(kWidth);
        for (const Run& r : m.runs) {
            // Size 14 matches the pixel size set in the raw loop; the two must change together for
            // the ratio to mean anything.
            rich->AddText(r.text, r.color, 14, r.link,
                          r.link ? std::function<void()>([] {}) : std::function<void()>());
        }
        for (int i = 0; i < m.rects; ++i) {
            auto* rect = engine::SceneObject::Create("emoji")->AddComponent<engine::LayoutRect>();
            rect->SetSize({24, 24});
            rich->AddRect(rect);
        }
        boxes.push_back(rich);
    }
    return boxes;
}

// Times the DrawOrRefresh calls alone: filling the boxes and resetting the application happen
// while the timer is paused. A cold iteration installs the font files again first, while a warm
// one keeps the chain that the untimed pass has filled.
void LayOutLog(benchmark::State& state, bool cold) {
    engine::Application::Reset();
    const auto files = engine::text::FontChain::StandardFiles();
    engine::text::FontChain::SetDefaultFiles(files);
    {
        // Warm the cache once (and check the log lays out at all).
        for (CustomRichText* rich : FillBoxes()) {
            rich->DrawOrRefresh(false);
        }
        engine::Application::Reset();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) {
            engine::text::FontChain::SetDefaultFiles(files);
            engine::text::FontChain::Default().faces();  // open the files outside the timing
        }
        std::vector<CustomRichText*> boxes = FillBoxes();
        state.ResumeTiming();
        for (CustomRichText* rich : boxes) {
            rich->DrawOrRefresh(false);
        }
        state.PauseTiming();
        engine::Application::Reset();
        // The timer must be running again here, since the next iteration begins by pausing it.
        state.ResumeTiming();
    }
    state.counters["chars_per_second"] = benchmark::Counter(
        static_cast<double>(CharacterCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrawOrRefreshWarm(benchmark::State& state) {
    LayOutLog(state, false);
}
void BM_DrawOrRefreshCold(benchmark::State& state) {
    LayOutLog(state, true);
}

// Repetitions make the library report a median, the one aggregate MedianRates keeps. Without them
// the rates in main would stay 0.
BENCHMARK(BM_FreeTypeLoadCharLoop)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOrRefreshWarm)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOrRefreshCold)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianRates reporter("chars_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter has no entry, so operator[] yields 0 and the
    // check below skips the ratios.
    const double raw = reporter.rates["BM_FreeTypeLoadCharLoop"];
    const double warm = reporter.rates["BM_DrawOrRefreshWarm"];
    const double cold = reporter.rates["BM_DrawOrRefreshCold"];
    if (raw > 0 && warm > 0 && cold > 0) {
        std::printf("rich text ratio, time of ours / time of the FT_Load_Char loop (goal <= 3)\n");
        // Rates are inverse to times, so raw over ours is our time over the raw time: 30 million
        // characters per second against 10 million prints 3.00.
        std::printf("  warm glyph records: %.2f\n", raw / warm);
        std::printf("  cold glyph records: %.2f\n", raw / cold);
    }
    benchmark::Shutdown();
    return 0;
}
