#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetType.h"
#include "engine/core/Object.h"

// Assets loaded from bundles. Assets are shared (held by std::shared_ptr); closing a
// bundle with "destroy loaded objects" destroys them, after which they read as not
// alive and their contents are released.
namespace engine {

class Asset : public Object {
  public:
    AssetType type() const { return type_; }
    // The asset's full name in its bundle, e.g. "prefabs/ui/chat/text_for_rich.prefab".
    const std::string& assetPath() const { return assetPath_; }
    // The own name of the bundle it came from (empty for assets made in code).
    const std::string& bundleName() const { return bundleName_; }

  protected:
    // The object name is the last path component without its extension.
    Asset(AssetType type, std::string assetPath, std::string bundleName);

    void DestroyNow() override;
    // Frees the contents when the asset is destroyed.
    virtual void ReleaseContents() {}

  private:
    AssetType type_;
    std::string assetPath_;
    std::string bundleName_;
};

// Bytes as stored; script sources are text assets named "<name>.lua.bytes".
class TextAsset : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Text;
    TextAsset(std::string assetPath, std::string bundleName, std::vector<std::uint8_t> bytes);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

  private:
    void ReleaseContents() override;
    std::vector<std::uint8_t> bytes_;
};

// A decoded image: 8-bit RGBA, rows from the top.
class Texture : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Texture;
    Texture(std::string assetPath, std::string bundleName, int width, int height,
            std::vector<std::uint8_t> rgba);

    // Largest image decoded: per side, and in pixels overall.
    static constexpr int kMaxSide = 16384;
    static constexpr std::uint64_t kMaxPixels = 256ull << 20;

    // Decodes PNG (or any format the image decoder reads); null with `error` set when
    // the bytes are not an image or declare more pixels than the ceiling allows.
    static std::shared_ptr<Texture> Decode(std::span<const std::uint8_t> bytes,
                                           std::string assetPath, std::string bundleName,
                                           std::string& error);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Writes a block of `width` x `height` pixels (RGBA, rows from the top) with its
    // top-left corner at (x, y); what falls outside the texture is dropped.
    void WritePixels(int x, int y, int width, int height, std::span<const std::uint8_t> rgba);
    // Grows with every change of the pixels (a write, the release of a destroyed
    // texture), so whoever keeps a copy of them, such as the renderer's upload, knows
    // when to refresh it.
    std::uint64_t revision() const { return revision_; }

  private:
    void ReleaseContents() override;
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t revision_ = 0;
};

struct SpriteRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Slicing borders in pixels from the sprite's edges: the corners they cut keep their size
// when a sliced image stretches, the edges stretch along one axis, the centre along both.
struct SpriteBorder {
    float left = 0, bottom = 0, right = 0, top = 0;
};

// A rectangle over a texture; the texture is kept alive by the sprite.
class Sprite : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Sprite;
    Sprite(std::string assetPath, std::string bundleName, std::shared_ptr<Texture> texture,
           SpriteRect rect, float pivotX, float pivotY, SpriteBorder border = {});

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    const SpriteRect& rect() const { return rect_; }
    float pivotX() const { return pivotX_; }
    float pivotY() const { return pivotY_; }
    const SpriteBorder& border() const { return border_; }

  private:
    void ReleaseContents() override;
    std::shared_ptr<Texture> texture_;
    SpriteRect rect_;
    float pivotX_, pivotY_;
    SpriteBorder border_;
};

// A font file, checked to be a scalable font with a Unicode character map that the glyph
// rasteriser reads. Text layout opens its face from the shared bytes, which stay alive
// as long as a face reads them even after the asset is destroyed.
class Font : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Font;
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    Font(std::string assetPath, std::string bundleName, Bytes bytes, std::string familyName,
         long glyphCount);

    static std::shared_ptr<Font> Decode(std::vector<std::uint8_t> bytes, std::string assetPath,
                                        std::string bundleName, std::string& error);

    // Empty once the asset is destroyed.
    const std::vector<std::uint8_t>& bytes() const;
    const Bytes& sharedBytes() const { return bytes_; }
    const std::string& familyName() const { return familyName_; }
    long glyphCount() const { return glyphCount_; }

  private:
    void ReleaseContents() override;
    Bytes bytes_;
    std::string familyName_;
    long glyphCount_;
};

}  // namespace engine
