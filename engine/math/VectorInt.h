#pragma once

#include <compare>

// Whole-number vectors: grid cells and extents in cells.
namespace engine {

struct Vec2Int {
    int x = 0;
    int y = 0;
    friend bool operator==(Vec2Int a, Vec2Int b) = default;
};

struct Vec3Int {
    int x = 0;
    int y = 0;
    int z = 0;
    friend auto operator<=>(const Vec3Int& a, const Vec3Int& b) = default;
};

}  // namespace engine
