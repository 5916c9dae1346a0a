/*
 * Turns a sprite or texture, a rectangle and a draw mode into textured quads, and binds those
 * settings to JSON fields. Geometry takes the rectangle from the layout component, works out which
 * part of the texture to show, and emits one quad, or up to nine when sliced. Geometry and HitTest
 * share FilledRect, so the drawn part and the hit part agree. The sprite, texture and fill amount
 * setters mark the graphic dirty.
 */
#include "engine/ui/Image.h"

#include <algorithm>

#include "engine/assets/Instantiate.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"

namespace engine {
namespace {

template <class A>
ComponentField AssetField(std::string name, void (Image::*set)(std::shared_ptr<A>)) {
    // Reading the field gives null whatever is set, since the image holds the resolved asset and
    // not the reference it came from.
    return Field<Image>(
        std::move(name), [](const Image&) { return nlohmann::json(); },
        [set, name](Image& image, const nlohmann::json& v) {
            auto asset = std::dynamic_pointer_cast<A>(ResolveAsset(v));
            // Null JSON may resolve to no asset and then clears the current one; any other value
            // that yields no A is an error, thrown before the setter runs.
            if (asset == nullptr && !v.is_null()) {
                throw std::invalid_argument("the referenced asset is missing or of another type");
            }
            (image.*set)(std::move(asset));
        });
}

std::vector<ComponentField> ImageFields() {
    std::vector<ComponentField> fields = Graphic::Fields<Image>();
    fields.push_back(AssetField<Sprite>("sprite", &Image::SetSprite));
    fields.push_back(AssetField<Texture>("texture", &Image::SetTexture));
    fields.push_back(EnumField("type", &Image::type, {"Simple", "Sliced", "Filled"}));
    fields.push_back(EnumField("fillMethod", &Image::fillMethod, {"Horizontal", "Vertical"}));
    fields.push_back(EnumField("fillOrigin", &Image::fillOrigin, {"Start", "End"}));
    fields.push_back(Field<Image>(
        "fillAmount", [](const Image& i) { return i.fillAmount(); },
        [](Image& i, const nlohmann::json& v) { i.SetFillAmount(v.get<float>()); }));
    return fields;
}

}  // namespace

void detail::RegisterImage() {
    ComponentRegistry::Register<Image>(ImageFields());
}

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
    sprite_ = std::move(sprite);
    SetDirty();
}

std::shared_ptr<Texture> Image::texture() const {
    // A sprite takes precedence even when its own texture is null; texture_ is not a fallback for
    // that case.
    return sprite_ != nullptr ? sprite_->texture() : texture_;
}

void Image::SetTexture(std::shared_ptr<Texture> texture) {
    texture_ = std::move(texture);
    SetDirty();
}

void Image::SetFillAmount(float amount) {
    // FilledRect relies on this range to stay inside the rectangle.
    fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
    SetDirty();
}

void Image::SetNativeSize() {
    LayoutRect* r = rect();
    if (r == nullptr) {
        return;
    }
    // A sprite counts with its own region, not with the size of the texture it is cut from.
    if (sprite_ != nullptr) {
        r->SetSize({sprite_->rect().width, sprite_->rect().height});
    } else if (const std::shared_ptr<Texture> t = texture()) {
        r->SetSize({static_cast<float>(t->width()), static_cast<float>(t->height())});
    }
}

Rect Image::FilledRect(const Rect& r) const {
    Rect out = r;
    if (fillMethod == FillMethod::Horizontal) {
        out.width = r.width * fillAmount_;
        // Filling from the end moves the start instead: x -50, width 100 and amount 0.25 give
        // width 25 at x 25, so the right edge stays at 50.
        if (fillOrigin == FillOrigin::End) {
            out.x = r.x + r.width - out.width;
        }
    } else {
        out.height = r.height * fillAmount_;
        if (fillOrigin == FillOrigin::End) {
            out.y = r.y + r.height - out.height;
        }
    }
    return out;
}

std::vector<Image::Quad> Image::Geometry() const {
    const LayoutRect* lr = rect();
    if (lr == nullptr) {
        return {};
    }
    const Rect r = lr->rect();
    const std::shared_ptr<Texture> tex = texture();
    // A missing or empty texture counts as 1 pixel, which keeps the divisions below from dividing
    // by zero.
    const float tw = tex != nullptr && tex->width() > 0 ? static_cast<float>(tex->width()) : 1;
    const float th = tex != nullptr && tex->height() > 0 ? static_cast<float>(tex->height()) : 1;
    Rect uv{0, 0, 1, 1};
    if (sprite_ != nullptr && tex != nullptr) {
        const SpriteRect& s = sprite_->rect();
        uv = {s.x / tw, s.y / th, s.width / tw, s.height / th};
    }
    if (type == Type::Filled) {
        const Rect filled = FilledRect(r);
        // The texture part is cut in the same proportions as the rectangle, so the image is
        // revealed rather than squeezed. A quarter filled from the right starts at 0.75 of
        // uv.width and spans 0.25 of it.
        const Rect fuv{uv.x + (r.width > 0 ? (filled.x - r.x) / r.width * uv.width : 0),
                       uv.y + (r.height > 0 ? (filled.y - r.y) / r.height * uv.height : 0),
                       uv.width * (r.width > 0 ? filled.width / r.width : 0),
                       uv.height * (r.height > 0 ? filled.height / r.height : 0)};
        return {Quad{filled, fuv}};
    }
    // Without a sprite there are no borders to slice by, so a sliced image falls back to one
    // stretched quad.
    if (type == Type::Simple || sprite_ == nullptr) {
        return {Quad{r, uv}};
    }
    // Sliced: three columns and three rows.
    SpriteBorder b = sprite_->border();
    // Borders of 30 and 30 on a width of 40 scale by 40/60 to 20 each, leaving no centre column.
    // The texture cuts below are not scaled, so the whole border art still shows, only smaller.
    const float shrinkX =
        b.left + b.right > r.width && b.left + b.right > 0 ? r.width / (b.left + b.right) : 1;
    const float shrinkY =
        b.bottom + b.top > r.height && b.bottom + b.top > 0 ? r.height / (b.bottom + b.top) : 1;
    const float xs[4] = {r.x, r.x + b.left * shrinkX, r.x + r.width - b.right * shrinkX,
                         r.x + r.width};
    const float ys[4] = {r.y, r.y + b.bottom * shrinkY, r.y + r.height - b.top * shrinkY,
                         r.y + r.height};
    const float us[4] = {uv.x, uv.x + b.left / tw, uv.x + uv.width - b.right / tw, uv.x + uv.width};
    const float vs[4] = {uv.y, uv.y + b.bottom / th, uv.y + uv.height - b.top / th,
                         uv.y + uv.height};
    std::vector<Quad> quads;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const Rect p{xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]};
            // Zero borders or a fully shrunk centre leave empty cells, which need no quad.
            if (p.width <= 0 || p.height <= 0) {
                continue;
            }
            quads.push_back(
                {p, Rect{us[col], vs[row], us[col + 1] - us[col], vs[row + 1] - vs[row]}});
        }
    }
    return quads;
}

bool Image::HitTest(Vec2 screenPoint) const {
    const LayoutRect* lr = rect();
    if (lr == nullptr) {
        return false;
    }
    const std::optional<Vec2> local = lr->PlanePointToLocal(screenPoint);
    if (!local) {
        return false;
    }
    const Rect r = lr->rect();
    return (type == Type::Filled ? FilledRect(r) : r).Contains(*local);
}

}  // namespace engine
