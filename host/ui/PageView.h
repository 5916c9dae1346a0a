#pragma once

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/widgets/Button.h"

namespace engine {
class SceneObject;
}

// One tab page: the button that shows it and the page object.
struct PageGroupData {
    engine::Ref<engine::Button> btn;
    engine::Ref<engine::SceneObject> page;
};

// Tab pages with one button each: exactly the current page is active, and every button
// but the current page's is interactable. Releasing a page button that was pressed while
// interactable (and not slid off before the release) switches to its page one frame
// later.
class PageView : public engine::Component, public engine::TemplateLinks {
    CORVANE_COMPONENT("PageView")

  public:
    std::vector<PageGroupData> m_Pages;
    int m_index = 0;

    int Index() const { return m_index; }
    // Clamps `index` to the last page, then to 0, and shows that page.
    void SetIndex(int index);

    void OnCreate() override;
    void OnStart() override;

  private:
    void HookButton(std::size_t page);
    engine::Routine SwitchNextFrame(int page);

    // Per page: a press on its button started while it was interactable.
    std::vector<char> pressed_;
};
