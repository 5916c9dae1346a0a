#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SceneObject;

namespace detail {
struct Runtime;
}

// A loaded scene: a name and the top-level objects it owns.
class Scene {
  public:
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    std::vector<SceneObject*> rootObjects() const;
    std::size_t rootCount() const { return roots_.size(); }
    bool isLoaded() const { return loaded_; }
    // The scene that holds the objects that survive scene changes.
    bool isPersistent() const { return persistent_; }

  private:
    friend class SceneObject;
    friend class Scenes;
    friend struct detail::Runtime;

    Scene(std::string name, bool persistent);

    std::string name_;
    bool loaded_ = true;
    bool persistent_ = false;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

// The loaded scenes. New top-level objects go to the active scene.
class Scenes {
  public:
    // The active scene; a scene named "Untitled" is created when none is loaded.
    static Scene* Active();
    static void SetActive(Scene* scene);
    // A new, empty, loaded scene (not made active).
    static Scene* CreateScene(std::string name);
    // Replaces every loaded scene by a new empty active scene named `name`: objects that
    // were not kept across scenes are destroyed (their destruction hooks run). Objects
    // created by those hooks land in the new scene.
    static Scene* LoadEmpty(std::string name);
    // Destroys the scene's objects and removes it; the persistent scene cannot be unloaded.
    static bool Unload(Scene* scene);
    // Loaded scenes in load order, the persistent one excluded.
    static std::vector<Scene*> Loaded();
    static Scene* FindByName(std::string_view name);
    static Scene* Persistent();
};

}  // namespace engine
