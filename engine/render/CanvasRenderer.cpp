#include "engine/render/CanvasRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/ScreenCapture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"

namespace engine {

namespace {

struct DrawItem {
    SortingKey key;
    const Image* image;
};

void Collect(SceneObject* o, SortingKey base, long long& sequence, std::vector<DrawItem>& items) {
    if (!o->activeSelf()) {
        return;
    }
    for (Canvas* c : o->GetComponents<Canvas>()) {
        if (c->enabled()) {
            base.layer = c->effectiveSortingLayer();
            base.order = c->effectiveSortingOrder();
            break;
        }
    }
    const long long seq = sequence++;
    for (const Image* image : o->GetComponents<Image>()) {
        if (image->enabled()) {
            items.push_back({SortingKey{base.layer, base.order, seq}, image});
        }
    }
    for (std::size_t i = 0, n = o->childCount(); i < n; ++i) {
        Collect(o->GetChild(i), base, sequence, items);
    }
}

std::optional<PixelRect> ToPixels(const std::optional<Rect>& clip, float screenHeight) {
    if (!clip) {
        return std::nullopt;
    }
    const int x0 = static_cast<int>(std::floor(clip->x));
    const int x1 = static_cast<int>(std::ceil(clip->x + clip->width));
    const int top = static_cast<int>(std::floor(screenHeight - (clip->y + clip->height)));
    const int bottom = static_cast<int>(std::ceil(screenHeight - clip->y));
    return PixelRect{x0, top, std::max(0, x1 - x0), std::max(0, bottom - top)};
}

void DrawImage(RenderBackend& backend, const Image& image, float screenHeight) {
    const LayoutRect* rect = image.rect();
    if (rect == nullptr) {
        return;
    }
    Color color = image.color();
    color.a *= InteractionGroup::AlphaOf(image.sceneObject());
    if (color.a <= 0) {
        return;
    }
    const std::optional<PixelRect> clip =
        ToPixels(RectMask::ClipOf(image.sceneObject()), screenHeight);
    if (clip && (clip->width == 0 || clip->height == 0)) {
        return;
    }
    std::vector<RenderVertex> vertices;
    std::vector<int> indices;
    for (const Image::Quad& q : image.Geometry()) {
        if (q.position.width <= 0 || q.position.height <= 0) {
            continue;
        }
        const int first = static_cast<int>(vertices.size());
        const float xs[2] = {q.position.x, q.position.x + q.position.width};
        const float ys[2] = {q.position.y, q.position.y + q.position.height};
        const float us[2] = {q.uv.x, q.uv.x + q.uv.width};
        const float vs[2] = {q.uv.y, q.uv.y + q.uv.height};
        // Corners: bottom-left, top-left, top-right, bottom-right. Texture rows and
        // frame rows run from the top; the UI's y runs up.
        const int corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corner) {
            const Vec3 world = rect->TransformPoint(Vec3{xs[c[0]], ys[c[1]], 0});
            vertices.push_back(
                {Vec2{world.x, screenHeight - world.y}, color, Vec2{us[c[0]], 1 - vs[c[1]]}});
        }
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    backend.Draw(image.texture(), vertices, indices, clip);
}

// Screen capture from the backend's last frame: (x, y) is the lower-left corner of the
// rectangle in pixels from the screen's lower-left; rows go out from the top.
bool ReadLastFrame(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba) {
    std::shared_ptr<RenderTarget> frame = RenderBackend::Current().ReadFrame();
    if (!frame || width < 0 || height < 0 ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return false;
    }
    const int fw = frame->width(), fh = frame->height();
    for (int r = 0; r < height; ++r) {
        const int row = fh - 1 - (y + height - 1 - r);  // frame row from the top
        if (row < 0 || row >= fh) {
            continue;
        }
        for (int c = 0; c < width; ++c) {
            const int col = x + c;
            if (col < 0 || col >= fw) {
                continue;
            }
            const std::uint8_t* from =
                frame->pixels().data() + (static_cast<std::size_t>(row) * fw + col) * 4;
            std::copy_n(from, 4, rgba.data() + (static_cast<std::size_t>(r) * width + c) * 4);
        }
    }
    return true;
}

int& ServiceId() {
    static int id = -1;
    return id;
}

}  // namespace

void CanvasRenderer::DrawFrame(RenderBackend& backend, Vec2 screen, Color clear) {
    const int width = std::max(1, static_cast<int>(std::lround(screen.x)));
    const int height = std::max(1, static_cast<int>(std::lround(screen.y)));
    std::vector<DrawItem> items;
    long long sequence = 0;
    for (Canvas* c : std::vector<Canvas*>(Canvas::All())) {
        if (!c->IsAlive() || !c->enabled() || !c->isRootCanvas() ||
            !c->sceneObject()->activeInHierarchy()) {
            continue;
        }
        c->FitToScreen(screen);
        Collect(c->sceneObject(), {}, sequence, items);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.key < b.key; });
    backend.BeginFrame(width, height, clear);
    for (const DrawItem& item : items) {
        DrawImage(backend, *item.image, static_cast<float>(height));
    }
    backend.EndFrame();
}

void CanvasRenderer::Attach(Color clear) {
    Detach();
    ServiceId() = Application::Instance().AddFrameService(
        [clear] { DrawFrame(RenderBackend::Current(), Screen::size(), clear); },
        FramePhase::Render);
    ScreenCapture::SetReader(ReadLastFrame);
}

void CanvasRenderer::Detach() {
    if (ServiceId() >= 0) {
        Application::Instance().RemoveFrameService(ServiceId());
        ServiceId() = -1;
        ScreenCapture::SetReader(nullptr);
    }
}

}  // namespace engine
