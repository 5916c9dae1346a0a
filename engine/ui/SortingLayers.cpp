/*
 * Keeps one process-wide list of layer names in which position is draw rank. Add appends, so
 * existing indices hold until Reset.
 */
#include "engine/ui/SortingLayers.h"

#include <algorithm>

namespace engine {
namespace {

std::vector<std::string>& List() {
    static std::vector<std::string> names{"Default"};
    return names;
}

}  // namespace

const std::vector<std::string>& SortingLayers::Names() {
    return List();
}

int SortingLayers::IndexOf(std::string_view name) {
    const auto& names = List();
    auto it = std::find(names.begin(), names.end(), name);
    return it != names.end() ? static_cast<int>(it - names.begin()) : 0;
}

bool SortingLayers::Add(std::string name) {
    auto& names = List();
    // Duplicates are refused because IndexOf finds the first match, so a second entry could never
    // be reached.
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
        return false;
    }
    names.push_back(std::move(name));
    return true;
}

void SortingLayers::Reset() {
    List() = {"Default"};
}

}  // namespace engine
