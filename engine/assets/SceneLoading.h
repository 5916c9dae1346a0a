#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

// An asynchronous scene load: progress rises to 0.9 once the scene has been read, and
// to 1 with isDone once it has replaced the running scenes.
class SceneLoadOperation {
  public:
    float progress() const { return progress_; }
    bool isDone() const { return done_; }

  private:
    friend class SceneLoading;
    float progress_ = 0;
    bool done_ = false;
};

// Loads scenes by name ("a/b" or "b" for "scenes/a/b.scene"): from the open
// streamed-scene bundles first, else from the scene file "scenes/<name>.scene" of the
// application data folder (the project's assets when the content is not bundled). A
// load replaces every loaded scene by the named one: objects kept across scenes stay,
// the others are destroyed, and the scene's objects are built.
class SceneLoading {
  public:
    // Now. False (with a warning) when the scene is found nowhere.
    static bool LoadScene(std::string_view name);
    // Over the next two frames: the scene is read in the first, and replaces the running
    // scenes in the second. Null (with a warning) when the scene is found nowhere.
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name);
};

}  // namespace engine
