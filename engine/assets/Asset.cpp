/*
 * Implements the asset kinds that hold loaded content: raw bytes, RGBA pixels, a sprite's texture
 * reference and font data. The texture and font decoders check their input first and return null
 * with an error text if it is unusable, so an object exists only once its content has been
 * decoded. Destroying an asset marks it and then drops its content through the virtual release
 * method, while the object itself lives on for those who still hold a pointer. Accessors therefore
 * have to cope with emptied content.
 */
#include "engine/assets/Asset.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

#include "engine/assets/AssetName.h"
#include "engine/ui/text/FontFace.h"

namespace engine {

namespace {

// Cuts the last path component at its first dot, so "star.icon.png" gives "star". A leading dot
// does not count, and ".star" stays whole.
std::string ObjectName(std::string_view assetPath) {
    std::string_view last = LastComponent(assetPath);
    size_t dot = last.find('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
}

}  // namespace

// The base is initialised before the members, so the name is derived while assetPath still holds
// its text; the move comes afterwards.
Asset::Asset(AssetType type, std::string assetPath, std::string bundleName)
    : Object(ObjectName(assetPath)),
      type_(type),
      assetPath_(std::move(assetPath)),
      bundleName_(std::move(bundleName)) {}

void Asset::DestroyNow() {
    MarkDestroyed();
    ReleaseContents();
}

TextAsset::TextAsset(std::string assetPath, std::string bundleName, std::vector<std::uint8_t> bytes)
    : Asset(kType, std::move(assetPath), std::move(bundleName)), bytes_(std::move(bytes)) {}

void TextAsset::ReleaseContents() {
    // Swapping with an empty temporary frees the memory at once, whereas clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(bytes_);
}

Texture::Texture(std::string assetPath, std::string bundleName, int width, int height,
                 std::vector<std::uint8_t> rgba)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      width_(width),
      height_(height),
      pixels_(std::move(rgba)) {}

std::shared_ptr<Texture> Texture::Decode(std::span<const std::uint8_t> bytes, std::string assetPath,
                                         std::string bundleName, std::string& error) {
    // The decoder takes the length as an int, so this limit keeps the casts below in range.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) {
        error = "the image is empty or too large";
        return nullptr;
    }
    int w = 0, h = 0, channels = 0;
    // The header is read first: a few bytes may declare any size, and the decoder
    // allocates what they declare before it finds the data missing.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) ==
        0) {
        error = std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    // The product is taken in 64 bits, since two sides that fit an int can overflow it when
    // multiplied.
    if (w > kMaxSide || h > kMaxSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
        error = "the image declares " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels, more than a texture may have (" + std::to_string(kMaxSide) +
                " per side, " + std::to_string(kMaxPixels) + " in all)";
        return nullptr;
    }
    // The final 4 asks for RGBA whatever the image holds, hence four bytes per pixel in the copy
    // below; channels still reports the file's own count.
    stbi_uc* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (data == nullptr) {
        error = std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    std::vector<std::uint8_t> rgba(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return std::make_shared<Texture>(std::move(assetPath), std::move(bundleName), w, h,
                                     std::move(rgba));
}

// Copies a tightly packed RGBA block and clips it to the texture. With x = -2, width = 5 and a
// texture 10 wide, columns 0 to 2 are written, starting from the third source pixel of each row. A
// block with too few bytes is ignored as a whole.
void Texture::WritePixels(int x, int y, int width, int height, std::span<const std::uint8_t> rgba) {
    if (width <= 0 || height <= 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return;
    }
    const int x0 = std::max(x, 0), x1 = std::min(x + width, width_);
    if (x0 >= x1) {
        return;
    }
    for (int row = std::max(y, 0); row < std::min(y + height, height_); ++row) {
        const std::uint8_t* from =
            rgba.data() + (static_cast<std::size_t>(row - y) * width + (x0 - x)) * 4;
        std::copy_n(from, static_cast<std::size_t>(x1 - x0) * 4,
                    pixels_.data() + (static_cast<std::size_t>(row) * width_ + x0) * 4);
    }
    // Tells holders of an earlier revision that the pixels may have changed; the early returns
    // leave it alone.
    ++revision_;
}

void Texture::ReleaseContents() {
    std::vector<std::uint8_t>().swap(pixels_);
    // With both sides 0, a later WritePixels finds no column to copy and returns before it touches
    // the emptied buffer.
    width_ = height_ = 0;
    ++revision_;
}

Sprite::Sprite(std::string assetPath, std::string bundleName, std::shared_ptr<Texture> texture,
               SpriteRect rect, float pivotX, float pivotY, SpriteBorder border)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      texture_(std::move(texture)),
      rect_(rect),
      pivotX_(pivotX),
      pivotY_(pivotY),
      border_(border) {}

void Sprite::ReleaseContents() {
    // Gives up this sprite's share only; the texture stays alive while others hold it.
    texture_.reset();
}

Font::Font(std::string assetPath, std::string bundleName, Bytes bytes, std::string familyName,
           long glyphCount)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      bytes_(std::move(bytes)),
      familyName_(std::move(familyName)),
      glyphCount_(glyphCount) {}

std::shared_ptr<Font> Font::Decode(std::vector<std::uint8_t> bytes, std::string assetPath,
                                   std::string bundleName, std::string& error) {
    // Shared ownership lets the face and the font use one copy of the data. The face is needed
    // here to validate the bytes and supply name and glyph count, and is dropped on return.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    auto face = text::FontFace::FromBytes(shared, 0, assetPath, error);
    if (face == nullptr) {
        return nullptr;
    }
    return std::make_shared<Font>(std::move(assetPath), std::move(bundleName), std::move(shared),
                                  face->familyName(), face->glyphCount());
}

const std::vector<std::uint8_t>& Font::bytes() const {
    // A static empty vector gives the returned reference something valid to point to once the
    // content has been released.
    static const std::vector<std::uint8_t> none;
    return bytes_ != nullptr ? *bytes_ : none;
}

void Font::ReleaseContents() {
    bytes_.reset();
}

}  // namespace engine
