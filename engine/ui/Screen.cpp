/*
 * Holds one process-wide surface size, which SetSize replaces and size() copies out.
 */
#include "engine/ui/Screen.h"

namespace engine {
namespace {

Vec2& Size() {
    static Vec2 size{1280, 720};
    return size;
}

}  // namespace

Vec2 Screen::size() {
    return Size();
}

void Screen::SetSize(Vec2 pixels) {
    Size() = pixels;
}

}  // namespace engine
