/*
 * Feeds broken bundles and broken assets to the engine and checks that each is refused with an
 * error that says what is wrong and where. Faults are planted at three depths: in the text of the
 * index, in the bytes of the archive, and in the data of one asset inside a sound bundle. Index
 * and archive faults mostly show when the bundle is opened, asset faults only when the asset is
 * loaded. Most tests run a table of labelled cases through one loop, matching a part of the
 * message and counting logged lines through LogCapture. The last test does the same for a folder
 * of ready-made files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Fixtures.h"
#include "engine/assets/Archive.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetName.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/BundleWriter.h"
#include "engine/log/Log.h"

namespace {

using namespace engine;
using fixtures::Bytes;

// Collects the error lines the engine logs.
struct LogCapture {
    // The log keeps the address of this object, so a capture must stay where it was built. The
    // destructor clears the sink before that address goes stale. It does not put back an earlier
    // sink, so captures cannot be nested: the inner one would leave the outer one deaf.
    LogCapture() {
        log::SetSink(
            [](log::Level level, std::string_view text, void* user) {
                if (level == log::Level::Error) {
                    static_cast<LogCapture*>(user)->errors.emplace_back(text);
                }
            },
            this);
    }
    ~LogCapture() { log::SetSink(nullptr, nullptr); }
    std::vector<std::string> errors;
};

// The extra text is spliced in straight after the name and so has to begin with its own comma.
// Index("1") gives an index whose "assets" array is [1], which is how a case plants an element
// that is not an object.
std::string Index(const std::string& assets, const std::string& extra = "") {
    return R"({"format": 1, "name": "prefabs/bad.kelbund")" + extra + R"(, "assets": [)" + assets +
           "]}";
}

TEST(BundleNames, RelativeNamesOnly) {
    const char* good[] = {"a", "prefabs/ui/chat.kelbund", "lua/Main.lua.bytes", "a b/c-d_e.txt",
                          "StreamingAssets"};
    // An empty result means the name is accepted. These cover an empty name, rooted names, empty,
    // "." and ".." components, backslashes, a drive letter, a '|', a control character and bytes
    // outside ASCII. The ".." in "a/../../x" stands in the middle, so looking at the start of a
    // name is not enough.
    const char* bad[] = {"",   "/etc/passwd", "../x", "a/../../x", "a//b", "a/./b",
                         "a/", "a\\b",        "c:/x", "a|b",       "\x01", "\xe4\xb8\xad"};
    for (const char* name : good) {
        EXPECT_EQ(CheckRelativeName(name), "") << name;
    }
    for (const char* name : bad) {
        EXPECT_NE(CheckRelativeName(name), "") << name;
    }
}

TEST(MalformedBundle, OpenFailsWithAnErrorNamingTheBundle) {
    auto dir = fixtures::ScratchDir("malformed");
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> entries;  // empty: not a zip at all
        const char* expected;                                      // part of the error
    };
    const std::string ok = R"({"name": "a.txt", "type": "text", "entry": "assets/a.txt"})";
    // Each case should break one rule and keep the others, or an earlier check could answer in
    // place of the one under test. In "index-as-entry" the entry does exist in the archive, but
    // the index may not pass itself off as an asset, so it is reported as missing. The two scene
    // cases are mirror images: a scene in a bundle not marked for scenes, and a text in one that
    // is.
    const Case cases[] = {
        {"no-index", {{"assets/a.txt", "x"}}, "no entry 'index.json'"},
        {"not-json", {{"index.json", "{nope"}}, "not valid JSON"},
        {"not-object", {{"index.json", "[1]"}}, "not a JSON object"},
        {"format", {{"index.json", R"({"format": 9, "name": "b", "assets": []})"}}, "format"},
        {"no-name", {{"index.json", R"({"format": 1, "assets": []})"}}, "\"name\""},
        {"bad-name", {{"index.json", R"({"format": 1, "name": "../b", "assets": []})"}}, "'../b'"},
        {"no-assets", {{"index.json", R"({"format": 1, "name": "b"})"}}, "\"assets\""},
        {"asset-not-object", {{"index.json", Index("1")}}, "not an object"},
        {"asset-missing-field", {{"index.json", Index(R"({"name": "a"})")}}, "lacks"},
        {"escaping-entry",
         {{"index.json", Index(R"({"name": "a", "type": "text", "entry": "../../etc/passwd"})")}},
         "'../../etc/passwd'"},
        {"absolute-asset",
         {{"index.json", Index(R"({"name": "/a", "type": "text", "entry": "assets/a"})")}},
         "'/a'"},
        {"unknown-type",
         {{"index.json", Index(R"({"name": "a", "type": "mesh", "entry": "assets/a"})")},
          {"assets/a", "x"}},
         "unknown type 'mesh'"},
        {"missing-entry", {{"index.json", Index(ok)}}, "missing entry 'assets/a.txt'"},
        {"index-as-entry",
         {{"index.json", Index(R"({"name": "a", "type": "text", "entry": "index.json"})")}},
         "missing entry 'index.json'"},
        {"duplicate", {{"index.json", Index(ok + "," + ok)}, {"assets/a.txt", "x"}}, "twice"},
        {"scene-outside",
         {{"index.json", Index(R"({"name": "s", "type": "scene", "entry": "assets/a.txt"})")},
          {"assets/a.txt", "{}"}},
         "scene outside"},
        {"not-scene-inside",
         {{"index.json", Index(ok, R"(, "streamedScene": true)")}, {"assets/a.txt", "x"}},
         "not a scene"},
        {"not-a-zip", {}, "not a readable archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto path = dir / (std::string(c.label) + ".kelbund");
        if (c.entries.empty()) {
            // Starts with the signature of a zip local header, so a check of the first four bytes
            // alone would let it through.
            fixtures::WriteFile(path, Bytes("PK\x03\x04 this is not an archive"));
        } else {
            // ArchiveWriter stores the index text exactly as the case gives it, which is what
            // allows an index that is not even JSON.
            ArchiveWriter writer;
            for (const auto& [name, data] : c.entries) {
                writer.Add(name, data);
            }
            std::string error;
            ASSERT_TRUE(writer.Write(path.string(), error)) << error;
        }
        // Installed after the file is written and checked before the second open below, so the
        // count covers the errors of this one open.
        LogCapture capture;
        auto result = AssetBundle::Open(path.string());
        EXPECT_EQ(result.bundle, nullptr);
        EXPECT_NE(result.error.find(path.string()), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
        ASSERT_EQ(capture.errors.size(), 1u);
        EXPECT_EQ(capture.errors[0], result.error);

        // Without a path, the label passed in takes its place in the error text.
        auto fromBytes =
            AssetBundle::OpenFromMemory(fixtures::ReadFile(path), std::string("memory:") + c.label);
        EXPECT_EQ(fromBytes.bundle, nullptr);
        EXPECT_NE(fromBytes.error.find(std::string("memory:") + c.label), std::string::npos)
            << fromBytes.error;
    }
}

// The index is read in one pass: members may come in any order, a key given twice counts
// the last time, unknown members (however nested) are skipped, and a text that is not
// valid JSON is reported as such even when a fault stands before the damage.
TEST(BundleIndexText, OrderDuplicatesAndSkippedMembersDoNotChangeTheVerdict) {
    const std::string asset = R"({"type": "text", "entry": "assets/a", "name": "a"})";
    struct Case {
        const char* label;
        std::string text;
        const char* expected;  // "" when the index is accepted
    };
    // The nested "assets", "name" and "format" in "skipped-members" sit inside an unknown member
    // and must not be taken for the index's own. In "asset-key-twice" the second "name" is the
    // number 5, so the asset counts as having no usable name. The "huge-format" value is 2 to the
    // power 64 minus 1, which would turn into -1 if forced into a signed 64-bit integer. In
    // "first-check-wins" the bad "assets" comes first in the text, yet the name is the fault
    // reported.
    const Case cases[] = {
        {"any-order", R"({"assets": [)" + asset + R"(], "name": "b", "format": 1})", ""},
        {"skipped-members",
         R"({"x": {"assets": 1, "name": [1, {"format": 2}]}, "format": 1, "name": "b",)"
         R"( "assets": [{"name": "a", "extra": {"type": 3}, "type": "text", "entry": "assets/a"}],)"
         R"( "y": [[], {}], "streamedScene": false})",
         ""},
        {"last-key-wins",
         R"({"format": 2, "format": 1, "name": 3, "name": "b", "assets": 1,)"
         R"( "assets": [)" +
             asset + "]}",
         ""},
        {"last-key-loses", R"({"format": 1, "name": "b", "assets": [], "assets": {}})",
         "no \"assets\" array"},
        {"asset-key-twice",
         R"({"format": 1, "name": "b", "assets": [{"name": "a", "type": "text", "entry": "e",)"
         R"( "name": 5}]})",
         "lacks"},
        {"damage-after-fault", R"({"format": 9, "name": "b", "assets": [] )", "not valid JSON"},
        {"trailing-text", R"({"format": 1, "name": "b", "assets": []} x)", "not valid JSON"},
        {"float-format", R"({"format": 1.0, "name": "b", "assets": []})", "\"format\""},
        {"huge-format", R"({"format": 18446744073709551615, "name": "b", "assets": []})",
         "\"format\""},
        {"scene-not-bool", R"({"format": 1, "name": "b", "streamedScene": 1, "assets": []})",
         "not a boolean"},
        {"element-array", R"({"format": 1, "name": "b", "assets": [)" + asset + R"(, [1]]})",
         "not an object"},
        // Faults are reported in a fixed order, not in the order of the text.
        {"first-check-wins", R"({"assets": 3, "name": "../x", "format": 1})", "'../x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh index for each case, so fields filled by an accepted text cannot make a later
        // case look right.
        BundleIndex index;
        std::string error;
        const bool ok = BundleIndex::Parse(c.text, index, error);
        if (*c.expected == '\0') {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(index.name, "b");
            // Fatal on purpose: the next lines index into the vector.
            ASSERT_EQ(index.assets.size(), 1u);
            EXPECT_EQ(index.assets[0].name, "a");
            EXPECT_EQ(index.assets[0].entry, "assets/a");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
    }
}

TEST(MalformedBundle, TruncatedAndDamagedArchivesFailCleanly) {
    auto dir = fixtures::ScratchDir("damaged");
    BundleWriter writer("prefabs/bad.kelbund");
    std::string big(20000, 'x');
    std::uint32_t seed = 12345;
    for (char& c : big) {  // barely compressible, so the data stays long
        // Unsigned arithmetic wraps at 32 bits, which makes this a repeatable generator: each run
        // gets the same text. The letter comes from the top byte because the low bits of such a
        // generator repeat after short periods. One of 26 letters carries about 4.7 bits, so 20000
        // of them cannot shrink much below 11700 bytes, which leaves plenty of data for the offset
        // used further down.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (seed >> 24) % 26);
    }
    writer.AddAsset("prefabs/bad/big.txt", AssetType::Text, Bytes(big));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "good.kelbund").string(), error)) << error;
    auto good = fixtures::ReadFile(dir / "good.kelbund");

    // Every cut of the archive is refused or, when the index survives, loads nothing bad.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
        auto result = AssetBundle::OpenFromMemory(part, "cut");
        EXPECT_EQ(result.bundle, nullptr) << cut;
    }

    // A flipped byte inside the compressed asset data fails that asset's load only.
    auto damaged = good;
    const std::string marker = "assets/prefabs/bad/big.txt";
    auto it = std::search(damaged.begin(), damaged.end(), marker.begin(), marker.end());
    ASSERT_NE(it, damaged.end());
    // In a zip the entry's data follows its name in the local header. Stepping over the name and
    // 200 bytes more lands within the compressed text, clear of the headers.
    size_t at = static_cast<size_t>(it - damaged.begin()) + marker.size() + 200;
    damaged[at] ^= 0x5a;
    auto opened = AssetBundle::OpenFromMemory(damaged, "flipped");
    // Opening has to succeed even so: the index is intact, and the damage only comes to light when
    // the asset's data is read.
    ASSERT_NE(opened.bundle, nullptr) << opened.error;
    LogCapture capture;
    std::string loadError;
    EXPECT_EQ(opened.bundle->LoadAsset("big.txt", AssetType::Text, &loadError), nullptr);
    EXPECT_NE(loadError.find("prefabs/bad.kelbund"), std::string::npos) << loadError;
    EXPECT_NE(loadError.find("big.txt"), std::string::npos) << loadError;
    EXPECT_EQ(capture.errors.size(), 1u);
}

// Any single damaged byte of a bundle is refused at open or at load, never more.
TEST(MalformedBundle, EveryFlippedByteFailsCleanly) {
    auto dir = fixtures::ScratchDir("flips");
    BundleWriter writer("prefabs/flip.kelbund");
    writer.AddAsset("prefabs/flip/A.prefab", AssetType::Template,
                    Bytes(R"({"name": "A", "children": [{"name": "B"}]})"));
    writer.AddAsset("prefabs/flip/t.png", AssetType::Texture, fixtures::Png(3, 3));
    writer.AddAsset("prefabs/flip/s.sprite", AssetType::Sprite, Bytes(R"({"texture": "t.png"})"));
    writer.AddAsset("prefabs/flip/c.wav", AssetType::Audio, fixtures::Wav(1, 8000, 8));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "flip.kelbund").string(), error)) << error;
    const auto good = fixtures::ReadFile(dir / "flip.kelbund");
    // Nearly each round can log errors, and here only the returned results matter. Logging is
    // switched back on after the loop, so nothing in between may return early.
    log::SetEnabled(false);
    int opened = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        auto bytes = good;
        // Inverting all eight bits always changes the byte, so no round tests the undamaged bundle
        // by accident.
        bytes[at] ^= 0xff;
        auto result = AssetBundle::OpenFromMemory(std::move(bytes), "flip");
        if (result.bundle == nullptr) {
            EXPECT_FALSE(result.error.empty());
            continue;
        }
        ++opened;
        for (const std::string& name : result.bundle->GetAllAssetNames()) {
            // The result is dropped because either outcome is allowed: a flip can hit one asset
            // and leave the others readable, or hit a byte that no reader looks at. What is tested
            // is that the call returns.
            result.bundle->LoadAsset(name, std::nullopt);
        }
        result.bundle->Unload(true);
    }
    log::SetEnabled(true);
    // If each flipped bundle had opened, the two numbers would be equal; so at least one flip must
    // have been refused at open.
    EXPECT_LT(opened, static_cast<int>(good.size()));
}

// A field of an entry's zip headers: its offset in the local header and in the central
// directory record, and its width in bytes.
struct ZipField {
    size_t localAt, centralAt, width;
};
// The central record has an extra two-byte version field near its front, which is why its copy of
// these fields lies two bytes further on than in the local header.
constexpr ZipField kMethod{8, 10, 2};
constexpr ZipField kUncompressedSize{22, 24, 4};

// Sets a field of the named entry in both headers, as a hostile archive would declare it.
void PatchEntry(std::vector<std::uint8_t>& zip, const std::string& entry, ZipField field,
                std::uint32_t value) {
    // Finds the header by its signature and the entry's name together, since other entries carry
    // the same signature. The name starts after the fixed part, 30 bytes in a local header and 46
    // in a central record.
    auto patch = [&](const char* signature, size_t nameAt, size_t fieldAt) {
        int patched = 0;
        // The bound keeps the name comparison inside the buffer. The signature and the patched
        // field both lie before the name, so they are covered by it as well.
        for (size_t i = 0; i + nameAt + entry.size() <= zip.size(); ++i) {
            if (std::memcmp(&zip[i], signature, 4) == 0 &&
                std::memcmp(&zip[i + nameAt], entry.data(), entry.size()) == 0) {
                for (size_t b = 0; b < field.width; ++b) {
                    // Zip numbers are stored lowest byte first: 2000 is written as D0 07 00 00 in
                    // hex. A two-byte field takes just the low half of the value.
                    zip[i + fieldAt + b] = static_cast<std::uint8_t>(value >> (8 * b));
                }
                ++patched;
            }
        }
        // Exactly one match is required, so a misspelt entry name fails here and does not leave
        // the archive unpatched. A failed assertion only leaves the lambda; the caller goes on to
        // the next header.
        ASSERT_EQ(patched, 1) << signature;
    };
    // Both copies of the field are changed, so the headers agree with each other and only the data
    // can give the lie away.
    patch("PK\x03\x04", 30, field.localAt);
    patch("PK\x01\x02", 46, field.centralAt);
}

TEST(MalformedBundle, DeclaredEntrySizesAreCheckedAgainstTheArchive) {
    auto dir = fixtures::ScratchDir("lying-sizes");
    std::string text(673, ' ');
    std::uint32_t seed = 7;
    for (char& c : text) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (seed >> 24) % 26);
    }
    BundleWriter writer("prefabs/lie.kelbund");
    writer.AddAsset("prefabs/lie/a.txt", AssetType::Text, Bytes(text));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "lie.kelbund").string(), error)) << error;
    const auto good = fixtures::ReadFile(dir / "lie.kelbund");
    struct Case {
        const char* label;
        std::vector<std::pair<ZipField, std::uint32_t>> patches;
        const char* expected;
    };
    // 500 shifted left by 20 is the 524288000 of the expected message. The 673 letters deflate to
    // fewer bytes than that, but to enough that 2000 is still a believable size, so that case
    // fails during reading instead. Method 0 means stored: the declared 673 bytes then have to be
    // present one for one, and the shorter compressed data cannot supply them.
    const Case cases[] = {
        {"declared-huge", {{kUncompressedSize, 500u << 20}}, "declares 524288000 bytes, more than"},
        // Within what the compressed bytes could hold: read until they run out.
        {"declared-longer", {{kUncompressedSize, 2000}}, "is damaged"},
        // Stored data cannot be longer than its bytes in the archive.
        {"stored-longer", {{kMethod, 0}}, "declares 673 bytes, more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto bytes = good;
        for (const auto& [field, value] : c.patches) {
            PatchEntry(bytes, "assets/prefabs/lie/a.txt", field, value);
        }
        auto result = AssetBundle::OpenFromMemory(bytes, c.label);
        // The bundle must still open, because the false size belongs to one asset and is judged
        // when that asset is loaded.
        ASSERT_NE(result.bundle, nullptr) << result.error;
        LogCapture capture;
        std::string loadError;
        EXPECT_EQ(result.bundle->LoadAsset("a.txt", AssetType::Text, &loadError), nullptr);
        EXPECT_NE(loadError.find(c.expected), std::string::npos) << loadError;
        EXPECT_NE(loadError.find("a.txt"), std::string::npos) << loadError;
    }
    // The untouched archive reads in full.
    auto result = AssetBundle::OpenFromMemory(good, "good");
    ASSERT_NE(result.bundle, nullptr) << result.error;
    auto asset = result.bundle->LoadAsset<TextAsset>("a.txt");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->text(), text);
}

// Pins the accepted side of the limit; the "texture-wide" case in the next test, 16385 pixels
// wide, pins the refused side.
TEST(MalformedAsset, TexturesUpToTheCeilingDecode) {
    std::string error;
    auto texture = Texture::Decode(fixtures::Png(Texture::kMaxSide, 1), "wide.png", "b", error);
    ASSERT_NE(texture, nullptr) << error;
    EXPECT_EQ(texture->width(), Texture::kMaxSide);
}

TEST(MalformedAsset, LoadFailsWithAnErrorNamingBundleAndAsset) {
    struct Case {
        const char* label;
        AssetType type;
        std::string bytes;
        const char* expected;
    };
    // Builds 80 objects nested through "children" with a leaf inside the last. Each level adds an
    // object and an array, so the JSON is 161 levels deep, under the 256 that the parser's message
    // names. The refusal therefore has to come from the limit on the object tree itself.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) {
            s += R"({"name": "n", "children": [)";
        }
        s += R"({"name": "leaf"})";
        for (int i = 0; i < 80; ++i) {
            s += "]}";
        }
        return s;
    }();
    const std::vector<std::uint8_t> fontFile = fixtures::FontFile();
    // The first 20000 bytes keep the table directory at the front of the font, while it still
    // points at tables that lie past the cut.
    const std::string truncatedFont(fontFile.begin(), fontFile.begin() + 20000);
    // A one-glyph bitmap font: readable by the rasteriser, but it has no outlines to scale.
    const std::string bitmapFont =
        "STARTFONT 2.1\nFONT -x-bitmap\nSIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\n"
        "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\n"
        "BITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";
    // Nested far deeper than any walk over the tree could recurse.
    const std::string deepField = R"({"name": "a", "components": [{"type": "T", "fields": {"x": )" +
                                  std::string(100000, '[') + std::string(100000, ']') + "}}]}";
    // Here the bundle is sound and the fault is in one asset's bytes. The brackets in "deep-scene"
    // are not closed, yet the depth is what must be reported, so the limit has to act while the
    // text is still being read. The "wav" bytes hold zeros and need an explicit length of 20. In
    // "sprite-huge", 1e300 fits no integer type, so the range has to be checked before any
    // conversion. In "sprite-border-wide" the borders 3 and 2 add up to 5 on a rect 4 pixels wide.
    const Case cases[] = {
        {"not-json", AssetType::Template, "{", "not valid JSON"},
        {"deep-field", AssetType::Template, deepField, "nested deeper than 256 levels"},
        {"deep-scene", AssetType::Scene, R"({"roots": )" + std::string(300, '[') + "]}",
         "nested deeper than 256 levels"},
        {"no-name", AssetType::Template, R"({"tag": "x"})", "no \"name\""},
        {"layer", AssetType::Template, R"({"name": "a", "layer": 40})", "\"layer\""},
        {"unknown-key", AssetType::Template, R"({"name": "a", "colour": 1})", "\"colour\""},
        {"slash-name", AssetType::Template, R"({"name": "a/b"})", "holds a '/'"},
        {"child", AssetType::Template, R"({"name": "a", "children": [{"name": "b", "active": 1}]})",
         "'b': \"active\""},
        {"rect", AssetType::Template, R"({"name": "a", "rect": {"size": [1]}})", "\"size\""},
        {"component", AssetType::Template, R"({"name": "a", "components": [{"fields": {}}]})",
         "no \"type\""},
        {"escaping-ref", AssetType::Template,
         R"({"name": "a", "components": [{"type": "T", "fields": {"x": {"$asset": {"name": "../../x"}}}}]})",
         "'../../x'"},
        {"ref-extra", AssetType::Template,
         R"({"name": "a", "components": [{"type": "T", "fields": {"x": {"$asset": {"name": "x"}, "y": 1}}}]})",
         "other keys"},
        {"object-ref", AssetType::Template,
         R"({"name": "a", "components": [{"type": "T", "fields": {"x": {"$object": "Nope"}}}]})",
         "'Nope'"},
        {"deep", AssetType::Template, deep, "deeper than"},
        {"scene-roots", AssetType::Scene, R"({"objects": []})", "\"roots\""},
        {"texture", AssetType::Texture, "not a png", "cannot be decoded"},
        // 19 bytes whose header declares 43303 x 8192 pixels.
        {"texture-huge", AssetType::Texture, "P6\n43303 8192\n255\n\x01",
         "declares 43303 x 8192 pixels"},
        {"texture-wide", AssetType::Texture, "P6\n16385 1\n255\n\x01", "16384 per side"},
        {"wav", AssetType::Audio, std::string("RIFF\x10\0\0\0WAVEfmt \xff\xff\0\0", 20),
         "not a WAV, Ogg Vorbis or MP3 file"},
        {"wav-format", AssetType::Audio, "nope", "not a WAV, Ogg Vorbis or MP3 file"},
        {"font", AssetType::Font, "not a font", "not a readable font"},
        {"font-empty", AssetType::Font, "", "empty"},
        {"font-truncated", AssetType::Font, truncatedFont, "not a readable font"},
        {"font-bitmap", AssetType::Font, bitmapFont, "no scalable outlines"},
        {"sprite", AssetType::Sprite, R"({"texture": "t.png", "rect": [0, 0, 9, 9]})",
         "outside its texture"},
        {"sprite-texture", AssetType::Sprite, R"({"texture": "none.png"})", "'none.png'"},
        {"sprite-huge", AssetType::Sprite, R"({"texture": "t.png", "rect": [0, 0, 1e300, 1]})",
         "outside"},
        {"ui-enum", AssetType::Template,
         R"({"name": "a", "components": [{"type": "Image", "fields": {"type": "Tiled"}}]})",
         "Image.type cannot be \"Tiled\": expected one of Simple, Sliced, Filled"},
        {"ui-colour", AssetType::Template,
         R"({"name": "a", "components": [{"type": "Image", "fields": {"color": [1, "x", 0]}}]})",
         "Image.color"},
        {"ui-listener", AssetType::Template,
         R"({"name": "a", "components": [{"type": "Button", "fields": {"onClick": [{"method": "M"}]}}]})",
         "Button.onClick cannot be"},
        {"ui-link", AssetType::Template,
         R"({"name": "a", "components": [{"type": "ScrollView", "fields": {"content": "Content"}}]})",
         "ScrollView.content"},
        {"ui-number", AssetType::Template,
         R"({"name": "a", "components": [{"type": "Canvas", "fields": {"sortingOrder": "top"}}]})",
         "Canvas.sortingOrder"},
        {"sprite-border", AssetType::Sprite, R"({"texture": "t.png", "border": [1, 1, -1, 0]})",
         "\"border\" is not four numbers"},
        {"sprite-border-wide", AssetType::Sprite,
         R"({"texture": "t.png", "rect": [0, 0, 4, 4], "border": [3, 0, 2, 0]})",
         "wider or taller"},
    };
    auto dir = fixtures::ScratchDir("malformed-assets");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool scene = c.type == AssetType::Scene;
        BundleWriter writer("prefabs/bad.kelbund", scene);
        writer.AddAsset(std::string("prefabs/bad/") + c.label, c.type, Bytes(c.bytes));
        // A scene bundle may hold nothing but scenes, so the texture that the sprite cases refer
        // to goes only into the other kind. It is 4 x 4, which puts the 9 x 9 rect of the "sprite"
        // case outside it.
        if (!scene) {
            writer.AddAsset("prefabs/bad/t.png", AssetType::Texture, fixtures::Png(4, 4));
        }
        auto path = dir / (std::string(c.label) + ".kelbund");
        std::string error;
        ASSERT_TRUE(writer.Write(path.string(), error)) << error;
        auto bundle = AssetBundle::Open(path.string()).bundle;
        // Opening does not look into the assets' contents, so even these bundles open. The capture
        // is installed afterwards and counts only what the load logs.
        ASSERT_NE(bundle, nullptr);
        LogCapture capture;
        std::string loadError;
        auto asset = scene ? bundle->LoadScene(c.label, &loadError)
                           : bundle->LoadAsset(c.label, c.type, &loadError);
        EXPECT_EQ(asset, nullptr);
        EXPECT_NE(loadError.find("'prefabs/bad.kelbund'"), std::string::npos) << loadError;
        // The asset was added under "prefabs/bad/" plus the label and is asked for by the label
        // alone, so the short name has to be resolved for the load to reach the planted fault.
        EXPECT_NE(loadError.find(c.label), std::string::npos) << loadError;
        EXPECT_NE(loadError.find(c.expected), std::string::npos) << loadError;
        EXPECT_EQ(capture.errors.size(), 1u);
        // The whole file goes in as a single body, and Take comes after it to collect the opened
        // bundle. The first bundle is still open at this point, so two bundles with the same inner
        // name exist side by side. Comparing the complete messages works because the text does not
        // depend on where the bytes came from.
        if (c.type == AssetType::Template) {
            // Read ahead with the archive, as a bundle fetched by a web request is: the
            // same verdict and text when it is loaded.
            BundleDownload download(path.string(), {c.label});
            const std::vector<std::uint8_t> bytes = fixtures::ReadFile(path);
            download.OnBody(bytes);
            auto early = download.Take().bundle;
            ASSERT_NE(early, nullptr);
            std::string earlyError;
            EXPECT_EQ(early->LoadAsset(c.label, c.type, &earlyError), nullptr);
            EXPECT_EQ(earlyError, loadError);
            early->Unload(true);
        }
        bundle->Unload(true);
    }
}

}  // namespace

// The corpus of malformed bundles (tests/unit/engine/assets/corpus, one fault each):
// every file is refused when opened, or every asset it holds fails to load, cleanly, with
// an error naming it. Assets named "ok-..." are the sound ones a faulty asset leans on
// (a sprite's texture) and load.
TEST(MalformedBundle, CorpusFilesFailCleanly) {
    // Read from the source tree, so a file added to the folder is picked up without a change here.
    const std::filesystem::path corpus =
        std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/unit/engine/assets/corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != AssetBundle::kExtension) {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // Takes the place of the normal log output for this file; the collected lines are not
        // compared.
        LogCapture capture;
        auto result = AssetBundle::OpenFromMemory(fixtures::ReadFile(entry.path()), "corpus");
        // A refusal at open settles the file. Only bundles that do open have their assets tried
        // one by one.
        if (result.bundle == nullptr) {
            EXPECT_FALSE(result.error.empty());
            continue;
        }
        const bool scenes = result.bundle->isStreamedSceneBundle();
        // Scenes are listed and loaded through calls of their own, so the kind of the bundle
        // decides both the list used here and the loader used below.
        const auto names =
            scenes ? result.bundle->GetAllScenePaths() : result.bundle->GetAllAssetNames();
        // Without this, a bundle that opens but lists nothing would pass with no asset checked.
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names) {
            // Declared inside the loop, so a message left by one asset cannot satisfy the check
            // for the next.
            std::string error;
            auto asset = scenes ? result.bundle->LoadScene(name, &error)
                                : result.bundle->LoadAsset(name, std::nullopt, &error);
            // The prefix is looked for in the last part of the name, so the folders in front of it
            // do not matter.
            if (LastComponent(name).starts_with("ok-")) {
                EXPECT_NE(asset, nullptr) << error;
                continue;
            }
            EXPECT_EQ(asset, nullptr) << name;
            EXPECT_NE(error.find(name), std::string::npos) << error;
        }
        result.bundle->Unload(true);
    }
    // A folder with no bundle in it would skip the whole loop body and pass; this makes it fail.
    EXPECT_GT(files, 0);
}
