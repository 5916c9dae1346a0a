/*
 * Flows queued texts and rectangles into lines inside a box. AddText and AddRect only queue
 * elements; DrawOrRefresh trims the queue, cuts texts into label pieces, places everything from
 * the top left and finally turns the positions into proportional anchors. The placing steps share
 * a cursor, the current line's height and its pieces, which ChangeLine moves into the per-line
 * lists that AdjustPos reads. Each text element is replaced by its pieces, so a later layout sees
 * rectangles only. The template and font are static and shared by all instances.
 */
#include "host/ui/CustomRichText.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/Asset.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/text/Utf.h"
#include "engine/ui/widgets/Button.h"
#include "host/assets/ResourceManager.h"
#include "host/framework/Facade.h"
#include "host/shell/NotiConst.h"

namespace Corvane {

using engine::LayoutRect;
using engine::SceneObject;
using engine::TextLabel;
using engine::Vec2;
using engine::Vec3;

// Registration happens as a side effect of this initializer; the three fields are registered under
// the names given here.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<CustomRichText>({
        engine::Field("mVertical", &CustomRichText::mVertical),
        engine::Field("MaxElement", &CustomRichText::MaxElement),
        engine::Field("warn", &CustomRichText::warn),
    });

std::shared_ptr<engine::ObjectTemplate> CustomRichText::text_prefab;
std::shared_ptr<engine::Font> CustomRichText::m_font;

RichElementData::RichElementData(LayoutRect* r) : type(RichType::Rect), rect(r) {
    // The size is taken now because AdjustPos later stretches the rectangle; DrawOrRefresh
    // restores this value before each new layout.
    if (r != nullptr) {
        original_size = r->rectSize();
    }
}

RichElementData::RichElementData(std::string text)
    : type(RichType::Text), content(std::move(text)) {}

namespace {

TextLabel* LabelOf(SceneObject* object) {
    return object->GetComponentInChildren<TextLabel>(true);
}

// A copy of the text template, or before one arrived a bare label in the default font;
// either way an object with a layout rectangle and a text label.
SceneObject* CopyTemplate() {
    SceneObject* object = nullptr;
    const auto& prefab = CustomRichText::text_prefab;
    if (prefab != nullptr && prefab->IsAlive()) {
        object = engine::Instantiate(*prefab);
    }
    if (object == nullptr) {
        object = SceneObject::Create("text_for_rich");
    }
    // GenTextRect uses the rectangle and the label without null checks, so both are added when the
    // template lacks them.
    if (object->GetComponent<LayoutRect>() == nullptr) {
        object->AddComponent<LayoutRect>();
    }
    if (LabelOf(object) == nullptr) {
        object->AddComponent<TextLabel>();
    }
    return object;
}

}  // namespace

engine::text::FontChain& RichTextFont() {
    // A font that is gone, or that has no chain, falls through to the default chain.
    if (CustomRichText::m_font != nullptr && CustomRichText::m_font->IsAlive()) {
        if (auto chain = engine::text::FontChain::ForAsset(CustomRichText::m_font)) {
            return *chain;  // kept alive by the font asset while it lives
        }
    }
    return engine::text::FontChain::Default();
}

void CustomRichText::SetTemplate(std::shared_ptr<engine::ObjectTemplate> objectTemplate) {
    text_prefab = std::move(objectTemplate);
    // Cleared first, so a null template or a failed copy leaves the default font and not that of
    // the former template.
    m_font.reset();
    if (text_prefab == nullptr) {
        return;
    }
    // The font is whatever the template's label resolves to when copied.
    SceneObject* probe = engine::Instantiate(*text_prefab);
    if (probe == nullptr) {
        return;
    }
    if (TextLabel* label = LabelOf(probe)) {
        m_font = label->font();
    }
    // The copy served only to read the font and must not stay in the scene.
    engine::DestroyImmediate(probe);
}

void CustomRichText::Init() {
    auto* res = AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
    if (res == nullptr) {
        engine::log::Error("CustomRichText.Init: there is no asset manager to load " +
                           std::string(kTemplatePath));
        return;
    }
    res->LoadPrefab(kTemplatePath, [](const AssetList& assets) {
        // An empty list and an asset of another type both end as null, and the template set before
        // then stays in use.
        auto first =
            assets.empty() ? nullptr : std::dynamic_pointer_cast<engine::ObjectTemplate>(assets[0]);
        if (first == nullptr) {
            engine::log::Error("CustomRichText.Init: " + std::string(kTemplatePath) +
                               " is not an object template");
            return;
        }
        SetTemplate(std::move(first));
    });
}

CustomRichText* CustomRichText::Create(float width) {
    SceneObject* object = SceneObject::Create("CustomRichText");
    auto* rect = object->AddComponent<LayoutRect>();
    // The size is set before the rich text is added, since OnCreate measures its width from this
    // rectangle.
    rect->SetSize({width, 0});
    auto* rich = object->AddComponent<CustomRichText>();
    rich->mVertical = true;
    return rich;
}

void CustomRichText::OnCreate() {
    // The width is measured only here: a later SetRect changes the box but not the width at which
    // lines wrap.
    m_rect = engine::Ref<LayoutRect>(GetComponent<LayoutRect>());
    // Measured whether or not the text wraps: a box that does not wrap takes this width.
    m_width = m_rect ? m_rect->rectSize().x : 0;
}

void CustomRichText::AddText(std::string content, engine::Color color, int size, bool with_line,
                             std::function<void()> call_back) {
    RichElementData e(std::move(content));
    e.color = color;
    e.font_size = size;
    e.with_line = with_line;
    e.call_back = std::move(call_back);
    m_elementList.push_back(std::move(e));
}

void CustomRichText::AddText(std::string content, int size) {
    AddText(std::move(content), engine::Color{1, 1, 1, 1}, size);
}

void CustomRichText::AddRect(SceneObject* object) {
    LayoutRect* rect = object != nullptr ? object->GetComponent<LayoutRect>() : nullptr;
    if (rect == nullptr) {
        engine::log::Info(
            "CustomRichText.AddRect: " +
            (object != nullptr ? "the object " + object->name() : "a missing object") +
            " has no layout rectangle; nothing added");
        return;
    }
    AddRect(rect);
}

void CustomRichText::AddRect(LayoutRect* rect) {
    if (rect == nullptr) {
        engine::log::Info("CustomRichText.AddRect: no layout rectangle; nothing added");
        return;
    }
    // Constructing the element records the rectangle's present size, so later resizing by the
    // caller does not affect the layout.
    m_elementList.emplace_back(rect);
}

void CustomRichText::Trim() {
    if (MaxElement <= 0 || m_elementList.size() <= static_cast<std::size_t>(MaxElement)) {
        return;
    }
    // With 12 elements and a MaxElement of 10, the first 2 go. Elements are counted as they stand
    // before cutting: a new text is one, but one cut into three pieces earlier counts as three.
    const std::size_t drop = m_elementList.size() - static_cast<std::size_t>(MaxElement);
    for (std::size_t i = 0; i < drop; ++i) {
        RichElementData& e = m_elementList[i];
        LayoutRect* rect = e.rect.Get();
        if (rect == nullptr) {
            continue;  // a text never laid out, or a rectangle already destroyed
        }
        if (e.piece) {
            // Nobody else holds the pieces the rich text cut; detached they would pile up.
            engine::Destroy(rect->sceneObject());
        } else {
            // This rectangle was handed in through AddRect, so it is only detached from the box
            // and not destroyed.
            rect->SetParent(nullptr, false);
        }
    }
    m_elementList.erase(m_elementList.begin(), m_elementList.begin() + static_cast<long>(drop));
}

void CustomRichText::DrawOrRefresh(bool isMe) {
    cur_line_height = 0;
    line_heights.clear();
    childs.clear();
    cur_child.clear();
    next_put_pos = {};
    m_height = 0;

    std::vector<RichElementData> laid;
    // Runs before placement, so dropped elements take up no room in the new layout.
    Trim();
    for (RichElementData& e : m_elementList) {
        if (e.type == RichType::Text) {
            // The pieces go into laid in place of the text, which keeps the display order and
            // stops the text from being cut again next time.
            CutText(e, laid);
            continue;
        }
        LayoutRect* rect = e.rect.Get();
        if (rect == nullptr) {
            continue;  // destroyed meanwhile: nothing left to place
        }
        // The last layout left stretched anchors here. They go back to a point before the size is
        // set, and the original size removes the spacing that AdjustPos added.
        rect->SetAnchorMin({0, 1});
        rect->SetAnchorMax({0, 1});
        rect->SetSize(e.original_size);
        DrawRect(rect);
        laid.push_back(std::move(e));
    }
    // Nothing has closed the last line yet; without this its height would be missing from m_height
    // and its pieces from childs.
    if (cur_line_height > 0) {
        ChangeLine();
    }
    m_elementList = std::move(laid);
    AdjustPos(isMe);
}

void CustomRichText::CutText(const RichElementData& element, std::vector<RichElementData>& into) {
    const std::u32string s = engine::text::DecodeUtf8(element.content);
    if (s.empty()) {
        return;
    }
    engine::text::FontChain& font = RichTextFont();
    const int size = engine::text::FontChain::ClampSize(element.font_size);
    // The whole text is prepared at this size before the loop reads its glyph records.
    font.Prepare(s, size);

    auto place = [&](std::size_t start, std::size_t length, Vec2 pieceSize) {
        // The element is built before DrawRect and AdjustPos touch the piece, so it records the
        // size measured here.
        if (LayoutRect* piece = GenTextRect(element, pieceSize, s, start, length)) {
            RichElementData e(piece);
            e.piece = true;
            into.push_back(std::move(e));
            DrawRect(piece);
        }
    };

    float pending = 0;  // width of s[start, i]
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const engine::text::GlyphRecord g = font.Glyph(s[i], size);
        pending += static_cast<float>(g.advance);
        const float height = static_cast<float>(g.size) + _edge;
        // Cuts greedily. With a width of 100, the cursor at 20 and advances of 30, the third
        // character reaches 110: the first two become a piece 60 wide, and the third starts the
        // next line with pending back at 30.
        if (mVertical && next_put_pos.x + pending > m_width) {
            if (start < i) {
                place(start, i - start, {pending - static_cast<float>(g.advance), height});
                ChangeLine();
                start = i;
                pending = static_cast<float>(g.advance);
            } else if (next_put_pos.x > 0) {
                // Not even the text's first character fits after what the line holds: the
                // text starts on the next line, measured from its start.
                ChangeLine();
            }
        }
        // Comes after the wrap test, so a last character that did not fit becomes a piece of its
        // own on the new line.
        if (i + 1 == s.size()) {
            place(start, i + 1 - start, {pending, height});
        }
    }
}

LayoutRect* CustomRichText::GenTextRect(const RichElementData& element, Vec2 size,
                                        const std::u32string& text, std::size_t start,
                                        std::size_t length) {
    if (length == 0) {
        return nullptr;
    }
    SceneObject* piece = CopyTemplate();
    TextLabel* label = LabelOf(piece);
    label->SetFontSize(element.font_size);
    label->SetColor(element.color);
    label->SetText(engine::text::EncodeUtf8(text.substr(start, length)));
    const float preferred = label->preferredWidth();
    auto* rect = piece->GetComponent<LayoutRect>();
    rect->SetSize(size);

    if (element.with_line) {
        SceneObject* line = CopyTemplate();
        TextLabel* under = LabelOf(line);
        under->SetAlignment(engine::text::TextAnchor::MiddleCenter);
        under->SetColor(element.color);
        under->SetFontSize(element.font_size);
        under->SetText("_");
        const float unit = under->preferredWidth();
        // Whole underscores only: a text 50 wide with underscores 8 wide gets 6. A unit width of 0
        // gives none and avoids the division.
        const int count = unit > 0 ? static_cast<int>(std::trunc(preferred / unit)) : 0;
        under->SetText(std::string(static_cast<std::size_t>(std::max(count, 0)), '_'));
        auto* lineRect = line->GetComponent<LayoutRect>();
        lineRect->SetParent(rect, false);
        lineRect->SetLocalScale({1, 1, 1});
        // Anchored to the piece's corners with no size delta, the underline follows the piece when
        // AdjustPos stretches it.
        lineRect->SetAnchorMin({0, 0});
        lineRect->SetAnchorMax({1, 1});
        lineRect->SetSizeDelta({0, 0});
        lineRect->SetAnchoredPosition({0, 0});
    }
    if (element.call_back) {
        // A template may already carry a button, which is then reused.
        auto* button = piece->GetComponent<engine::Button>();
        if (button == nullptr) {
            button = piece->AddComponent<engine::Button>();
        }
        button->onClick.AddListener(element.call_back);
    }
    return rect;
}

void CustomRichText::DrawRect(LayoutRect* r) {
    if (r == nullptr) {
        return;
    }
    // Read before the anchors change and set again afterwards, so that re-anchoring does not alter
    // the size.
    const Vec2 size = r->rectSize();
    if (mVertical && next_put_pos.x + size.x > m_width) {
        ChangeLine();
    }
    if (LayoutRect* box = m_rect.Get()) {
        r->SetParent(box, false);
    }
    r->SetLocalScale({1, 1, 1});
    r->SetPivot({0, 1});
    r->SetAnchorMin({0, 1});
    r->SetAnchorMax({0, 1});
    // The cursor's y starts at 0 and falls with each line; with the pivot at the top left, this is
    // the piece's upper left corner.
    r->SetLocalPosition(next_put_pos);
    r->SetSize(size);
    next_put_pos.x += size.x;
    max_width = std::max(max_width, next_put_pos.x);
    cur_line_height = std::max(cur_line_height, size.y);
    cur_child.emplace_back(r);
}

void CustomRichText::ChangeLine() {
    next_put_pos.x = 0;
    next_put_pos.y -= cur_line_height;
    m_height += cur_line_height;
    // Pushed together with childs, so index j means the same line in both. After lines of 22 and
    // 30 the cursor is at y -52 and m_height is 52.
    line_heights.push_back(cur_line_height);
    childs.push_back(cur_child);
    cur_line_height = 0;
    cur_child.clear();
}

void CustomRichText::AdjustPos(bool isMe) {
    LayoutRect* box = m_rect.Get();
    if (box == nullptr) {
        return;
    }
    const float H = m_height;
    if (mVertical) {
        box->SetSize({box->rectSize().x, H});
    } else {
        box->SetSize({m_width, box->rectSize().y});
    }

    // Horizontal anchors are fractions of W. A box without width (a rectangle of width 0
    // at creation) measures them against its widest line instead, so nothing divides by 0.
    float W = m_width;
    if (W <= 0) {
        W = 0;
        for (const auto& line : childs) {
            float extent = 0;
            for (const auto& piece : line) {
                if (piece) {
                    extent += piece->rectSize().x + kPieceSpacing;
                }
            }
            W = std::max(W, extent);
        }
    }
    // Only a message that fits on one line moves to the right; with more lines all are
    // left-aligned.
    const bool rightAligned = isMe && childs.size() == 1;

    float above = 0;
    for (std::size_t j = 0; j < childs.size(); ++j) {
        const float lineHeight = line_heights[j];
        const float centre = above + 0.5f * lineHeight;
        above += lineHeight;
        std::vector<LayoutRect*> pieces;
        for (const auto& ref : childs[j]) {
            // Destroyed pieces are left out here, so pieces, sizes and xs share one index.
            if (LayoutRect* p = ref.Get()) {
                pieces.push_back(p);
            }
        }
        std::vector<Vec2> sizes;
        for (LayoutRect* p : pieces) {
            // All sizes are read before the loop below changes any anchors.
            sizes.push_back(p->rectSize());
        }
        std::vector<std::pair<float, float>> xs(pieces.size());
        if (rightAligned) {
            float x = W;
            // Fills from the right edge backwards, which keeps the reading order. With W 200 and
            // widths 40 and 50, the second piece spans 147 to 200 and the first 104 to 147.
            for (std::size_t k = pieces.size(); k-- > 0;) {
                const float right = x;
                x -= sizes[k].x + kPieceSpacing;
                xs[k] = {x, right};
            }
        } else {
            float x = 0;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                const float left = x;
                x += sizes[k].x + kPieceSpacing;
                xs[k] = {left, x};
            }
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            LayoutRect* p = pieces[k];
            const float h = sizes[k].y;
            p->SetPivot({0, 0.5f});
            // A layout of height 0 holds only pieces of height 0: they sit on the top edge.
            const float yMin = H > 0 ? (H - centre - 0.5f * h) / H : 1;
            // Anchors count from the bottom while centre counts from the top, hence H - centre.
            // With H 52, a second line of height 30 below one of 22 has its centre at 37, so a
            // piece 22 high runs from 4/52 to 26/52.
            const float yMax = H > 0 ? (H - centre + 0.5f * h) / H : 1;
            const float xMin = W > 0 ? xs[k].first / W : 0;
            const float xMax = W > 0 ? xs[k].second / W : 0;
            p->SetAnchorMin({xMin, yMin});
            p->SetAnchorMax({xMax, yMax});
            // With no size delta the piece fills its anchor box, so its width now includes
            // kPieceSpacing.
            p->SetSizeDelta({0, 0});
            p->SetAnchoredPosition({0, 0});
        }
    }
}

}  // namespace Corvane
