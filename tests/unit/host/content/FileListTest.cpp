/*
 * Checks how text lists of '|'-separated entries are split, parsed and refused, and how the engine
 * version marker is compared. Text goes through one of two splitters, SplitAtLf or ReadLines, and
 * both hand their lines to the same Parse, which looks only at the fields named in its bit mask. A
 * refused entry yields an empty result and one logged error with the list's name and line, so most
 * refusal tests count errors as well as results. The tests that touch the disk work in a scratch
 * folder of their own process.
 */
#include "host/content/FileList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log/Log.h"

namespace {

namespace fs = std::filesystem;
using Corvane::FileList;

// Collects error messages for as long as it lives. The log has one sink, which holds a plain
// pointer to this object, so the object must stay where it was built. Use one at a time: the
// destructor clears the sink and does not bring back an earlier one.
struct LogCapture {
    std::vector<std::string> errors;
    LogCapture() {
        // The lambda captures nothing and gets the object back through the user pointer. The text
        // arrives as a view, so it is copied into a string that outlasts the call.
        engine::log::SetSink(
            [](engine::log::Level level, std::string_view text, void* user) {
                if (level == engine::log::Level::Error) {
                    static_cast<LogCapture*>(user)->errors.emplace_back(text);
                }
            },
            this);
    }
    // Detaching the sink keeps later messages from reaching a destroyed object.
    ~LogCapture() { engine::log::SetSink(nullptr, nullptr); }
};

// A scratch folder of this process, removed with the object.
struct Scratch {
    // The process id keeps test programs running at the same time apart. Within one process the
    // path is the same each time, so two of these must not live at once.
    fs::path dir = fs::path(CORVANE_TEST_TMP) / ("filelist-" + std::to_string(::getpid()));
    Scratch() {
        // A crashed run with the same process id may have left files behind, so the folder is
        // emptied before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Splitting at LF gives one element more than there are LFs: two entries with a final LF make
// three, two bare LFs make three, and empty text makes one. The extraction progress divides by
// this count.
TEST(FileListSplit, SplitAtLfKeepsEmptyElements) {
    FileList list = FileList::SplitAtLf("files.txt", "a|1|2|3\nb|4|5\n");
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"a|1|2|3", "b|4|5", ""}));
    EXPECT_EQ(FileList::SplitAtLf("x", "").size(), 1u);
    EXPECT_EQ(FileList::SplitAtLf("x", "\n\n").size(), 3u);
    // A CR before the LF stays on its line: the numeric and trimmed fields absorb it.
    EXPECT_EQ(FileList::SplitAtLf("x", "a\r\nb").line(0), "a\r");
}

// Here a line end closes a line and does not open another, so "a\nb\n" gives two lines where
// SplitAtLf gives three, and empty text gives none. CR LF counts as one end: in "a\n\r\nb" the LF
// closes a and the pair closes a single empty line.
TEST(FileListSplit, ReadLinesAcceptsEveryLineEnd) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // The last case starts with a UTF-8 byte order mark, which must not become part of the first
    // name. Its literal is in two pieces because the hex escape would otherwise take the following
    // 'a' as another digit.
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\xEF\xBB\xBF"
         "a\n",
         {"a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileList::ReadLines("x", c.text).lines(), c.lines) << c.text;
    }
}

// Three bars make four fields, even when some are empty, so a field keeps its position. Empty text
// still has one field, an empty one.
TEST(FileListSplit, FieldsKeepEmptyElements) {
    EXPECT_EQ(Corvane::SplitFields("a||b|"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(Corvane::SplitFields(""), (std::vector<std::string>{""}));
}

TEST(FileListParse, CrLfListsParseLikeLfLists) {
    const std::string lf =
        "lua/lua.kelbund|0123456789abcdef0123456789abcdef|1024|7\n"
        "prefabs/ui.kelbund|fedcba9876543210fedcba9876543210|2048\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // Only the first line of these lists carries a fourth field, the version, so the second line
    // is parsed with a mask that leaves it out.
    const unsigned first =
        Corvane::kFieldName | Corvane::kFieldMd5 | Corvane::kFieldSize | Corvane::kFieldVersion;
    const unsigned other = Corvane::kFieldName | Corvane::kFieldMd5 | Corvane::kFieldSize;
    for (const std::string& text : {lf, crlf}) {
        // The splitters treat the CR differently: ReadLines removes it, while SplitAtLf leaves
        // "7\r" and "2048\r" as the last fields, which must still parse as 7 and 2048.
        for (const FileList& list :
             {FileList::SplitAtLf("files.txt", text), FileList::ReadLines("files.txt", text)}) {
            auto a = list.Parse(0, first);
            auto b = list.Parse(1, other);
            // This has to stop the test on failure, since the lines below dereference both
            // results.
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->name, "lua/lua.kelbund");
            EXPECT_EQ(a->md5, "0123456789abcdef0123456789abcdef");
            EXPECT_EQ(a->size, 1024);
            EXPECT_EQ(a->version, 7);
            EXPECT_EQ(b->name, "prefabs/ui.kelbund");
            EXPECT_EQ(Corvane::TrimSpace(b->md5), "fedcba9876543210fedcba9876543210");
            EXPECT_EQ(b->size, 2048);
        }
    }
}

// Whitespace around the number and one leading sign are accepted, but everything between must be
// digits, so "1 2" and "12a" fail. A number one past the 64-bit maximum is refused, not clamped.
TEST(FileListParse, IntegersAreSignedDecimal64Bit) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"12\r", true, 12},
        {" 42 ", true, 42},
        {"+5", true, 5},
        {"-7", true, -7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"+-1", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t value = 0;
        EXPECT_EQ(Corvane::ParseListInteger(c.text, value), c.ok) << '"' << c.text << '"';
        // The value is compared only after success; what a refused text leaves in it is not part
        // of the contract checked here.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(FileListParse, BadEntriesAreRefusedWithFileAndLine) {
    LogCapture log;
    FileList list = FileList::ReadLines("/data/files.txt",
                                        "a|d|1|x\n"     // bad version
                                        "b|d|1.5\n"     // bad size
                                        "c|d\n"         // too few fields for a size
                                        "../etc|d|1\n"  // refused name
                                        "e|d|zz\n");
    const unsigned sized = Corvane::kFieldName | Corvane::kFieldSize;
    EXPECT_FALSE(list.Parse(0, sized | Corvane::kFieldVersion));
    EXPECT_FALSE(list.Parse(1, sized));
    // The size is the third field, so "c|d" with its two fields falls short by one.
    EXPECT_FALSE(list.Parse(2, sized));
    EXPECT_FALSE(list.Parse(3, sized));
    ASSERT_EQ(log.errors.size(), 4u);
    EXPECT_EQ(log.errors[0],
              "file list /data/files.txt, line 1: content version \"x\" is not a decimal integer");
    EXPECT_EQ(log.errors[1],
              "file list /data/files.txt, line 2: size \"1.5\" is not a decimal "
              "integer");
    EXPECT_EQ(log.errors[2],
              "file list /data/files.txt, line 3: has 2 field(s) where 3 are needed");
    EXPECT_NE(log.errors[3].find("file list /data/files.txt, line 4: refused name \"../etc\""),
              std::string::npos);

    // A reader that does not use a field never fails on it.
    auto entry = list.Parse(4, Corvane::kFieldName | Corvane::kFieldMd5);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->md5, "d");
    EXPECT_EQ(log.errors.size(), 4u);
}

// The corpus of malformed lists (tests/unit/host/content/corpus, one fault each; every
// line of each is malformed): through either splitter, every entry is refused with an
// error naming the list and its line, whatever the reader asks for.
TEST(FileListParse, CorpusListsAreRefusedLineByLine) {
    const fs::path corpus = fs::path(CORVANE_SOURCE_DIR) / "tests/unit/host/content/corpus";
    int files = 0;
    for (const auto& file : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(file.path().filename().string());
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string name = file.path().filename().string();
        for (const FileList& list :
             {FileList::SplitAtLf(name, text), FileList::ReadLines(name, text)}) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                // SplitAtLf yields an empty element after a final LF. That is no entry, so it is
                // skipped.
                if (list.line(i).empty()) {
                    continue;
                }
                // A new capture for each line makes the count below belong to that line alone.
                LogCapture log;
                // All four fields are requested so that a fault in whichever field it sits is
                // noticed.
                EXPECT_FALSE(list.Parse(i, Corvane::kFieldName | Corvane::kFieldMd5 |
                                               Corvane::kFieldSize | Corvane::kFieldVersion))
                    << list.line(i);
                ASSERT_EQ(log.errors.size(), 1u) << list.line(i);
                EXPECT_EQ(
                    log.errors[0].rfind("file list " + name + ", line " + std::to_string(i + 1), 0),
                    0u)
                    << log.errors[0];
            }
        }
        ++files;
    }
    // Without a lower bound, a corpus folder that had lost its files would pass with nothing
    // checked.
    EXPECT_GE(files, 9);
}

TEST(FileListParse, SizesAreNonNegativeAndBounded) {
    // Sums of sizes must not overflow, so sizes near the 64-bit limits are refused like
    // any malformed entry; the content version stays a signed 64-bit number.
    struct Case {
        const char* size;
        bool ok;
    };
    // The upper limit is 2 to the power of 40. At that size 8,388,607 entries still add up within
    // a signed 64-bit number, and one more would overflow it.
    const Case cases[] = {
        {"0", true},
        {"1099511627776", true},  // 1 TiB
        {"1099511627777", false},
        {"9223372036854775807", false},
        {"-1", false},
        {"-9223372036854775808", false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        FileList list = FileList::SplitAtLf("files.txt", std::string("a|d|") + c.size + "|-5\n");
        auto entry =
            list.Parse(0, Corvane::kFieldName | Corvane::kFieldSize | Corvane::kFieldVersion);
        EXPECT_EQ(entry.has_value(), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(entry->version, -5);
        } else {
            // The refused sizes are all valid 64-bit integers, so the message must speak of the
            // range and not of a malformed number.
            ASSERT_EQ(log.errors.size(), 1u) << c.size;
            EXPECT_EQ(log.errors[0], std::string("file list files.txt, line 1: size \"") + c.size +
                                         "\" is not a file size (0 to 1099511627776 bytes)");
        }
    }
    // A reader that does not use the size is not stopped by it.
    FileList list = FileList::SplitAtLf("files.txt", "a|d|-1\n");
    EXPECT_TRUE(list.Parse(0, Corvane::kFieldName | Corvane::kFieldMd5));
}

TEST(FileListNames, UnsafeNamesAreRefused) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Two dots are refused only as a whole path part, so "a..b/..c" passes and "lua/.." does not.
    // Backslashes and drive letters are refused on every platform. The name with a NUL is built
    // with its length, 3, because a plain literal would end at "a".
    const std::vector<Case> cases = {
        {"lua/lua.kelbund", true},
        {"a/b/c.txt", true},
        {"a..b/..c", true},
        {"./a", true},
        {"lua/..", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/.. ", false},  // trimmed by the readers that trim
        {"/etc/passwd", false},
        {"c:/windows", false},
        {"C:x", false},
        {"a\\..\\x", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Corvane::IsSafeName(c.name, &why), c.safe) << c.name;
        // The reason is filled in exactly when the name is refused.
        EXPECT_EQ(why.empty(), c.safe) << c.name;
    }
}

TEST(FileListFile, ReadsFromDiskAndReportsMissingFile) {
    Scratch scratch;
    const fs::path& dir = scratch.dir;
    {
        // The inner block closes the stream, so the bytes are on disk before the list is read.
        std::ofstream out(dir / "files.txt", std::ios::binary);
        out << "a|d|1|2\r\nb|d|3\r\n";
    }
    auto list = FileList::ReadLinesFromFile((dir / "files.txt").string());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->lines(), (std::vector<std::string>{"a|d|1|2", "b|d|3"}));
    EXPECT_EQ(list->source(), (dir / "files.txt").string());

    LogCapture log;
    // A missing file gives an empty result and one error naming the path; it does not throw.
    EXPECT_FALSE(FileList::ReadLinesFromFile((dir / "missing.txt").string()));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("missing.txt"), std::string::npos);
}

TEST(FileListMarker, MatchesOnlyTheExactText) {
    Scratch scratch;
    const fs::path& dir = scratch.dir;
    // The marker functions are given the folder with its trailing slash.
    const std::string dataDir = dir.string() + "/";
    // With no marker written yet the answer is a plain no, which is what a first start meets.
    EXPECT_FALSE(Corvane::VersionMarkerMatches(dataDir, "1.0"));
    Corvane::WriteVersionMarker(dataDir, "1.0");
    EXPECT_TRUE(Corvane::VersionMarkerMatches(dataDir, "1.0"));
    // The stored text is compared without trimming, so one trailing space is enough to differ.
    EXPECT_FALSE(Corvane::VersionMarkerMatches(dataDir, "1.0 "));
    EXPECT_FALSE(Corvane::VersionMarkerMatches(dataDir, "1.1"));
    Corvane::WriteVersionMarker(dataDir, "2.0");
    EXPECT_TRUE(Corvane::VersionMarkerMatches(dataDir, "2.0"));
    // Writing needs an existing folder: the marker function throws instead of creating one.
    EXPECT_THROW(Corvane::WriteVersionMarker(dataDir + "missing/", "1.0"), std::runtime_error);
}

}  // namespace
