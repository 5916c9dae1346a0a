/*
 * Keeps typed values by key in one SQLite table, through a single connection shared by the whole
 * process. A read or write takes g_mutex, gets the connection from Db(), which opens or reopens it
 * when needed, and runs one short SQL statement that is finalized before the mutex is released.
 * The helpers in the unnamed namespace do no locking, so they rely on the caller holding the
 * mutex. SQLite failures are logged and not thrown: a failed read looks like a missing key.
 */
#include "engine/platform/Preferences.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace engine {
namespace {

// These numbers are stored in the kind column, so changing them would make existing databases read
// back with the wrong type.
constexpr int kInt = 0;
constexpr int kString = 1;

std::mutex g_mutex;
sqlite3* g_db = nullptr;
std::string g_path;  // the file g_db was opened on (":memory:" without a persistent dir)

// The text comes from the connection's last error, so call this right after the failing SQLite
// call and before g_db is closed.
void Report(const char* what) {
    log::Warning(std::string("Preferences: ") + what + ": " +
                 (g_db != nullptr ? sqlite3_errmsg(g_db) : "no database"));
}

// The caller holds g_mutex. Statements must be finalized by now, as sqlite3_close refuses a
// connection that still has some.
void CloseLocked() {
    if (g_db != nullptr) {
        sqlite3_close(g_db);
        g_db = nullptr;
    }
    g_path.clear();
}

bool OpenAt(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &g_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open can still leave a handle; it carries the error text for Report and has to
        // be closed afterwards.
        Report(("cannot open " + path).c_str());
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    // The value column has no declared type, so SQLite keeps an integer as an integer and a text
    // as a text.
    const char* schema =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS preferences ("
        " key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value NOT NULL)";
    if (sqlite3_exec(g_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(("cannot prepare " + path).c_str());
        sqlite3_close(g_db);
        g_db = nullptr;
        return false;
    }
    g_path = path;
    return true;
}

// The database of the current persistent directory, opened on first use and reopened
// when the directory changes.
sqlite3* Db() {
    // The caller holds g_mutex. A directory of "/data/app" gives the wanted path
    // "/data/app/preferences.sqlite".
    const std::string& dir = Platform::Settings().persistentDir;
    std::string wanted = dir.empty() ? std::string(":memory:") : dir + "/preferences.sqlite";
    if (g_db != nullptr && g_path == wanted) {
        return g_db;
    }
    CloseLocked();
    if (dir.empty()) {
        log::Warning("Preferences: no persistent directory; values are kept in memory only");
    } else {
        std::error_code ec;
        // The error code is ignored because a directory that could not be made shows up as a
        // failed open just below.
        std::filesystem::create_directories(dir, ec);
        if (OpenAt(wanted)) {
            return g_db;
        }
        log::Warning("Preferences: falling back to memory");
    }
    // g_path then gets the wanted path, not ":memory:", so the test at the top matches on later
    // calls while a different directory still causes a reopen.
    OpenAt(":memory:");
    g_path = wanted;  // do not retry on every call
    return g_db;
}

// Owns one prepared statement for the length of a scope. stmt_ stays null without a database or
// after a failed prepare, so check ok() before Bind or Step.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            Report("cannot prepare a statement");
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Bind(int index, std::string_view text) {
        // The length is passed because a view need not end in a null; SQLITE_TRANSIENT makes
        // SQLite copy the bytes, so the view may end before Step.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void Bind(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

struct Stored {
    int kind;
    int intValue;
    std::string text;
};

std::optional<Stored> Load(std::string_view key) {
    Statement s(Db(), "SELECT kind, value FROM preferences WHERE key = ?1");
    if (!s.ok()) {
        return std::nullopt;
    }
    s.Bind(1, key);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    Stored out{sqlite3_column_int(s.get(), 0), sqlite3_column_int(s.get(), 1), {}};
    // Both fields are filled whatever the kind: a stored 42 gives intValue 42 and text "42". The
    // byte count is asked after the text, so that it measures the converted form.
    if (const unsigned char* text = sqlite3_column_text(s.get(), 1)) {
        out.text.assign(reinterpret_cast<const char*>(text),
                        static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 1)));
    }
    return out;
}

// Inserts the row or overwrites both kind and value of an existing one, so a key can change its
// type. V selects the matching Bind overload.
template <class V>
void Store(std::string_view key, int kind, V value) {
    Statement s(Db(),
                "INSERT INTO preferences (key, kind, value) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    if (!s.ok()) {
        return;
    }
    s.Bind(1, key);
    s.Bind(2, kind);
    s.Bind(3, value);
    if (s.Step() != SQLITE_DONE) {
        Report("cannot store a value");
    }
}

}  // namespace

int Preferences::GetInt(std::string_view key, int defaultValue) {
    std::lock_guard lock(g_mutex);
    std::optional<Stored> v = Load(key);
    // The stored kind decides, not SQLite's conversion: the text "12" also loads with intValue 12,
    // yet the default is returned.
    return v && v->kind == kInt ? v->intValue : defaultValue;
}

void Preferences::SetInt(std::string_view key, int value) {
    std::lock_guard lock(g_mutex);
    Store(key, kInt, value);
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
    std::lock_guard lock(g_mutex);
    std::optional<Stored> v = Load(key);
    return v && v->kind == kString ? v->text : std::string(defaultValue);
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(g_mutex);
    Store(key, kString, value);
}

bool Preferences::HasKey(std::string_view key) {
    std::lock_guard lock(g_mutex);
    return Load(key).has_value();
}

void Preferences::DeleteKey(std::string_view key) {
    std::lock_guard lock(g_mutex);
    // Declared after the lock, so it is finalized while the mutex is still held.
    Statement s(Db(), "DELETE FROM preferences WHERE key = ?1");
    if (s.ok()) {
        s.Bind(1, key);
        if (s.Step() != SQLITE_DONE) {
            Report("cannot delete a value");
        }
    }
}

void Preferences::DeleteAll() {
    std::lock_guard lock(g_mutex);
    Statement s(Db(), "DELETE FROM preferences");
    if (s.ok() && s.Step() != SQLITE_DONE) {
        Report("cannot delete the values");
    }
}

void Preferences::Save() {
    // Every change is already committed; a checkpoint folds the log into the database file.
    std::lock_guard lock(g_mutex);
    if (sqlite3* db = Db()) {
        // A passive checkpoint does not wait for other connections. Its result is ignored, as
        // pages left in the log still belong to the database.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void Preferences::Close() {
    std::lock_guard lock(g_mutex);
    // Values that lived only in memory are lost here.
    CloseLocked();
}

}  // namespace engine
