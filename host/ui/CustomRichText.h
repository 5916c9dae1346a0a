#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/ui/LayoutRect.h"

namespace engine {
class Font;
class ObjectTemplate;
class SceneObject;
namespace text {
class FontChain;
}
}  // namespace engine

namespace Corvane {

enum class RichType { Text = 0, Rect = 1 };

// One element of a rich text: a run of text with its look, or a rectangle that flows like
// a word.
struct RichElementData {
    RichType type = RichType::Text;
    std::string content;
    bool with_line = false;
    engine::Color color{1, 1, 1, 1};
    int font_size = 14;
    engine::Ref<engine::LayoutRect> rect;
    // The rectangle's width and height when the element was made; every layout uses it.
    engine::Vec2 original_size;
    // Called with no arguments when the text is clicked; empty for none.
    std::function<void()> call_back;
    // A piece the rich text cut from one of its texts (it owns the piece's object).
    bool piece = false;

    explicit RichElementData(engine::LayoutRect* rect);
    explicit RichElementData(std::string content);
};

// Chat-style rich text in a box of fixed width: runs of text with their own colour, size,
// underline and click function, mixed with rectangles the scripts hand in. Texts are
// measured with the glyph records of the shared text template's font and cut into one text
// label per line segment; rectangles flow like words. After layout every piece is anchored
// proportionally inside the box and centred on its line; lines are left-aligned, and a
// one-line message of the local player (`isMe`) is right-aligned. The box grows in height
// to fit (or keeps its height and takes the width W when it does not wrap).
//
// Pieces are laid out once: a later DrawOrRefresh flows the pieces of earlier layouts as
// rectangles with the sizes they got then, and new elements continue after them.
class CustomRichText : public engine::Component {
    CORVANE_COMPONENT("CustomRichText")

  public:
    // The height added to a glyph's size to give a text piece's height.
    static constexpr float _edge = 8;
    // Space a piece's anchor box gets beyond its width, which also separates pieces.
    static constexpr float kPieceSpacing = 3;
    static constexpr const char* kTemplatePath = "UI/Chat/text_for_rich";

    // Loads the text template through the asset manager; when it arrives it replaces the
    // shared template and font. Until then pieces are plain text labels in the default font.
    static void Init();
    // The shared template every text piece and underline is copied from (null: none), and
    // the font of its text label (null: the default font).
    static void SetTemplate(std::shared_ptr<engine::ObjectTemplate> objectTemplate);
    static std::shared_ptr<engine::ObjectTemplate> text_prefab;
    static std::shared_ptr<engine::Font> m_font;

    // A new top-level scene object with a layout rectangle of size (width, 0) carrying a
    // rich text of width `width`.
    static CustomRichText* Create(float width);

    void OnCreate() override;

    engine::LayoutRect* Rect() const { return m_rect.Get(); }
    void SetRect(engine::LayoutRect* rect) { m_rect = engine::Ref<engine::LayoutRect>(rect); }
    // The box width W, measured from the rectangle at creation.
    float Width() const { return m_width; }

    bool mVertical = true;
    // When positive, layout first drops the oldest elements beyond this count.
    int MaxElement = 0;
    // For the scripts: rectangles handed to AddRect must have point anchors.
    std::string warn = "警告！！锚点必须是一个点，不能展开";
    // The largest right edge placement has reached since creation (never reset).
    float max_width = 0;
    float GetMaxWidth() const { return max_width; }

    void AddText(std::string content, engine::Color color, int size, bool with_line = false,
                 std::function<void()> call_back = {});
    void AddText(std::string content, int size);
    // Appends the object's layout rectangle; an object without one is logged and skipped.
    void AddRect(engine::SceneObject* object);
    void AddRect(engine::LayoutRect* rect);

    // Lays out every element (see the class comment).
    void DrawOrRefresh(bool isMe);

    // The elements in display order, and the state of the last layout.
    const std::vector<RichElementData>& elements() const { return m_elementList; }
    float m_height = 0;
    std::vector<float> line_heights;
    std::vector<std::vector<engine::Ref<engine::LayoutRect>>> childs;

  private:
    void CutText(const RichElementData& element, std::vector<RichElementData>& into);
    engine::LayoutRect* GenTextRect(const RichElementData& element, engine::Vec2 size,
                                    const std::u32string& text, std::size_t start,
                                    std::size_t length);
    void DrawRect(engine::LayoutRect* r);
    void ChangeLine();
    void AdjustPos(bool isMe);
    void Trim();

    engine::Ref<engine::LayoutRect> m_rect;
    float m_width = 0;
    std::vector<RichElementData> m_elementList;
    float cur_line_height = 0;
    std::vector<engine::Ref<engine::LayoutRect>> cur_child;
    engine::Vec3 next_put_pos;
};

// The text chain pieces are measured with: the template font's, or the default one.
engine::text::FontChain& RichTextFont();

}  // namespace Corvane
