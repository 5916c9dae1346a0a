// The schema loader: listing, import discovery, dependency ordering with its pass
// limit, import removal, and the scripts' load loop on top of it.
#include "host/assets/Proto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "binding/modules/pb/Pb.h"
#include "engine/log/Log.h"

namespace {

namespace fs = std::filesystem;
using Corvane::Proto;

// Creates missing parent folders, so tests can write nested schemas directly. The stream closes at
// the end of the statement, before the loader opens the file.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct LogLine {
    engine::log::Level level;
    std::string text;
};

// Points the schema loader at an empty folder made for the running test and collects log lines
// with their level. Tests write schemas below Schemas() and call the static functions of Proto.
class ProtoLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = fs::path(CORVANE_TEST_TMP) / "proto" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(data_);
        fs::create_directories(data_);
        // The source is state shared by the whole process, so TearDown clears it. The lambda owns
        // a copy of the path and returns it with a closing slash, to which the loader adds its own
        // subfolder.
        Proto::SetDataPathSource([dir = data_.string()] { return dir + "/"; });
        engine::log::SetSink(
            [](engine::log::Level level, std::string_view text, void* user) {
                static_cast<std::vector<LogLine>*>(user)->push_back({level, std::string(text)});
            },
            &log_);
    }
    void TearDown() override {
        engine::log::SetSink(nullptr, nullptr);
        Proto::SetDataPathSource(nullptr);
    }

    fs::path Schemas() const { return data_ / "lua" / "Proto"; }

    // Matches level and whole text exactly, so a message with anything added to it does not count.
    bool Logged(engine::log::Level level, const std::string& text) const {
        for (const LogLine& line : log_) {
            if (line.level == level && line.text == text) {
                return true;
            }
        }
        return false;
    }

    fs::path data_;
    std::vector<LogLine> log_;
};

TEST_F(ProtoLoader, PbPathIsBelowTheDataDirectory) {
    EXPECT_EQ(Proto::PbPath(), data_.string() + "/lua/Proto");
}

TEST_F(ProtoLoader, OrdersFilesAfterTheirImportsAcrossSubFolders) {
    Write(Schemas() / "a.proto", "import \"b.proto\";\nmessage A { optional B b = 1; }\n");
    Write(Schemas() / "b.proto", "message B { optional int32 x = 1; }\n");
    // The second import has extra spaces before the name and before the semicolon, and must be
    // recognised all the same.
    Write(Schemas() / "sub" / "c.proto",
          "import \"a.proto\";\nimport  \"b.proto\" ;\nmessage C { optional A a = 1; }\n");
    Write(Schemas() / "sub" / "deeper" / "d.proto",
          "import \"c.proto\";\nmessage D { optional C c = 1; }\n");
    Write(Schemas() / "notes.txt", "not a schema");

    EXPECT_EQ(
        Proto::GetAllFiles(Schemas().string()),
        (std::vector<std::string>{"a.proto", "b.proto", "sub/c.proto", "sub/deeper/d.proto"}));
    EXPECT_EQ(Proto::GetFileDependency((Schemas() / "sub" / "c.proto").string()),
              (std::vector<std::string>{"a.proto", "b.proto"}));

    // "b.proto" imports nothing and comes first, which frees "a.proto", then c, then d. Imports
    // give bare file names, while the result keeps the path below the schema folder, so "c.proto"
    // is met by "sub/c.proto".
    EXPECT_EQ(Proto::GetAllPbFiles(), (std::vector<std::string>{"b.proto", "a.proto", "sub/c.proto",
                                                                "sub/deeper/d.proto"}));
    EXPECT_TRUE(Logged(engine::log::Level::Warning, "PbPath on android is:" + Proto::PbPath()));
    EXPECT_TRUE(Logged(engine::log::Level::Warning, "Proto file count in PbPath is:4"));
}

TEST_F(ProtoLoader, AnImportCycleEndsAtThePassLimitWithWhatWasAccepted) {
    // x and y wait for each other and w waits for a name with a folder in it, so none of the three
    // is accepted. The loader logs an error and still returns z, the one file without imports.
    Write(Schemas() / "x.proto", "import \"y.proto\";");
    Write(Schemas() / "y.proto", "import \"x.proto\";");
    Write(Schemas() / "z.proto", "message Z {}");
    // A path never matches: files are accepted under their base name only.
    Write(Schemas() / "w.proto", "import \"sub/z.proto\";");

    EXPECT_EQ(Proto::GetAllPbFiles(), std::vector<std::string>{"z.proto"});
    EXPECT_TRUE(Logged(engine::log::Level::Error, Proto::kCycleError));
    EXPECT_EQ(std::string(Proto::kCycleError),
              "特喵的循环1000000次都没有导出协议之间的依赖关系，进入了死循环，请检查协议的依赖关系"
              "是否编写正确!");
}

TEST_F(ProtoLoader, MissingFolderAndRepeatedBaseNames) {
    // A missing folder gives no value here, which differs from an empty list. GetAllPbFiles turns
    // it into an empty result plus an error line.
    EXPECT_EQ(Proto::GetAllFiles(Schemas().string()), std::nullopt);
    EXPECT_TRUE(Proto::GetAllPbFiles().empty());
    EXPECT_TRUE(Logged(engine::log::Level::Error, "can not get file in PbPath:" + Proto::PbPath()));

    // Both files would be known as "item.proto". Since imports are matched by base name, the two
    // could not be told apart, and the loader throws.
    Write(Schemas() / "item.proto", "message Item {}");
    Write(Schemas() / "more" / "item.proto", "message Other {}");
    EXPECT_THROW(Proto::GetAllPbFiles(), std::invalid_argument);
}

TEST_F(ProtoLoader, LoadFileRemovesEveryImportStatement) {
    const fs::path file = Schemas() / "bag.proto";
    Write(file,
          "syntax = \"proto3\";\nimport \"common.proto\";\nimport \"other.proto\";\n"
          "message Bag {}\nimport \"common.proto\";\n");
    // Only the statement goes and its line end stays, so the two imports at the top leave two
    // empty lines and the one at the end leaves another. A repeated import is removed each time.
    EXPECT_EQ(Proto::LoadFile(file.string()), "syntax = \"proto3\";\n\n\nmessage Bag {}\n\n");

    Write(file, "\xEF\xBB\xBFmessage Bag {}\n");
    EXPECT_EQ(Proto::LoadFile(file.string()), "message Bag {}\n") << "a byte order mark is dropped";

    // The second import lacks its semicolon. LoadFile rejects such text, while GetFileDependency
    // just lists the complete statements.
    Write(file, "import \"a.proto\";\nimport \"b.proto\"\n");
    EXPECT_THROW(Proto::LoadFile(file.string()), std::invalid_argument);
    EXPECT_EQ(Proto::GetFileDependency(file.string()), std::vector<std::string>{"a.proto"});

    EXPECT_THROW(Proto::LoadFile((Schemas() / "nope.proto").string()), std::runtime_error);
    EXPECT_THROW(Proto::LoadFile(Schemas().string()), std::runtime_error) << "a folder";
    EXPECT_THROW(Proto::GetFileDependency((Schemas() / "nope.proto").string()), std::runtime_error);
}

TEST_F(ProtoLoader, DictContainsAll) {
    // Only the keys matter: "b.proto" counts as present although its value is false. An empty list
    // of names is met by any dictionary.
    const std::unordered_map<std::string, bool> dict{{"a.proto", true}, {"b.proto", false}};
    EXPECT_TRUE(Proto::DictContainsAll(dict, {}));
    EXPECT_TRUE(Proto::DictContainsAll(dict, {"a.proto", "b.proto"}));
    EXPECT_FALSE(Proto::DictContainsAll(dict, {"a.proto", "c.proto"}));
}

// What the scripts do at start-up: every file in load order, without its imports, into
// "pb".
TEST_F(ProtoLoader, ScriptsLoadEveryFileInOrderWithoutImports) {
    Write(Schemas() / "login.proto",
          "syntax = \"proto3\";\nimport \"common.proto\";\npackage login;\n"
          "message Reply { int32 code = 1; common.Player player = 2; }\n");
    Write(Schemas() / "base" / "common.proto",
          "syntax = \"proto3\";\npackage common;\nmessage Player { string name = 1; }\n");

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Calls the module's open function directly and stores the table it returns as the global
    // "pb", the name the check script uses.
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_setglobal(L, "pb");
    // Imports are stripped from the text, so "pb" must already know common.Player when login is
    // loaded. The order from GetAllPbFiles takes care of that.
    for (const std::string& path : Proto::GetAllPbFiles()) {
        const std::string text = Proto::LoadFile(Proto::PbPath() + "/" + path);
        lua_getglobal(L, "pb");
        lua_getfield(L, -1, "loadproto");
        lua_pushlstring(L, text.data(), text.size());
        lua_pushstring(L, path.c_str());
        lua_call(L, 2, 2);
        EXPECT_TRUE(lua_toboolean(L, -2)) << path << ": " << lua_tostring(L, -1);
        // The call consumed the function and its two arguments and left two results, success below
        // the message. Together with the "pb" table that makes three values to drop per round.
        lua_pop(L, 3);
    }
    // A round trip through encode and decode proves that the nested type from the other file was
    // resolved, not just that both files parsed.
    const char* check =
        "local r = pb.decode('login.Reply', pb.encode('login.Reply', "
        "{ code = 1, player = { name = 'Ayla' } }))\n"
        "assert(r.code == 1 and r.player.name == 'Ayla')";
    EXPECT_EQ(luaL_dostring(L, check), 0) << lua_tostring(L, -1);
    lua_close(L);
}

}  // namespace
