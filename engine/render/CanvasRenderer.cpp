#include "engine/render/CanvasRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/Camera.h"
#include "engine/render/CameraView.h"
#include "engine/render/GraphicMesh.h"
#include "engine/render/PostProcessEffect.h"
#include "engine/render/Renderers.h"
#include "engine/render/ScreenCapture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"

namespace engine {

namespace {

// One thing to draw: a graphic of a canvas or a renderer seen by a camera.
struct DrawItem {
    SortingKey key;
    Graphic* graphic = nullptr;
    const Renderer* renderer = nullptr;
    float distance = 0;  // of a renderer from the camera
    // A graphic's mesh and mask, once prepared for the frame.
    const GraphicMesh* mesh = nullptr;
    std::optional<PixelRect> clip = std::nullopt;
};

// Sorting layer, then order; at equal places renderers draw below canvases, farther
// renderers below nearer ones, and otherwise the earlier below the later.
bool DrawsBelow(const DrawItem& a, const DrawItem& b) {
    if (a.key.layer != b.key.layer) {
        return a.key.layer < b.key.layer;
    }
    if (a.key.order != b.key.order) {
        return a.key.order < b.key.order;
    }
    if ((a.renderer != nullptr) != (b.renderer != nullptr)) {
        return a.renderer != nullptr;
    }
    if (a.renderer != nullptr && a.distance != b.distance) {
        return a.distance > b.distance;
    }
    return a.key.sequence < b.key.sequence;
}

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
    for (Graphic* graphic : o->GetComponents<Graphic>()) {
        if (graphic->enabled()) {
            items.push_back({SortingKey{base.layer, base.order, seq}, graphic});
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

// Consecutive parts with the same texture and clip go to the backend as one draw.
class Batcher {
  public:
    explicit Batcher(RenderBackend& backend)
        : backend_(backend), vertices_(Buffers().vertices), indices_(Buffers().indices) {}
    ~Batcher() { Flush(); }

    void Add(const GraphicMesh::Part& part, const std::optional<PixelRect>& clip) {
        if (!vertices_.empty() && (part.texture != texture_ || clip != clip_)) {
            Flush();
        }
        texture_ = part.texture;
        clip_ = clip;
        const int base = static_cast<int>(vertices_.size());
        vertices_.insert(vertices_.end(), part.vertices.begin(), part.vertices.end());
        for (int i : part.indices) {
            indices_.push_back(base + i);
        }
    }
    void Flush() {
        if (!vertices_.empty()) {
            backend_.Draw(texture_, vertices_, indices_, clip_);
        }
        vertices_.clear();
        indices_.clear();
        texture_.reset();
    }

  private:
    // Kept from frame to frame, so a frame allocates nothing once they have grown.
    struct Storage {
        std::vector<RenderVertex> vertices;
        std::vector<int> indices;
    };
    static Storage& Buffers() {
        static Storage storage;
        return storage;
    }

    RenderBackend& backend_;
    std::shared_ptr<Texture> texture_;
    std::optional<PixelRect> clip_;
    std::vector<RenderVertex>& vertices_;
    std::vector<int>& indices_;
};

GraphicMeshCache& Meshes() {
    static GraphicMeshCache cache;
    return cache;
}

// Gives every graphic of `items` its mesh and mask for a frame `screenHeight` high and
// drops those that show nothing.
void Prepare(std::vector<DrawItem>& items, float screenHeight) {
    std::erase_if(items, [screenHeight](DrawItem& item) {
        Graphic& graphic = *item.graphic;
        const float alpha = InteractionGroup::AlphaOf(graphic.sceneObject());
        item.mesh = &Meshes().Get(graphic, alpha, screenHeight);
        if (item.mesh->parts.empty()) {
            return true;
        }
        item.clip = ToPixels(RectMask::ClipOf(graphic.sceneObject()), screenHeight);
        return item.clip && (item.clip->width == 0 || item.clip->height == 0);
    });
}

// What a frame of canvases alone showed: when the next one would show the same, the
// backend shows the last frame again instead of drawing it.
struct FrameRecord {
    std::uint64_t backend = 0;  // its serial: a new backend at an old address never matches
    int width = 0;
    int height = 0;
    Color clear;
    std::vector<const Camera*> cameras;
    std::vector<std::pair<Camera::ClearFlags, Color>> cameraClears;
    std::vector<std::pair<const GraphicMesh*, std::optional<PixelRect>>> draws;
    bool operator==(const FrameRecord&) const = default;
};

FrameRecord& LastFrame() {
    static FrameRecord record;
    return record;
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

namespace {

// Hands what the camera drew to the enabled post-processing effects on its object, in
// order, and shows the last one's destination instead.
void PostProcess(RenderBackend& backend, const Camera& camera, int width, int height) {
    if (!PostProcessEffect::SupportedByDevice()) {
        return;
    }
    std::vector<PostProcessEffect*> effects;
    for (PostProcessEffect* e : camera.sceneObject()->GetComponents<PostProcessEffect>()) {
        if (e->enabled()) {
            effects.push_back(e);
        }
    }
    if (effects.empty()) {
        return;
    }
    std::shared_ptr<RenderTarget> drawn = RenderTarget::Create(width, height);
    if (!drawn || !backend.ReadPixels(*drawn)) {
        return;
    }
    std::shared_ptr<RenderTarget> source = drawn;
    for (PostProcessEffect* e : effects) {
        std::shared_ptr<RenderTarget> destination = RenderTarget::Create(width, height);
        e->OnRenderImage(*source, *destination);
        source = std::move(destination);
    }
    // An effect that passed the frame through costs no upload.
    if (source->pixels() != drawn->pixels()) {
        backend.WritePixels(*source);
    }
}

// Draws `items` (graphics, and renderers seen through `view`) in drawing order.
void DrawItems(RenderBackend& backend, std::vector<DrawItem>& items, const CameraView* view) {
    std::stable_sort(items.begin(), items.end(), DrawsBelow);
    Batcher batcher(backend);
    std::vector<GraphicMesh::Part> parts;
    for (const DrawItem& item : items) {
        if (item.graphic != nullptr) {
            for (const GraphicMesh::Part& part : item.mesh->parts) {
                batcher.Add(part, item.clip);
            }
            continue;
        }
        parts.clear();
        view->AppendMesh(*item.renderer, parts);
        for (const GraphicMesh::Part& part : parts) {
            batcher.Add(part, std::nullopt);
        }
    }
}

void AddRenderers(const std::vector<const Renderer*>& renderers, const CameraView& view,
                  std::vector<DrawItem>& items) {
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        const Renderer* r = renderers[i];
        const float distance = view.Depth(Transform::WorldMatrixOf(r->sceneObject()).translation);
        items.push_back(
            {SortingKey{r->sortingLayerIndex(), r->sortingOrder, static_cast<long long>(i)},
             nullptr, r, distance});
    }
}

}  // namespace

void CanvasRenderer::DrawFrame(RenderBackend& backend, Vec2 screen, Color clear) {
    const int width = std::max(1, static_cast<int>(std::lround(screen.x)));
    const int height = std::max(1, static_cast<int>(std::lround(screen.y)));
    std::vector<DrawItem> canvasItems;
    long long sequence = 0;
    for (Canvas* c : std::vector<Canvas*>(Canvas::All())) {
        if (!c->IsAlive() || !c->enabled() || !c->isRootCanvas() ||
            !c->sceneObject()->activeInHierarchy()) {
            continue;
        }
        c->FitToScreen(screen);
        Collect(c->sceneObject(), {}, sequence, canvasItems);
    }
    std::vector<Camera*> toTargets, toScreen;
    for (Camera* camera : Camera::All()) {
        if (camera->IsAlive() && camera->isActiveAndEnabled()) {
            const bool target = camera->targetTexture && !camera->targetTexture->released();
            (target ? toTargets : toScreen).push_back(camera);
        }
    }
    const auto byDepth = [](const Camera* a, const Camera* b) { return a->depth < b->depth; };
    std::stable_sort(toTargets.begin(), toTargets.end(), byDepth);
    std::stable_sort(toScreen.begin(), toScreen.end(), byDepth);
    std::vector<const Renderer*> renderers;
    if (!toTargets.empty() || !toScreen.empty()) {
        for (const Renderer* r : Renderer::All()) {
            if (r->IsAlive() && r->isVisible()) {
                renderers.push_back(r);
            }
        }
    }

    const std::uint64_t builds = Meshes().builds();
    Prepare(canvasItems, static_cast<float>(height));
    // A frame of canvases alone (no renderer or effect, whose pixels may change on their
    // own) that would show what the last one showed is not drawn again.
    bool effects = false;
    for (const Camera* camera : toScreen) {
        for (const PostProcessEffect* e :
             camera->sceneObject()->GetComponents<PostProcessEffect>()) {
            effects = effects || e->enabled();
        }
    }
    FrameRecord record;
    if (renderers.empty() && !effects) {
        std::stable_sort(canvasItems.begin(), canvasItems.end(), DrawsBelow);
        record = {backend.serial(), width, height, clear, {}, {}, {}};
        for (const Camera* camera : toScreen) {
            record.cameras.push_back(camera);
            record.cameraClears.emplace_back(camera->clearFlags, camera->backgroundColor);
        }
        for (const DrawItem& item : canvasItems) {
            record.draws.emplace_back(item.mesh, item.clip);
        }
        if (Meshes().builds() == builds && record == LastFrame()) {
            backend.RepeatFrame();
            Meshes().EndFrame();
            return;
        }
    }
    LastFrame() = std::move(record);

    const bool firstClears =
        !toScreen.empty() && toScreen.front()->clearFlags == Camera::ClearFlags::SolidColor;
    backend.BeginFrame(width, height, firstClears ? toScreen.front()->backgroundColor : clear);
    std::vector<DrawItem> items;
    // Cameras with targets draw first, each into its own target.
    for (Camera* camera : toTargets) {
        RenderTarget& target = *camera->targetTexture;
        const bool clears = camera->clearFlags == Camera::ClearFlags::SolidColor;
        backend.BeginTarget(target.width(), target.height(),
                            clears ? camera->backgroundColor : Color{0, 0, 0, 0});
        const CameraView view(*camera, target.width(), target.height());
        items.clear();
        AddRenderers(renderers, view, items);
        DrawItems(backend, items, &view);
        PostProcess(backend, *camera, target.width(), target.height());
        backend.EndTarget(target);
    }
    // Then the screen's cameras; the last one draws the canvases with its renderers, so
    // canvases and renderers interleave by their sorting places.
    const std::size_t passes = std::max<std::size_t>(1, toScreen.size());
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const Camera* camera = pass < toScreen.size() ? toScreen[pass] : nullptr;
        items.clear();
        std::optional<CameraView> view;
        if (camera != nullptr) {
            if (pass > 0 && camera->clearFlags == Camera::ClearFlags::SolidColor) {
                backend.Clear(camera->backgroundColor);
            }
            view.emplace(*camera, width, height);
            AddRenderers(renderers, *view, items);
        }
        if (pass + 1 == passes) {
            items.insert(items.end(), canvasItems.begin(), canvasItems.end());
        }
        DrawItems(backend, items, view ? &*view : nullptr);
        if (camera != nullptr) {
            PostProcess(backend, *camera, width, height);
        }
    }
    backend.EndFrame();
    Meshes().EndFrame();
}

const GraphicMeshCache& CanvasRenderer::meshes() {
    return Meshes();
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
