#pragma once

#include <string>
#include <string_view>

// The engine log: three levels, one global on/off switch, written to stderr and,
// when a file is set, appended to that file as well. Safe to call from any thread.
namespace engine::log {

enum class Level { Info, Warning, Error };

void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(Level level, std::string_view text);

// The global switch; when off nothing is written anywhere.
void SetEnabled(bool enabled);
bool Enabled();

// Also append every line to `path` (empty path: stderr only). Returns false when the
// file cannot be opened.
bool SetFile(const std::string& path);

// Tests observe the log through a sink that sees every line written while enabled.
using Sink = void (*)(Level level, std::string_view text, void* user);
void SetSink(Sink sink, void* user);

}  // namespace engine::log
