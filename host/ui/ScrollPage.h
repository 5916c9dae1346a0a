#pragma once

#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/events/PointerEvents.h"
#include "engine/ui/widgets/ScrollView.h"
#include "engine/ui/widgets/Toggle.h"

// Makes the horizontal scroll view on its object snap page by page. The pages are the
// active children of the scroll view's content, at normalized positions i / (n - 1). A
// released drag moves at most one page, and only when it covered more than `ratio` of a
// page; otherwise the view springs back. Between drags the view eases toward the current
// page by `smooting` × the frame time of the remaining distance each frame.
class ScrollPage : public engine::Component,
                   public engine::BeginDragHandler,
                   public engine::EndDragHandler {
    CORVANE_COMPONENT("ScrollPage")

  public:
    // Told (number of pages, current page): when the pages are first counted, whenever
    // their number changes and whenever the current page changes.
    using PageChanged = std::function<void(int count, int index)>;

    engine::Ref<engine::ScrollView> rect;
    std::vector<float> pages;
    int currentPageIndex = 0;
    float ratio = 0.2f;
    float page_width = 1;
    float smooting = 4;
    float targethorizontal = 0;
    bool isDrag = false;
    bool isInit = false;
    PageChanged OnPageChanged;
    float startime = 0;
    // Seconds after start before any page work is done (the content's layout settles).
    float delay = 0.1f;

    void OnStart() override;
    void OnFrame() override;
    void OnBeginDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData& e) override;

  private:
    void CountPages();
    void EndDrag();
    void Announce();
    int announcements_ = 0;
};

// Page indicators of a ScrollPage: one toggle per page under `toggleGroup`, copied from
// `togglePrefab`, the current page's switched on.
class ScrollPageMark : public engine::Component, public engine::TemplateLinks {
    CORVANE_COMPONENT("ScrollPageMark")

  public:
    engine::Ref<ScrollPage> scrollPage;
    engine::Ref<engine::ToggleGroup> toggleGroup;
    engine::Ref<engine::Toggle> togglePrefab;
    std::vector<engine::Ref<engine::Toggle>> toggleList;

    // Takes the links of its template, then listens to `scrollPage` (replacing any
    // earlier listener).
    void OnCreate() override;
    void Listen();
    // Makes the indicators match `count` pages and switches the one at `index` on.
    void OnPageChanged(int count, int index);
};
