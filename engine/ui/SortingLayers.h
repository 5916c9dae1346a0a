#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The ordered names of the sorting layers canvases and renderers draw in: a later layer
// draws above an earlier one whatever the orders within them. "Default" is always first.
class SortingLayers {
  public:
    static const std::vector<std::string>& Names();
    // The layer's position in the list; unknown names sort as "Default" (0).
    static int IndexOf(std::string_view name);
    // Appends a layer (drawn above every existing one). False for an empty name or one
    // already in the list.
    static bool Add(std::string name);
    // Back to "Default" alone.
    static void Reset();
};

// What decides which of two drawn things is on top: the sorting layer's index, then the
// order within the layer, then the walk order of the scene (later is on top).
struct SortingKey {
    int layer = 0;
    int order = 0;
    long long sequence = 0;
    friend auto operator<=>(const SortingKey&, const SortingKey&) = default;
};

}  // namespace engine
