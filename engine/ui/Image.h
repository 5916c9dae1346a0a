#pragma once

#include <memory>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/ui/Graphic.h"

namespace engine {

// A textured rectangle: a sprite (or a whole texture) drawn over the object's rectangle,
// tinted by the graphic's colour.
//   Simple  the image stretched over the rectangle.
//   Sliced  the sprite's borders keep their pixel size at the corners, the edges stretch
//           along one axis and the centre along both (borders shrink evenly when the
//           rectangle is smaller than they are).
//   Filled  only `fillAmount` (0..1) of the rectangle, from the fill origin along the
//           fill direction; the rest is neither drawn nor hit.
class Image : public Graphic {
    CORVANE_COMPONENT("Image")

  public:
    enum class Type { Simple, Sliced, Filled };
    enum class FillMethod { Horizontal, Vertical };
    enum class FillOrigin { Start, End };  // left/bottom, right/top

    // One quad of the image's geometry: where it sits in local space (origin at the
    // pivot) and which part of the texture it shows (fractions of the texture size).
    struct Quad {
        Rect position;
        Rect uv;
    };

    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite);
    // The texture drawn: the sprite's, else the one set directly.
    std::shared_ptr<Texture> texture() const;
    void SetTexture(std::shared_ptr<Texture> texture);

    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    FillOrigin fillOrigin = FillOrigin::Start;
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);  // clamped to 0..1

    // Sizes the rectangle to the sprite's (or texture's) pixel size.
    void SetNativeSize();

    // The quads to draw, in drawing order.
    std::vector<Quad> Geometry() const;
    bool HitTest(Vec2 screenPoint) const override;

  private:
    Rect FilledRect(const Rect& r) const;
    std::shared_ptr<Sprite> sprite_;
    std::shared_ptr<Texture> texture_;
    float fillAmount_ = 1;
};

}  // namespace engine
