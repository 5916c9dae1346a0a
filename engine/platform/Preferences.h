#pragma once

#include <string>
#include <string_view>

// Stored preferences: small typed values by key, kept in an SQLite database in the
// persistent directory ("preferences.sqlite"). Every change is written at once; Save()
// exists for callers that want to say "persist now" and is cheap. A key holds one type;
// reading it as the other type gives the default. Without a persistent directory the
// values live in memory only (with a warning).
namespace engine {

class Preferences {
  public:
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetInt(std::string_view key, int value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static void SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    static void Save();

    // Closes the database; the next call opens the one of the current persistent directory.
    static void Close();
};

}  // namespace engine
