#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/platform/NativeActivity.h"

namespace Corvane {

// The native activity, when the program runs on Android and has one; null otherwise, and
// the platform services then act as off Android.
std::shared_ptr<engine::NativeActivity> AndroidActivity();

// The full path of a picture or shared file a script named: the data directory followed by
// `name`. A name that could leave the data directory (absolute, with a ".." part, a
// backslash or a NUL) is refused: the error is logged with `operation` and nothing is
// returned. An empty name is refused unless `allowEmpty`.
std::optional<std::string> DataFilePath(const std::string& name, const char* operation,
                                        bool allowEmpty = false);

// `path` (a full path the native side reported) when it lies in the data directory under a
// name DataFilePath would accept; otherwise the refusal is logged and nothing is returned.
std::optional<std::string> CheckedDataPath(const std::string& path, const char* operation);

}  // namespace Corvane
