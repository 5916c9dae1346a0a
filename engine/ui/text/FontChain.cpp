/*
 * Looks characters up through an ordered list of lazily opened font faces and remembers the
 * measured result per size. Default() builds the process-wide chain from the default file list,
 * and ForAsset() puts an asset's own face in front of the same slots, so a system font is opened
 * once however many chains use it. A record stores the slot position of the face that supplied it,
 * and Render() uses that position to find the face again. Slots therefore keep their place even
 * when their file cannot be opened.
 */
#include "engine/ui/text/FontChain.h"

#include <algorithm>
#include <unordered_map>

#include "engine/assets/Asset.h"
#include "engine/log/Log.h"

namespace engine::text {

// Shared by pointer between the default chain and asset chains, so the opened face and the memory
// of a failed attempt are common to them.
struct FontChain::Slot {
    FontFile file;
    std::unique_ptr<FontFace> face;
    bool tried = false;

    FontFace* Get() {
        if (!tried) {
            // Set before opening, so a failed file is remembered too: later calls return null
            // without touching the disk or warning again.
            tried = true;
            std::string error;
            face = FontFace::FromFile(file.path, file.faceIndex, error);
            if (face == nullptr) {
                log::Warning("font '" + file.path + "' is not used: " + error);
            }
        }
        return face.get();
    }
};

namespace {

std::vector<FontChain::FontFile>& DefaultFiles() {
    static std::vector<FontChain::FontFile> files = FontChain::StandardFiles();
    return files;
}

std::unique_ptr<FontChain>& DefaultChain() {
    static std::unique_ptr<FontChain> chain;
    return chain;
}

// The weak pointer lets the font go away while its entry exists; the chain itself is held strongly
// until a later ForAsset() call purges the entry.
struct AssetEntry {
    std::weak_ptr<Font> font;
    std::shared_ptr<FontChain> chain;
};

std::unordered_map<const Font*, AssetEntry>& AssetChains() {
    static std::unordered_map<const Font*, AssetEntry> chains;
    return chains;
}

// Puts the size in the high 32 bits and the codepoint in the low 32, so no two pairs collide: size
// 16 with U+0041 gives 0x1000000041. Callers clamp the size first, which keeps it positive.
std::uint64_t Key(char32_t codepoint, int size) {
    return (static_cast<std::uint64_t>(size) << 32) | codepoint;
}

}  // namespace

int FontChain::ClampSize(int size) {
    return std::clamp(size, kMinSize, kMaxSize);
}

std::vector<FontChain::FontFile> FontChain::StandardFiles() {
    return {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
        {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
        {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0},
    };
}

void FontChain::SetDefaultFiles(std::vector<FontFile> files) {
    DefaultFiles() = std::move(files);
    // Dropping the chain makes the next Default() rebuild it from the new files. References
    // returned by Default() earlier end here, while slots also held by asset chains live on.
    DefaultChain().reset();
}

FontChain& FontChain::Default() {
    auto& chain = DefaultChain();
    if (chain == nullptr) {
        std::vector<std::shared_ptr<Slot>> slots;
        for (const FontFile& file : DefaultFiles()) {
            auto slot = std::make_shared<Slot>();
            slot->file = file;
            slots.push_back(std::move(slot));
        }
        chain = std::make_unique<FontChain>("default font", std::move(slots));
    }
    return *chain;
}

std::shared_ptr<FontChain> FontChain::ForAsset(const std::shared_ptr<Font>& font,
                                               std::string* error) {
    auto& chains = AssetChains();
    // Purging must come before the lookup: the map is keyed by address, and a new font could be
    // allocated where a dead one was and be given its chain.
    std::erase_if(chains, [](const auto& entry) {
        auto alive = entry.second.font.lock();
        return alive == nullptr || !alive->IsAlive();
    });
    if (font == nullptr || !font->IsAlive()) {
        if (error != nullptr) {
            *error = "the font asset is missing or destroyed";
        }
        return nullptr;
    }
    if (auto it = chains.find(font.get()); it != chains.end()) {
        return it->second.chain;
    }
    std::string why;
    auto face = FontFace::FromBytes(font->sharedBytes(), 0, font->assetPath(), why);
    if (face == nullptr) {
        std::string text = "font '" + font->assetPath() + "': " + why;
        log::Error(text);
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    }
    auto own = std::make_shared<Slot>();
    own->file.path = font->assetPath();
    own->face = std::move(face);
    // The face is already open, so Get() must not try the asset path as a file on disk.
    own->tried = true;
    std::vector<std::shared_ptr<Slot>> slots{std::move(own)};
    for (const auto& slot : Default().slots_) {
        slots.push_back(slot);
    }
    auto chain = std::make_shared<FontChain>(font->assetPath(), std::move(slots));
    chains[font.get()] = AssetEntry{font, chain};
    return chain;
}

FontChain::FontChain(std::string name, std::vector<std::shared_ptr<Slot>> slots)
    : name_(std::move(name)), slots_(std::move(slots)) {
    static std::uint64_t next = 0;
    // The first id is 1, so 0 never names a chain.
    id_ = ++next;
}

FontChain::~FontChain() = default;

std::vector<const FontFace*> FontChain::faces() {
    std::vector<const FontFace*> out;
    for (const auto& slot : slots_) {
        if (FontFace* face = slot->Get()) {
            out.push_back(face);
        }
    }
    return out;
}

// A face must both map the codepoint and measure the glyph to win; if measuring fails, the search
// moves on to the next slot. With no winner, glyph 0 of the first open face is measured and found
// stays false. With no open face at all, the box and advance stay zero.
GlyphRecord FontChain::MeasureGlyph(char32_t codepoint, int size) {
    GlyphRecord record;
    record.codepoint = codepoint;
    record.size = size;
    FontFace* first = nullptr;
    std::uint16_t firstSlot = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        FontFace* face = slots_[i]->Get();
        if (face == nullptr) {
            continue;
        }
        if (first == nullptr) {
            first = face;
            firstSlot = static_cast<std::uint16_t>(i);
        }
        const std::uint32_t index = face->GlyphIndex(codepoint);
        if (index != 0 && face->Measure(index, size, record)) {
            // This is the slot position, not a count of open faces: if slot 0 failed to open and
            // slot 1 supplies the glyph, 1 is stored.
            record.face = static_cast<std::uint16_t>(i);
            record.found = true;
            return record;
        }
    }
    if (first != nullptr && first->Measure(0, size, record)) {
        record.face = firstSlot;
    }
    record.size = size;
    return record;
}

GlyphRecord FontChain::Glyph(char32_t codepoint, int size) {
    // Clamping before the key is built makes out-of-range sizes share one entry: 5000 and 1000
    // both use the record for 1000.
    size = ClampSize(size);
    auto [it, inserted] = glyphs_.try_emplace(Key(codepoint, size));
    if (inserted) {
        it->second = MeasureGlyph(codepoint, size);
    }
    // Returned by value, because a flat_hash_map may move its entries when a later insert grows
    // it.
    return it->second;
}

void FontChain::Prepare(std::u32string_view text, int size) {
    size = ClampSize(size);
    for (char32_t c : text) {
        auto [it, inserted] = glyphs_.try_emplace(Key(c, size));
        if (inserted) {
            it->second = MeasureGlyph(c, size);
        }
    }
}

bool FontChain::Render(const GlyphRecord& glyph, GlyphBitmap& out) {
    // Also covers the blank record of a chain without slots, whose face is 0.
    if (glyph.face >= slots_.size()) {
        return false;
    }
    FontFace* face = slots_[glyph.face]->Get();
    return face != nullptr && face->Render(glyph.glyphIndex, ClampSize(glyph.size), out);
}

LineMetrics FontChain::Line(int size) {
    size = ClampSize(size);
    auto [it, inserted] = lines_.try_emplace(size);
    if (inserted) {
        LineMetrics line{size, 0, size};
        for (const auto& slot : slots_) {
            if (FontFace* face = slot->Get()) {
                line = face->Line(size);
                // Only the first face that opens counts, so line height does not depend on which
                // fallback faces a text uses.
                break;
            }
        }
        it->second = line;
    }
    return it->second;
}

}  // namespace engine::text
