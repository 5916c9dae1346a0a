#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

// Reads pixels of the frame on the screen. The renderer installs the reader that knows its
// frame; without one (a headless run draws nothing) the screen reads as black.
class ScreenCapture {
  public:
    // Fills `rgba` (width * height * 4 bytes, rows from the top) with the rectangle whose
    // lower-left corner is (x, y) in screen pixels from the lower-left of the screen;
    // parts outside the screen stay as they were. False when there is no frame to read.
    using Reader =
        std::function<bool(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba)>;

    static void SetReader(Reader reader);
    static bool Read(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba);
};

}  // namespace engine
