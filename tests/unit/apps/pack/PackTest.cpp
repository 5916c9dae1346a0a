// corvane-pack, run as a command on small source trees.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "engine/anim/AnimationController.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/SceneLoading.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/HeadlessAudioBackend.h"
#include "engine/ui/text/TextLabel.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;

// What one run of the command left behind: its exit code, or -1 when it did not exit normally, and
// its stdout and stderr in one string.
struct PackRun {
    int status;
    std::string output;
};

// The arguments go through a shell, which splits them at spaces. Redirecting stderr lets tests
// search error messages in the same output.
PackRun Pack(const std::string& args) {
    std::string command = std::string(CORVANE_PACK_EXE) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, since a child writing to a full pipe would block and never
    // exit.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        output.append(buf, n);
    }
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code, so an exit with 1 has to be unpacked before
    // a test can compare it with 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Empties the folder on each call, so files from an earlier run cannot satisfy a check. Each test
// needs a name of its own, or one would delete the other's files.
fs::path Scratch(const std::string& name) {
    fs::path dir = fs::path(CORVANE_TEST_TMP) / "pack" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch rather than an exception.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, because ofstream does not. The temporary stream closes with
// the statement, so the text is on disk before the packer starts.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string Md5(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), d, &size, EVP_md5(), nullptr);
    std::string out;
    // Two hex digits and the terminating null that snprintf adds. The 16 bytes of an MD5 digest
    // become 32 lowercase characters.
    char hex[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", d[i]);
        out += hex;
    }
    return out;
}

// Splits each line at '|': "a|b|3" gives three fields. The newline at the end of the file adds no
// empty entry, so the number of lines equals the number of listed files.
std::vector<std::vector<std::string>> FileList(const fs::path& out) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(Read(out / "files.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        while (std::getline(f, field, '|')) {
            fields.push_back(field);
        }
        lines.push_back(fields);
    }
    return lines;
}

// Maps each file's relative path, with forward slashes, to its bytes, so comparing two maps
// compares names and contents together. Folders are left out, and an empty one goes unnoticed.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            files[e.path().lexically_relative(root).generic_string()] = Read(e.path());
        }
    }
    return files;
}

// The build's manifest is an asset inside a bundle of its own, stored without an extension. Null
// comes back both when that bundle does not open and when the asset is not in it.
std::shared_ptr<engine::BundleManifest> Manifest(const fs::path& out) {
    auto bundle = engine::AssetBundle::Open((out / "StreamingAssets").string()).bundle;
    return bundle ? bundle->LoadAsset<engine::BundleManifest>("AssetBundleManifest") : nullptr;
}

// A small content tree of its own (the demo's first tree), so the figures below do not
// move when the demo game grows.
const std::string kDemo = std::string(CORVANE_SOURCE_DIR) + "/tests/unit/apps/pack/fixture";

TEST(Pack, BuildsTheFixtureTree) {
    fs::path out = Scratch("demo") / "out";
    PackRun run = Pack("--source " + kDemo + " --out " + out.string() + " --content-version 42");
    ASSERT_EQ(run.status, 0) << run.output;
    // Nine steps are the eight files listed below plus files.txt, which is written last because it
    // needs the sizes and digests of the others.
    EXPECT_NE(run.output.find("[1/9] lua/lua.kelbund\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[9/9] files.txt\n"), std::string::npos) << run.output;

    // files.txt: name|md5|size for every file written, the first also carrying the version.
    auto list = FileList(out);
    std::vector<std::string> names;
    for (size_t i = 0; i < list.size(); ++i) {
        // ASSERT rather than EXPECT, because the lines after it index into the fields and would
        // run past the end of a short line.
        ASSERT_EQ(list[i].size(), i == 0 ? 4u : 3u);
        names.push_back(list[i][0]);
        std::string bytes = Read(out / list[i][0]);
        EXPECT_EQ(list[i][1], Md5(bytes)) << list[i][0];
        EXPECT_EQ(list[i][2], std::to_string(bytes.size())) << list[i][0];
    }
    EXPECT_EQ(list[0][3], "42");
    // The order is part of the check: names sort by byte value, so capitals come first and
    // "lua/Proto" precedes "lua/lua".
    EXPECT_EQ(names, (std::vector<std::string>{"StreamingAssets", "lua/Proto/demo.proto",
                                               "lua/lua.kelbund", "lua/lua_common.kelbund",
                                               "prefabs/common.kelbund",
                                               "prefabs/textureprefab/icons.kelbund",
                                               "prefabs/ui.kelbund", "scenes/lobby.kelbund"}));
    // FileList reads the same lines with or without a final newline, so the newline needs a check
    // of its own.
    EXPECT_EQ(Read(out / "files.txt").back(), '\n');
    EXPECT_FALSE(fs::exists(out / "confuse.txt"));

    auto manifest = Manifest(out);
    ASSERT_NE(manifest, nullptr);
    // Of the eight listed files, the manifest's own bundle and the plain .proto file are not
    // counted, which leaves six.
    EXPECT_EQ(manifest->GetAllAssetBundles().size(), 6u);
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/ui.kelbund"),
              std::vector<std::string>{"prefabs/common.kelbund"});
    EXPECT_TRUE(manifest->GetAllDependencies("lua/lua.kelbund").empty());

    // Script sources are text assets named after the source with ".bytes" appended.
    auto scripts = engine::AssetBundle::Open((out / "lua/lua_common.kelbund").string()).bundle;
    ASSERT_NE(scripts, nullptr);
    auto source = scripts->LoadAsset<engine::TextAsset>("Functions.lua.bytes");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), Read(kDemo + "/lua/Common/Functions.lua"));

    auto scene = engine::AssetBundle::Open((out / "scenes/lobby.kelbund").string()).bundle;
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->isStreamedSceneBundle());
    // The scene loads by its name as written in the source, capital included, although the
    // bundle's file name is in lower case.
    EXPECT_NE(scene->LoadScene("Lobby"), nullptr);
}

TEST(Pack, OutputIsByteForByteDeterministic) {
    fs::path dir = Scratch("twice");
    // The second pass, with --confuse, builds over the folders of the first, so leftovers of the
    // plain build must not survive in one output only.
    for (const char* flag : {"", " --confuse"}) {
        SCOPED_TRACE(flag);
        const std::string common = " --source " + kDemo + " --content-version 3" + flag;
        ASSERT_EQ(Pack("--out " + (dir / "a").string() + common).status, 0);
        // Cross the archive clock's two-second step, so a stray timestamp would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        ASSERT_EQ(Pack("--out " + (dir / "b").string() + common).status, 0);
        auto a = Tree(dir / "a");
        EXPECT_EQ(a, Tree(dir / "b"));
        // Two empty trees would compare equal too. Nine is the number of files a plain build of
        // the fixture writes.
        EXPECT_GE(a.size(), 9u);
    }
}

// The host's reading of the name map: each path component of a ".kelbund" name that
// has an entry is replaced; the last one is looked up with its extension.
std::string Mapped(const std::string& name, const std::map<std::string, std::string>& map) {
    // Files that are not bundles, such as StreamingAssets or a .proto, keep their names.
    if (!name.ends_with(".kelbund")) {
        return name;
    }
    std::string out;
    std::istringstream in(name);
    std::string part;
    while (std::getline(in, part, '/')) {
        auto it = map.find(part);
        out += (out.empty() ? "" : "/") + (it == map.end() ? part : it->second);
    }
    // The key "ui.kelbund" includes the extension but its value does not, so it is added back:
    // with prefabs to p1 and ui.kelbund to u7, "prefabs/ui.kelbund" becomes "p1/u7.kelbund". A
    // last part without an entry would end in the extension twice, and the test would find no such
    // file.
    return out + ".kelbund";
}

TEST(Pack, ConfuseStoresPackageCopiesUnderMappedNames) {
    fs::path out = Scratch("confuse") / "out";
    PackRun run =
        Pack("--source " + kDemo + " --out " + out.string() + " --content-version 1 --confuse");
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> map;
    std::istringstream in(Read(out / "confuse.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto bar = line.find('|');
        ASSERT_NE(bar, std::string::npos) << line;
        map[line.substr(0, bar)] = line.substr(bar + 1);
    }
    // Folder names and file names share one map, and files are keyed with their extension.
    EXPECT_TRUE(map.count("prefabs") && map.count("ui.kelbund") && map.count("lua"));
    std::set<std::string> values;
    for (const auto& [k, v] : map) {
        // insert reports false for a value already present. Two names mapped to one value could
        // land on the same stored file.
        EXPECT_TRUE(values.insert(v).second) << v;
    }
    // files.txt keeps the original names under --confuse. Each is translated to find the stored
    // file, whose bytes must still match the listed digest.
    for (const auto& entry : FileList(out)) {
        const std::string& name = entry[0];
        fs::path stored = out / Mapped(name, map);
        ASSERT_TRUE(fs::exists(stored)) << name;
        EXPECT_EQ(Md5(Read(stored)), entry[1]) << name;
        if (name.ends_with(".kelbund")) {
            EXPECT_NE(Mapped(name, map), name);
            // The bundle must be moved, not duplicated: nothing may remain under its original
            // name.
            EXPECT_FALSE(fs::exists(out / name)) << name;
        }
    }
    EXPECT_TRUE(fs::exists(out / "StreamingAssets"));
    EXPECT_TRUE(fs::exists(out / "lua/Proto/demo.proto"));
}

TEST(Pack, DependenciesAreCompleteAndCyclesAllowed) {
    fs::path dir = Scratch("deps");
    // Builds a template with a single component whose one field refers to an asset of another
    // bundle. The type "T" is a placeholder the packer accepts.
    auto ref = [](const std::string& bundle, const std::string& name) {
        return R"({"name": "o", "components": [{"type": "T", "fields": {"r": {"$asset": {"bundle": ")" +
               bundle + R"(", "name": ")" + name + R"("}}}}]})";
    };
    // Two graphs in one tree: a chain from a through b to c, and a pair, x and y, that refer to
    // each other. The reference to "Y" leaves out the extension, the others spell it out, and both
    // forms must resolve.
    Write(dir / "src/prefabs/a/A.prefab", ref("prefabs/b.kelbund", "B.prefab"));
    Write(dir / "src/prefabs/b/B.prefab", ref("prefabs/c.kelbund", "note.txt"));
    Write(dir / "src/prefabs/c/note.txt", "plain");
    Write(dir / "src/prefabs/x/X.prefab", ref("prefabs/y.kelbund", "Y"));
    Write(dir / "src/prefabs/y/Y.prefab", ref("prefabs/x.kelbund", "X.prefab"));
    // A file directly in prefabs/ has no subfolder to name its bundle after, and goes into
    // prefabs/_prefabs.kelbund.
    Write(dir / "src/prefabs/Top.prefab", R"({"name": "Top"})");
    PackRun run = Pack("--source " + (dir / "src").string() + " --out " + (dir / "out").string() +
                       " --content-version 0");
    ASSERT_EQ(run.status, 0) << run.output;
    auto manifest = Manifest(dir / "out");
    ASSERT_NE(manifest, nullptr);
    using V = std::vector<std::string>;
    EXPECT_EQ(manifest->GetAllAssetBundles(),
              (V{"prefabs/_prefabs.kelbund", "prefabs/a.kelbund", "prefabs/b.kelbund",
                 "prefabs/c.kelbund", "prefabs/x.kelbund", "prefabs/y.kelbund"}));
    // A refers only to b, yet c is listed as well: dependencies are followed to the end, so a
    // loader needs no search of its own.
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/a.kelbund"),
              (V{"prefabs/b.kelbund", "prefabs/c.kelbund"}));
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/b.kelbund"), (V{"prefabs/c.kelbund"}));
    // Following the cycle leads back to x, which must not appear among its own dependencies.
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/x.kelbund"), (V{"prefabs/y.kelbund"}));
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/y.kelbund"), (V{"prefabs/x.kelbund"}));
}

TEST(Pack, ScriptBundleKeysFollowTheDirectories) {
    fs::path dir = Scratch("lua");
    Write(dir / "src/lua/Main.lua", "print(1)");
    // The folders below lua/ join with underscores in lower case to name the bundle:
    // lua/Logic/Battle gives lua_logic_battle.
    Write(dir / "src/lua/Logic/Battle/Skill.lua", "return 2");
    Write(dir / "src/lua/Proto/sub/login.proto", "syntax = \"proto3\";");
    PackRun run = Pack("--source " + (dir / "src").string() + " --out " + (dir / "out").string() +
                       " --content-version 5");
    ASSERT_EQ(run.status, 0) << run.output;
    auto bundle =
        engine::AssetBundle::Open((dir / "out/lua/lua_logic_battle.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);
    // Inside the bundle the asset keeps its whole source path and its capitals, unlike the
    // bundle's file name.
    EXPECT_EQ(bundle->GetAllAssetNames(),
              std::vector<std::string>{"lua/Logic/Battle/Skill.lua.bytes"});
    EXPECT_TRUE(fs::exists(dir / "out/lua/lua.kelbund"));
    // Files under lua/Proto are copied as they are, subfolders included, and not packed into a
    // bundle.
    EXPECT_EQ(Read(dir / "out/lua/Proto/sub/login.proto"), "syntax = \"proto3\";");
}

TEST(Pack, RebuildReplacesAnEarlierOutput) {
    fs::path dir = Scratch("rebuild");
    Write(dir / "src/prefabs/a/A.prefab", R"({"name": "A"})");
    Write(dir / "src/prefabs/b/B.prefab", R"({"name": "B"})");
    const std::string args =
        "--source " + (dir / "src").string() + " --out " + (dir / "out").string();
    ASSERT_EQ(Pack(args + " --content-version 1").status, 0);
    // With its only source gone, b's bundle must vanish from the second build, although the first
    // left one in the same output folder.
    fs::remove_all(dir / "src/prefabs/b");
    ASSERT_EQ(Pack(args + " --content-version 2").status, 0);
    EXPECT_FALSE(fs::exists(dir / "out/prefabs/b.kelbund"));
    // The two entries are StreamingAssets and prefabs/a.kelbund. The list does not name itself.
    EXPECT_EQ(FileList(dir / "out").size(), 2u);
    EXPECT_EQ(FileList(dir / "out")[0][3], "2");
}

TEST(Pack, BadInputExitsNonZeroWithAClearMessage) {
    // One source tree that must be refused, and a fragment of the message that has to explain why.
    struct Case {
        const char* label;
        std::map<std::string, std::string> files;  // below the source root
        const char* expected;
        // Not passed to the command: the value "no-version" only makes the loop leave out
        // --content-version.
        std::string extraArgs = "";
    };
    // A valid template, so that the case using it can fail only over its folder names.
    const std::string okRef = R"({"name": "a"})";
    // Each tree holds one mistake, so the message can be tied to its cause. In bad-border the left
    // and right borders take 9 + 8 = 17 pixels of an image 16 wide. In lua-keys the folders a_b
    // and a/b both become lua_a_b. A '|' in a name would break the fields of files.txt. The cases
    // that differ only in capitals need a file system that tells them apart.
    const Case cases[] = {
        {"root-file", {{"readme.txt", "x"}}, "readme.txt: files at the top"},
        {"bad-json", {{"prefabs/ui/A.prefab", "{"}}, "prefabs/ui/A.prefab"},
        {"bad-template", {{"prefabs/ui/A.prefab", R"({"name": 1})"}}, "no \"name\""},
        {"bad-png", {{"prefabs/ui/a.png", "nope"}}, "prefabs/ui/a.png"},
        {"bad-font", {{"prefabs/ui/fonts/title.ttf", "nope"}}, "title.ttf': not a readable font"},
        {"bad-border",
         {{"prefabs/ui/c.png", Read(kDemo + "/prefabs/common/coin.png")},
          {"prefabs/ui/c.sprite", R"({"texture": "c.png", "border": [9, 0, 8, 0]})"}},
         "c.sprite': the sprite's \"border\" is wider or taller than its rect"},
        {"bad-audio",
         {{"prefabs/ui/sfx/hit.ogg", "OggS nope"}},
         "hit.ogg': not a WAV, Ogg Vorbis or MP3 file"},
        {"bad-clip",
         {{"prefabs/ui/fx/pop.anim", R"({"curves": 1})"}},
         "pop.anim': \"curves\" is not an array"},
        {"bad-controller",
         {{"prefabs/ui/fx/pop.controller", R"({"clips": ["gone.anim"]})"}},
         "the clip 'gone.anim' is not an animation clip of this bundle"},
        {"unknown-bundle",
         {{"prefabs/ui/A.prefab",
           R"({"name": "a", "components": [{"type": "T", "fields": {"r": {"$asset": {"bundle": "prefabs/nope.kelbund", "name": "x"}}}}]})"}},
         "'prefabs/nope.kelbund', which this build does not make"},
        {"missing-asset",
         {{"prefabs/ui/A.prefab",
           R"({"name": "a", "components": [{"type": "T", "fields": {"r": {"$asset": {"name": "Gone.prefab"}}}}]})"}},
         "'Gone.prefab', which prefabs/ui.kelbund does not hold"},
        {"scenes-only", {{"scenes/notes.txt", "x"}}, "only .scene files"},
        {"scene-elsewhere", {{"prefabs/ui/a.scene", "{}"}}, "scenes belong below scenes/"},
        {"case-dirs",
         {{"prefabs/UI/a.prefab", okRef}, {"prefabs/ui/b.prefab", okRef}},
         "would both pack into prefabs/ui.kelbund"},
        {"lua-keys", {{"lua/a_b/x.lua", ""}, {"lua/a/b/y.lua", ""}}, "lua/lua_a_b.kelbund"},
        {"case-names", {{"prefabs/ui/a.txt", "1"}, {"prefabs/ui/A.TXT", "2"}}, "apart from case"},
        {"bar-name", {{"prefabs/ui/a|b.txt", "1"}}, "'|'"},
        {"missing-version", {{"prefabs/ui/a.txt", "1"}}, "--content-version", "no-version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path dir = Scratch(std::string("bad-") + c.label);
        for (const auto& [name, text] : c.files) {
            Write(dir / "src" / name, text);
        }
        std::string args =
            "--source " + (dir / "src").string() + " --out " + (dir / "out").string();
        if (c.extraArgs != "no-version") {
            args += " --content-version 1";
        }
        PackRun run = Pack(args);
        EXPECT_NE(run.status, 0);
        // The whole output is attached on failure, since a changed message is otherwise hard to
        // tell from a wrong refusal.
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
}

// Sounds in each format, clips and a controller pack into the bundle of their folder and
// load back; a template's references to them are checked like any other.
TEST(Pack, PacksAudioClipsAndAnimationAssets) {
    fs::path dir = Scratch("media");
    const fs::path src = dir / "src/prefabs/fx";
    fs::create_directories(src);
    const struct {
        const char* name;
        int format;
    } sounds[] = {{"hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                  {"jingle.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                  {"theme.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
    std::vector<float> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i) {
        // At half of full scale, the tone leaves the lossy encoders headroom before clipping.
        tone[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.2));
    }
    for (const auto& sound : sounds) {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 8000;
        info.format = sound.format;
        SNDFILE* file = sf_open((src / sound.name).string().c_str(), SFM_WRITE, &info);
        // sf_open returns null when the library was built without a codec or the path cannot be
        // written. sf_strerror(nullptr) gives the reason for the last failed open.
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(file);
    }
    Write(src / "pop.anim",
          R"({"curves": [{"property": "scale.x", "keys": [[0, 1], [0.25, 1.2], [0.5, 1]]}],
              "events": [{"time": 0.5, "method": "Popped"}]})");
    // The clip is named without a folder or bundle, and is looked up in the bundle the controller
    // itself is packed into.
    Write(src / "pop.controller", R"({"clips": ["pop.anim"]})");
    // These references name no bundle either, so both assets must be in the template's own bundle.
    Write(src / "Burst.prefab", R"({"name": "Burst", "components": [
        {"type": "AudioSource", "fields": {"clip": {"$asset": {"name": "jingle.ogg"}}}},
        {"type": "AnimationPlayer", "fields": {"controller": {"$asset": {"name": "pop.controller"}}}}]})");
    PackRun run = Pack("--source " + (dir / "src").string() + " --out " + (dir / "out").string() +
                       " --content-version 1");
    ASSERT_EQ(run.status, 0) << run.output;

    auto bundle = engine::AssetBundle::Open((dir / "out/prefabs/fx.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound.name);
        auto clip = bundle->LoadAsset<engine::AudioClip>(sound.name);
        ASSERT_NE(clip, nullptr);
        // 8000 samples at 8000 Hz last one second. The margin of 0.06 s, 480 samples, leaves room
        // for padding by the lossy formats.
        EXPECT_NEAR(clip->length(), 1.0, 0.06);
    }
    auto controller = bundle->LoadAsset<engine::AnimationController>("pop.controller");
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->clips().size(), 1u);
    // The controller must return the clip itself, loaded with its event, and not just its name.
    EXPECT_EQ(controller->clips()[0]->events().size(), 1u);
    EXPECT_NE(bundle->LoadAsset<engine::ObjectTemplate>("Burst.prefab"), nullptr);
}

// A packed interface comes back whole: a scene whose label, sliced image and speaker use
// a font, a bordered sprite and a sound of a prefab bundle builds them, and each asset
// does its job in the engine.
class PackedSceneTest : public engine::testing::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Installed after the base set-up and before a test builds a scene, so sources play
        // against a backend that needs no sound device.
        engine::Audio::SetBackend(std::make_unique<engine::HeadlessAudioBackend>());
    }
    void TearDown() override {
        // The base tears down first, while the backend is still in place for any source that
        // remains.
        UiTest::TearDown();
        engine::Audio::SetBackend(nullptr);
    }
};

TEST_F(PackedSceneTest, AFontABorderedSpriteAndASoundLoadBackThroughTheScene) {
    using namespace engine;
    fs::path dir = Scratch("ui-assets");
    const fs::path hud = dir / "src/prefabs/hud";
    fs::create_directories(hud);
    // A monospaced face, so its measures cannot be mistaken for the default font's.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", hud / "mono.ttf");
    fs::copy_file(kDemo + "/prefabs/common/coin.png", hud / "frame.png");  // 16 x 16
    // Four different border widths, so that two swapped sides cannot pass unnoticed.
    Write(hud / "frame.sprite",
          R"({"texture": "frame.png", "rect": [0, 0, 16, 16], "border": [4, 3, 5, 2]})");
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 8000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((hud / "ping.wav").string().c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // 4000 samples at 8000 Hz make the half second that the frame count at the end relies on.
    std::vector<short> samples(4000, 1000);  // half a second
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // The scene is packed into a bundle of its own, so its references have to name the bundle that
    // holds the asset.
    auto ref = [](const std::string& name) {
        return R"({"$asset": {"bundle": "prefabs/hud.kelbund", "name": ")" + name + R"("}})";
    };
    // The label holds one narrow and one wide letter, for the comparison of their widths below.
    // The three children carry the names the test later looks up with Find.
    Write(dir / "src/scenes/Hud.scene", R"({"roots": [{"name": "Hud", "components": [
        {"type": "Canvas"}, {"type": "CanvasHitTester"}], "children": [
      {"name": "Title", "components": [{"type": "TextLabel", "fields": {
        "text": "iW", "fontSize": 14, "horizontalOverflow": "Overflow", "font": )" +
                                            ref("mono.ttf") + R"(}}]},
      {"name": "Frame", "components": [{"type": "Image", "fields": {
        "type": "Sliced", "sprite": )" + ref("frame.sprite") +
                                            R"(}}]},
      {"name": "Speaker", "components": [{"type": "AudioSource", "fields": {
        "playOnAwake": true, "clip": )" + ref("ping.wav") +
                                            R"(}}]}]}]})");
    PackRun run = Pack("--source " + (dir / "src").string() + " --out " + (dir / "out").string() +
                       " --content-version 1");
    ASSERT_EQ(run.status, 0) << run.output;
    auto manifest = Manifest(dir / "out");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->GetAllDependencies("scenes/hud.kelbund"),
              std::vector<std::string>{"prefabs/hud.kelbund"});

    // The bundle with the assets is opened as well as the scene's, before the scene loads, because
    // the scene's references lead into it.
    auto prefabs = AssetBundle::Open((dir / "out/prefabs/hud.kelbund").string()).bundle;
    auto scenes = AssetBundle::Open((dir / "out/scenes/hud.kelbund").string()).bundle;
    ASSERT_NE(prefabs, nullptr);
    ASSERT_NE(scenes, nullptr);
    // The scene is asked for by name alone, without saying which of the open bundles holds it.
    ASSERT_TRUE(SceneLoading::LoadScene("Hud"));

    SceneObject* title = SceneObject::Find("Title");
    ASSERT_NE(title, nullptr);
    auto* label = title->GetComponent<TextLabel>();
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->font(), nullptr);
    EXPECT_EQ(label->font()->familyName(), "DejaVu Sans Mono");
    const int advance = label->Glyph(U'i', 14).advance;
    EXPECT_EQ(label->Glyph(U'W', 14).advance, advance) << "a monospaced face measures 'i' as 'W'";
    // Two missing glyphs would also have equal advances, so zero has to be ruled out.
    EXPECT_NE(advance, 0);
    // Two letters of equal advance: the label's width comes from the packed font, with nothing
    // added between them.
    EXPECT_FLOAT_EQ(label->preferredWidth(), 2.0f * static_cast<float>(advance));

    SceneObject* frame = SceneObject::Find("Frame");
    ASSERT_NE(frame, nullptr);
    auto* image = frame->GetComponent<Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, Image::Type::Sliced);
    ASSERT_NE(image->sprite(), nullptr);
    const SpriteBorder& border = image->sprite()->border();
    // Compared as a vector in the order of the sprite file, left, bottom, right, top, so a failure
    // prints all four values.
    EXPECT_EQ((std::vector<float>{border.left, border.bottom, border.right, border.top}),
              (std::vector<float>{4, 3, 5, 2}));
    EXPECT_EQ(image->sprite()->texture()->width(), 16);

    SceneObject* speaker = SceneObject::Find("Speaker");
    ASSERT_NE(speaker, nullptr);
    auto* source = speaker->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->clip(), nullptr);
    // PCM in a WAV file keeps the exact number of samples, so the margin covers rounding only.
    EXPECT_NEAR(source->clip()->length(), 0.5, 1e-6);
    // Checked before the first Frame call, so the loop below counts the whole length of the sound.
    EXPECT_TRUE(source->isPlaying()) << "a source playing on awake starts as the scene builds";
    int frames = 0;
    // The cap of 120 frames ends the loop when a source never stops, and the count below then
    // fails instead of the test hanging.
    while (source->isPlaying() && frames < 120) {
        Frame();
        ++frames;
    }
    // 30 frames for 0.5 s means that each Frame call advances the game by 1/60 s.
    EXPECT_EQ(frames, 30) << "half a second of game time";

    // The scene's bundle goes first, since it depends on the other.
    scenes->Unload(true);
    prefabs->Unload(true);
}

TEST(Pack, RefusesUnsafeFoldersAndLinks) {
    fs::path dir = Scratch("folders");
    Write(dir / "src/prefabs/ui/a.txt", "1");
    // A folder with contents that no build made. The packer must not clear it as it would an
    // earlier output.
    Write(dir / "busy/keep.txt", "mine");
    const std::string src = (dir / "src").string();
    struct Case {
        std::string args;
        const char* expected;
    };
    // The output may lie neither inside the source nor around it: inside, a later build would read
    // its own results, and around it, replacing the output would delete the source.
    const Case cases[] = {
        {"--source " + (dir / "absent").string() + " --out " + (dir / "o").string(),
         "does not exist"},
        {"--source " + src + " --out " + src + "/out", "outside the source folder"},
        {"--source " + src + " --out " + dir.string(), "outside the source folder"},
        {"--source " + src + " --out " + (dir / "busy").string(), "refusing to replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        PackRun run = Pack(c.args + " --content-version 1");
        // Exactly 1, the packer's own refusal, so a crash, which gives -1, does not pass.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    // A refusal has to come before anything is deleted, so the file must still be there with its
    // text.
    EXPECT_EQ(Read(dir / "busy/keep.txt"), "mine");

    // Added only now, so that the cases above fail over their folders and not over the link.
    fs::create_symlink("/etc/hostname", dir / "src/prefabs/ui/link.txt");
    PackRun run =
        Pack("--source " + src + " --out " + (dir / "o").string() + " --content-version 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("symbolic links are not packed"), std::string::npos) << run.output;
}

TEST(Pack, HelpDescribesTheFlags) {
    PackRun run = Pack("--help");
    // Help succeeds although the flags a build requires are absent.
    EXPECT_EQ(run.status, 0);
    // Looks for the flag names alone, so the wording around them can change freely.
    for (const char* flag : {"--source", "--out", "--content-version", "--confuse"}) {
        EXPECT_NE(run.output.find(flag), std::string::npos) << flag;
    }
}

}  // namespace
