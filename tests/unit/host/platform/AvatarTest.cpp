// The avatar service against the real avatar server on loopback, with the phone's side
// played by the stand-in, a recording fake or another process.
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "AvatarServer.h"
#include "PlatformFixture.h"
#include "engine/assets/JpegEncode.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/ProcessActivity.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/Screen.h"
#include "support/ImageFile.h"

namespace {

using Corvane::AvatarManager;

// Encodes a w by h JPEG with varied, repeatable colours and full alpha; the first pixel is (0, 37,
// 74). JPEG loses detail, so tests compare the file's bytes or its size and not these values.
std::string Picture(int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 37) % 251);
    }
    return engine::EncodeJpeg(engine::Texture("", "", w, h, std::move(rgba)), 90);
}

// A file that cannot be opened yields an empty string, so comparing with a real picture then fails
// instead of throwing. Binary mode keeps the bytes unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs each test against its own avatar server process and a started application. Scripts issue
// the requests and their callbacks leave results in the Lua table `got`; the C++ side runs frames
// until an expected entry appears, then looks at files, server counters and log lines.
class AvatarTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        server = std::make_unique<AvatarServer>(root);
        // A failed assertion here skips the test body, so no test runs without a listening server.
        ASSERT_TRUE(server->running());
        Corvane::AppConst::AvatarServer = server->url();
        StartUp();
        std::filesystem::create_directories(DataDir());
        // Both names are Lua globals because each DoString is a separate chunk and would not see
        // another chunk's locals.
        Lua().DoString("avatar = Corvane.LuaHelper.GetAvatarManager() got = {}");
    }
    void TearDown() override {
        // The reader is set through a static function and would outlast the test that installed
        // it.
        engine::ScreenCapture::SetReader(nullptr);
        PlatformTest::TearDown();
        // The server goes last, so it is still there while the base class takes the platform down.
        server.reset();
    }
    // Runs frames until `done` holds; bounded by frames and by wall time (a real server
    // answers between them).
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The frame limit stops a condition that can never hold, the deadline stops slow frames;
        // whichever comes first ends the loop.
        for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < deadline; ++i) {
            if (done()) {
                return true;
            }
            Frames(1);
        }
        // The loop can end right after a frame, so the condition is tested once more to count what
        // that frame brought.
        return done();
    }
    bool LuaTrue(const std::string& expression) {
        // `and true or false` turns any Lua value into a boolean, so a sprite in got.up counts as
        // true and nil as false. Without it the result would not hold a bool and the check below
        // would fail.
        Lua().DoString("function __check() return (" + expression + ") and true or false end");
        std::vector<binding::Value> results;
        Lua().CallGlobal("__check", {}, &results);
        return results.size() == 1 && std::holds_alternative<bool>(results[0]) &&
               std::get<bool>(results[0]);
    }
    // Runs frames until the script expression holds.
    bool RunUntilLua(const std::string& expression) {
        return RunUntil([&] { return LuaTrue(expression); });
    }
    // Frames enough for any local read or answer that is coming to have come.
    void Settle() {
        // Tests that expect no callback rely on this wait: without it they would pass simply by
        // looking too early. The extra frames let finished requests deliver their results. The
        // outcome of the wait is not checked.
        RunUntil([] { return engine::WebRequest::InFlightCount() == 0; });
        Frames(3);
    }

    // Held by pointer so that TearDown can stop the process at a chosen moment.
    std::unique_ptr<AvatarServer> server;
};

// Follows one picture through upload, a download by lookup with each form of address, and a direct
// download. It then repeats requests to show when the cache or the disk answers in place of the
// server.
TEST_F(AvatarTest, UploadThenDownloadThroughBothAddressFormsAndDirectly) {
    const std::string jpeg = Picture(4, 3);
    ASSERT_TRUE(engine::fs::WriteFile(DataDir() + "me.jpg", jpeg));
    Lua().DoString(
        R"(avatar:UploadAvatar("me.jpg", "/upload?uid=p1", function(s) got.up = s end))");
    ASSERT_TRUE(RunUntilLua("got.up ~= nil"));
    Lua().DoString(R"(assert(got.up.texture.width == 4 and got.up.pivot.x == 0.5))");
    const nlohmann::json upload = server->Stats()["last_upload"];
    EXPECT_EQ(upload["name"], "fileUpload");
    EXPECT_EQ(upload["filename"], "test.jpg");
    EXPECT_EQ(upload["content_type"], "image/jpg");
    // The server stores the upload under the uid from the query, and the bytes must arrive without
    // being encoded again.
    EXPECT_EQ(ReadAll(root + "/pictures/p1.jpg"), jpeg);
    // The cache is keyed by the full path, not by the bare file name, and an upload fills it too.
    EXPECT_EQ(Avatars()->g_avatar_cache.count(DataDir() + "me.jpg"), 1u);

    Lua().DoString(R"(
        local base = Corvane.AppConst.AvatarServer
        avatar:TryDownloadAvatar("full.jpg", base .. "/lookup?uid=p1&form=full", function(s) got.full = s end, false)
        avatar:TryDownloadAvatar("rel.jpg", base .. "/lookup?uid=p1", function(s) got.rel = s end, false)
        avatar:TryDownloadAvatar("direct.jpg", base .. "/pictures/p1.jpg", function(s) got.direct = s end, true)
        assert(got.full == nil, "an uncached picture comes later")
    )");
    ASSERT_TRUE(RunUntilLua("got.full and got.rel and got.direct"));
    for (const char* name : {"full.jpg", "rel.jpg", "direct.jpg"}) {
        EXPECT_EQ(ReadAll(DataDir() + name), jpeg) << name;
    }
    const nlohmann::json before = server->Stats();
    // Only the two calls ending in false ask for a lookup; the one ending in true goes straight to
    // the picture. All three fetch the picture itself, which makes 2 and 3.
    EXPECT_EQ(before["lookup"], 2);
    EXPECT_EQ(before["picture"], 3);

    // A cached picture answers inside the call and refreshes its time; a file on disk is
    // loaded without asking the server.
    Frames(5);
    // The frames just run move the clock on from when the entries were saved, so finding this time
    // in the cache below shows that the hit updated it.
    const double now = engine::Application::Instance().time();
    // The address names a port where no avatar server is expected, so an answer has to come from
    // the cache or the disk. `hit` is a local checked in the same chunk, which proves the callback
    // ran inside the call.
    Lua().DoString(R"(
        local hit
        avatar:TryDownloadAvatar("full.jpg", "http://127.0.0.1:1/never", function(s) hit = s end, false)
        assert(hit == got.full, "the same sprite, synchronously")
        avatar:DownloadAvatarNoCache("rel.jpg", "http://127.0.0.1:1/never", function(s) got.disk = s end, false)
    )");
    // Exact equality holds because no frame runs between reading the clock and the hit.
    EXPECT_DOUBLE_EQ(Avatars()->g_avatar_cache[DataDir() + "full.jpg"].time, now);
    ASSERT_TRUE(RunUntilLua("got.disk ~= nil"));
    Lua().DoString("assert(got.disk ~= got.rel, 'read again from the file')");
    EXPECT_EQ(server->Stats()["lookup"], before["lookup"]);
    EXPECT_EQ(server->Stats()["picture"], before["picture"]);
}

// With --cert and --key the avatar server speaks HTTPS: the service trusts it through the
// web layer's CA file and refuses it without that file.
TEST_F(AvatarTest, HttpsWorksWithTheTestCaAndIsRefusedWithoutIt) {
    const std::string tls = root + "/tls";
    ASSERT_TRUE(testsupport::MakeTestCertificates(tls));
    // This second server shares the root with the fixture's plain one, so both use the same
    // pictures directory, but it has its own port and log file.
    AvatarServer https(root, {tls + "/server.pem", tls + "/server.key"});
    ASSERT_TRUE(https.running());
    // The setting applies to the test's own requests as well, since Stats goes through the same
    // WebRequest as the service.
    engine::Platform::Settings().caFile = tls + "/ca.pem";
    Corvane::AppConst::AvatarServer = https.url();
    const std::string jpeg = Picture(4, 3);
    ASSERT_TRUE(engine::fs::WriteFile(DataDir() + "me.jpg", jpeg));
    Lua().DoString(R"(
        avatar:UploadAvatar("me.jpg", "/upload?uid=tls", function(s) got.up = s end)
    )");
    ASSERT_TRUE(RunUntilLua("got.up ~= nil"));
    EXPECT_EQ(ReadAll(root + "/pictures/tls.jpg"), jpeg);
    Lua().DoString(R"(
        local base = Corvane.AppConst.AvatarServer
        assert(base:sub(1, 8) == "https://")
        avatar:TryDownloadAvatar("back.jpg", base .. "/lookup?uid=tls&form=full",
                                 function(s) got.back = s end, false)
    )");
    ASSERT_TRUE(RunUntilLua("got.back ~= nil"));
    EXPECT_EQ(ReadAll(DataDir() + "back.jpg"), jpeg);
    // Has to be read before the CA file is cleared, because this request is HTTPS too.
    EXPECT_EQ(https.Stats()["lookup"], 1);

    // The system's trust store does not know the test CA.
    engine::Platform::Settings().caFile.clear();
    // Drops the earlier lines so that the certificate error counted below belongs to the refused
    // download.
    lines.clear();
    Lua().DoString(R"(
        avatar:TryDownloadAvatar("again.jpg", Corvane.AppConst.AvatarServer .. "/pictures/tls.jpg",
                                 function(s) got.again = s end, true)
    )");
    Settle();
    EXPECT_TRUE(LuaTrue("got.again == nil"));
    EXPECT_FALSE(engine::fs::Exists(DataDir() + "again.jpg"));
    EXPECT_GE(Logged(engine::log::Level::Error, "certificate"), 1);
}

// Goes through three kinds of failure: missing or unreadable pictures, error answers and malformed
// answers. One callback serves them all, so the single check at the end covers every phase.
TEST_F(AvatarTest, FailuresAreLoggedAndNeverCallBack) {
    ASSERT_TRUE(engine::fs::WriteFile(DataDir() + "me.jpg", Picture(2, 2)));
    ASSERT_TRUE(engine::fs::WriteFile(DataDir() + "text.jpg", "not a picture"));
    Lua().DoString(R"(
        cb = function() got.called = true end
        base = Corvane.AppConst.AvatarServer
        avatar:TryDownloadAvatar("a.jpg", base .. "/lookup?uid=nobody", cb, false)
        avatar:TryDownloadAvatar("b.jpg", base .. "/pictures/nobody.jpg", cb, true)
        avatar:CheckAvatar("missing.jpg", cb)
        avatar:CheckAvatar("text.jpg", cb)
    )");
    Settle();
    EXPECT_EQ(Logged(engine::log::Level::Warning, "missing.jpg"), 1);
    EXPECT_EQ(Logged(engine::log::Level::Error, "text.jpg"), 1);  // does not decode
    // Two requests name an unknown user, but just one of them, lookup or direct picture, may log
    // this text.
    EXPECT_EQ(Logged(engine::log::Level::Error, "Not Found"), 1);
    EXPECT_FALSE(engine::fs::Exists(DataDir() + "a.jpg"));

    // The switch is a synchronous GET, so the mode is in force before the script runs. Clearing
    // the lines afterwards leaves out anything that request logged.
    server->Fault("error");
    lines.clear();
    Lua().DoString(R"(
        avatar:UploadAvatar("me.jpg", "/upload?uid=p2", cb)
        avatar:TryDownloadAvatar("c.jpg", base .. "/lookup?uid=p2", cb, false)
    )");
    Settle();
    EXPECT_EQ(Logged(engine::log::Level::Error, "\"error_code\":500"), 1);  // the upload's body
    EXPECT_EQ(lines.size(), 1u) << "a refused lookup logs nothing";

    server->Fault("malformed");
    lines.clear();
    Lua().DoString(R"(
        avatar:UploadAvatar("me.jpg", "/upload?uid=p2", cb)
        avatar:TryDownloadAvatar("d.jpg", base .. "/lookup?uid=p2", cb, false)
    )");
    Settle();
    // Both the upload's answer and the lookup's answer are parsed as JSON, so each contributes one
    // error.
    EXPECT_EQ(Logged(engine::log::Level::Error, "parse error"), 2);
    EXPECT_TRUE(LuaTrue("got.called == nil"));
}

// Covers parent steps with either kind of slash and an absolute path, through each manager call
// the script makes with a file name.
TEST_F(AvatarTest, FileNamesThatLeaveTheDataDirectoryAreRefused) {
    std::ofstream(root + "/secret.jpg") << Picture(2, 2);
    Lua().DoString(R"(
        cb = function() got.called = true end
        local base = Corvane.AppConst.AvatarServer
        avatar:UploadAvatar("../../secret.jpg", "/upload?uid=p3", cb)
        avatar:TryDownloadAvatar("../escape.jpg", base .. "/pictures/p1.jpg", cb, true)
        avatar:DownloadAvatarNoCache("/tmp/escape.jpg", base .. "/pictures/p1.jpg", cb, true)
        avatar:CheckAvatar("..\\secret.jpg", cb)
        assert(avatar:IsAvatarExsit("../../secret.jpg") == false)
        AvatarManager.OpenPhoto("../x.jpg", cb)
    )");
    Settle();
    // Six calls, six refusals: upload, two downloads, check, existence query and photo request.
    // The existence query answers false as well as logging.
    EXPECT_EQ(Logged(engine::log::Level::Error, "refused the file name"), 6);
    // Zero counters and an empty call list show that the names are refused before the server or
    // the phone is contacted.
    EXPECT_EQ(server->Stats()["upload"], 0);
    EXPECT_EQ(server->Stats()["picture"], 0);
    EXPECT_TRUE(activity->calls().empty());
    EXPECT_TRUE(LuaTrue("got.called == nil"));
}

TEST_F(AvatarTest, TheCacheEvictsTheOldestOnlyPastOneHundredEntries) {
    AvatarManager& a = *Avatars();
    // All entries share this one sprite; only the paths and times matter to eviction.
    auto sprite = AvatarManager::ChangeTex2DToSprite(
        std::make_shared<engine::Texture>("", "", 1, 1, std::vector<std::uint8_t>(4, 255)));
    // 100 entries, inserted on successive frames; "p000" is the oldest.
    char name[16];
    // Running a frame after each insertion gives the entries rising times, which makes the oldest
    // one unambiguous.
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "p%03d", i);
        a.SaveToAvatarCache(name, sprite);
        Frames(1);
    }
    a.SaveToAvatarCache("p050", sprite);  // the same path at 100: replaced, nothing evicted
    EXPECT_EQ(a.g_avatar_cache.size(), 100u);
    a.SaveToAvatarCache("p100", sprite);  // eviction runs only above 100
    ASSERT_EQ(a.g_avatar_cache.size(), 101u);
    // With p000 refreshed, p001 becomes the oldest and should be the one to go.
    a.g_avatar_cache["p000"].time = engine::Application::Instance().time();  // a hit refreshes
    a.SaveToAvatarCache("p101", sprite);  // the 102nd distinct path evicts the oldest
    // 101 entries less the evicted one plus p101 is 101 again, so the size stays at one above the
    // threshold.
    EXPECT_EQ(a.g_avatar_cache.size(), 101u);
    EXPECT_EQ(a.g_avatar_cache.count("p001"), 0u);
    EXPECT_EQ(a.g_avatar_cache.count("p000"), 1u);
    EXPECT_EQ(a.g_avatar_cache.count("p101"), 1u);

    Lua().DoString("avatar:ClearCache()");
    EXPECT_TRUE(a.g_avatar_cache.empty());
    Frames(1);
    // The test still holds the pointer, so it can ask the object whether it was destroyed after
    // the cache let go of it.
    EXPECT_FALSE(sprite->IsAlive());  // cached sprites are destroyed
}

TEST_F(AvatarTest, CameraAnswersGoToTheLastRequestAndIdentifiersArriveLater) {
    const std::string picture = DataDir() + "cam.jpg";
    ASSERT_TRUE(engine::fs::WriteFile(picture, Picture(5, 5)));
    const std::string plan = root + "/phone.json";
    // The phone answers the camera request twice: first with a picture in the data directory, then
    // with a path outside it that must be refused.
    nlohmann::json messages =
        nlohmann::json::array({nlohmann::json::array({"avatar_message", picture}),
                               nlohmann::json::array({"avatar_message", "/etc/passwd"})});
    // The plan lists, for each method, the messages the phone process sends back; TakePhoto gets
    // none. The temporary stream closes at the end of this statement, so the file is complete
    // before the process starts.
    std::ofstream(plan) << nlohmann::json{{"log", root + "/phone.log"},
                                          {"methods",
                                           {{"TakeCamera", {{"messages", messages}}},
                                            {"TakePhoto", nlohmann::json::object()},
                                            {"GetImei",
                                             {{"messages",
                                               nlohmann::json::array({nlohmann::json::array(
                                                   {"get_imei", "860000000000001"})})}}}}}}
                               .dump();
    std::string why;
    auto phone = engine::ProcessActivity::Start(
        std::string("python3 ") + CORVANE_SOURCE_DIR + "/tests/support/activity_phone.py " + plan,
        std::chrono::milliseconds(2000), why);
    ASSERT_TRUE(phone) << why;
    // Installed before the script runs, so that its calls reach this process.
    engine::NativeActivity::Install(phone);
    // The second request replaces the first one's callback, so the camera's picture lands in
    // got.second although OpenPhoto itself gets no answer. The identifier call returns an empty
    // string at once and delivers the value through its callback.
    Lua().DoString(R"(
        AvatarManager.OpenCamera("cam.jpg", function(s) got.first = s end)
        AvatarManager.OpenPhoto("cam.jpg", function(s) got.second = s end)
        got.id = Corvane.Util.GetIdfaOrImei(function(id) got.imei = id end)
        assert(got.id == "")
    )");
    ASSERT_TRUE(RunUntilLua("got.second ~= nil and got.imei ~= nil"));
    Settle();
    Lua().DoString(R"(
        assert(got.first == nil, "the second request took the answer")
        assert(got.second.texture.width == 5)
        assert(got.imei == "860000000000001", tostring(got.imei))
    )");
    EXPECT_EQ(Logged(engine::log::Level::Error, "avatar_message: refused the path \"/etc/passwd\""),
              1);
    std::ifstream log(root + "/phone.log");
    std::string first;
    std::getline(log, first);
    // The first logged call is the camera request, which carries the data directory and the file
    // name as separate arguments.
    EXPECT_EQ(nlohmann::json::parse(first)["args"], nlohmann::json::array({DataDir(), "cam.jpg"}));
}

TEST_F(AvatarTest, PicturesOfThePreviousRunAreRemovedAtCreation) {
    // One file for each side of the rule: a .jpg directly in the directory is removed, while
    // another extension or a .jpg in a subdirectory stays.
    for (const char* f : {"old.jpg", "keep.png", "sub/deep.jpg"}) {
        std::filesystem::create_directories(std::filesystem::path(DataDir() + f).parent_path());
        std::ofstream(DataDir() + f) << "x";
    }
    // SetUp has already started the application once, so it is reset and started again to make the
    // creation step meet these files.
    engine::Application::Reset();
    Corvane::AppFacade::Reset();
    StartUp();
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "old.jpg"));
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "keep.png"));
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "sub/deep.jpg"));
    // The manager is fetched again because the earlier global belongs to the application that was
    // reset.
    Lua().DoString(R"(avatar = Corvane.LuaHelper.GetAvatarManager()
                      assert(avatar:IsAvatarExsit("old.jpg") == false)
                      assert(avatar:IsAvatarExsit("keep.png") == true))");
}

// SaveTex reads the frame the canvas renderer drew last (the offscreen backend here): a red
// image on the left half of a blue screen comes out red and blue in the JPEG, not black.
TEST_F(AvatarTest, SaveTexCapturesTheFrameTheCanvasRendererDrew) {
    std::string error;
    std::unique_ptr<engine::SdlRenderBackend> sdl =
        engine::SdlRenderBackend::CreateOffscreen(error);
    ASSERT_NE(sdl, nullptr) << error;
    engine::RenderBackend::Install(std::move(sdl));
    engine::Screen::SetSize({64, 36});
    engine::CanvasRenderer::Attach({0, 0, 1, 1});
    engine::Canvas* canvas = engine::SceneObject::Create("canvas")->AddComponent<engine::Canvas>();
    auto* image =
        engine::SceneObject::Create("red", canvas->sceneObject())->AddComponent<engine::Image>();
    // A white pixel leaves the colour entirely to SetColor, so red in the capture shows that the
    // tint was drawn.
    image->SetTexture(std::make_shared<engine::Texture>(
        "white.png", "", 1, 1, std::vector<std::uint8_t>{255, 255, 255, 255}));
    image->SetColor({1, 0, 0, 1});
    engine::LayoutRect* r = image->rect();
    // With both anchors and the pivot at the same corner, the size delta is the image's actual
    // size: 32 of the screen's 64 columns over the full height of 36.
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta({32, 36});

    // 32 x 16 pixels from (16, 10): its left half on the image, its right half beside it.
    Lua().DoString("avatar:SaveTex(16, 10, 32, 16, function(t) got.tex = t end)");
    // The capture is delivered when the frame ends, so got.tex exists only after this call.
    Frames(1);
    Lua().DoString(R"(avatar:WriteTex2DToJPG(got.tex, 95, "frame.jpg"))");
    // Renderer, backend and screen size are global state. They are put back before the assertions
    // below, so a failure there cannot leave them changed for later tests.
    engine::CanvasRenderer::Detach();
    engine::RenderBackend::Install(nullptr);
    engine::Screen::SetSize({1280, 720});

    auto decoded = testsupport::DecodeImageFile(DataDir() + "frame.jpg", error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->width(), 32);
    ASSERT_EQ(decoded->height(), 16);
    auto rgb = [&](int x, int y) {
        // Four bytes per pixel in rows of 32, the width asserted above: rgb(25, 2) starts at (2 *
        // 32 + 25) * 4 = 356.
        const std::uint8_t* p = decoded->pixels().data() + (y * 32 + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    for (int y : {2, 8, 13}) {
        SCOPED_TRACE(y);
        // The captured area starts at x = 16 and the image ends at 32, so the colours meet at
        // column 16. Columns 6 and 25 lie well clear of that edge, and the limits leave room for
        // JPEG loss.
        const std::array<int, 3> left = rgb(6, y), right = rgb(25, y);
        EXPECT_GT(left[0], 230);
        EXPECT_LT(left[2], 25);
        EXPECT_LT(right[0], 25);
        EXPECT_GT(right[2], 230);
    }
}

TEST_F(AvatarTest, CapturesAreOpaqueAtTheEndOfTheFrameAndWriteAsJpeg) {
    engine::ScreenCapture::SetReader(
        [](int x, int y, int w, int h, std::vector<std::uint8_t>& rgba) {
            for (int i = 0; i < w * h; ++i) {
                rgba[i * 4 + 0] = static_cast<std::uint8_t>(x);
                rgba[i * 4 + 1] = static_cast<std::uint8_t>(y);
                rgba[i * 4 + 2] = 200;
                rgba[i * 4 + 3] = 7;  // the screen's alpha is not kept
            }
            return true;
        });
    Lua().DoString(R"(
        avatar:SaveTex(10, 20, 8, 6, function(t) got.tex = t end)
        assert(got.tex == nil, "at the end of the frame")
    )");
    Frames(1);
    // The last call asks for a width of 0, which must be refused with an error and no callback.
    Lua().DoString(R"(
        assert(got.tex.width == 8 and got.tex.height == 6)
        got.sprite = avatar:ChangeTex2DToSprite(got.tex)
        assert(got.sprite.texture == got.tex and got.sprite.pivot.y == 0.5)
        avatar:WriteTex2DToJPG(got.tex, 80, "shot.jpg")
        avatar:SaveTex(0, 0, 0, 6, function(t) got.bad = t end)
    )");
    std::string error;
    auto decoded = testsupport::DecodeImageFile(DataDir() + "shot.jpg", error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width(), 8);
    // Red carries x = 10 and blue the fixed 200; the tolerance of 3 absorbs JPEG rounding.
    EXPECT_NEAR(decoded->pixels()[0], 10, 3);
    EXPECT_NEAR(decoded->pixels()[2], 200, 3);
    EXPECT_EQ(decoded->pixels()[3], 255);
    // A callback for the zero-width capture would come at the end of a frame, so one has to pass
    // before its absence means anything.
    Frames(1);
    EXPECT_TRUE(LuaTrue("got.bad == nil"));
    // Exactly one line: the refused capture logs, the valid one before it does not.
    EXPECT_EQ(Logged(engine::log::Level::Error, "SaveTex"), 1);
}

}  // namespace
