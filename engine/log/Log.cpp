/*
 * Writes each message as one prefixed line to stderr, then to an optional file and an optional
 * callback. A single mutex covers the outputs and their settings, so lines from different threads
 * do not mix and a file or sink is not swapped in the middle of a message. The on/off switch is a
 * separate atomic.
 */
#include "engine/log/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace engine::log {
namespace {

std::atomic<bool> g_enabled{true};
std::mutex g_mutex;
FILE* g_file = nullptr;
Sink g_sink = nullptr;
void* g_sinkUser = nullptr;

const char* Prefix(Level level) {
    switch (level) {
        case Level::Info:
            return "[info] ";
        case Level::Warning:
            return "[warning] ";
        case Level::Error:
            return "[error] ";
    }
    return "";
}

}  // namespace

void Write(Level level, std::string_view text) {
    // Checked before locking, so disabled logging costs one atomic load.
    if (!g_enabled.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(g_mutex);
    // A string_view need not end in a null character, so the length is passed as the precision.
    std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    if (g_file != nullptr) {
        std::fprintf(g_file, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
        std::fflush(g_file);
    }
    if (g_sink != nullptr) {
        // Called with the mutex held, so a sink must not log or change the log's settings itself:
        // the mutex is not recursive.
        g_sink(level, text, g_sinkUser);
    }
}

void Info(std::string_view text) {
    Write(Level::Info, text);
}
void Warning(std::string_view text) {
    Write(Level::Warning, text);
}
void Error(std::string_view text) {
    Write(Level::Error, text);
}

void SetEnabled(bool enabled) {
    g_enabled.store(enabled, std::memory_order_relaxed);
}
bool Enabled() {
    return g_enabled.load(std::memory_order_relaxed);
}

// Closes the current file first, even if the new one then fails to open; in that case messages
// still go to stderr and the sink. An empty path just stops file logging and counts as success.
// Existing content is kept, as the file is opened for appending.
bool SetFile(const std::string& path) {
    std::lock_guard lock(g_mutex);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    if (path.empty()) {
        return true;
    }
    g_file = std::fopen(path.c_str(), "a");
    return g_file != nullptr;
}

void SetSink(Sink sink, void* user) {
    std::lock_guard lock(g_mutex);
    g_sink = sink;
    g_sinkUser = user;
}

}  // namespace engine::log
