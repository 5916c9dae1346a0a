/*
 * Snaps a scroll view to pages and keeps a set of toggles in step with it. Once the start delay
 * has passed, each frame counts the active children and eases the view toward targethorizontal.
 * The drag events do not move the view themselves: the begin event suspends the easing through
 * isDrag, and the end event chooses the page and with it the next target. Changes of page or count
 * leave through OnPageChanged, where the indicator component adds, removes and switches its
 * toggles.
 */
#include "host/ui/ScrollPage.h"

#include <algorithm>

#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/LayoutRect.h"

namespace {

const bool kRegistered = [] {
    using engine::ComponentRegistry;
    using engine::Field;
    ComponentRegistry::Register<ScrollPage>({
        Field("currentPageIndex", &ScrollPage::currentPageIndex),
        Field("ratio", &ScrollPage::ratio),
        Field("smooting", &ScrollPage::smooting),
        Field("delay", &ScrollPage::delay),
    });
    ComponentRegistry::Register<ScrollPageMark>({
        engine::LinkField<ScrollPageMark, ScrollPage>("scrollPage", &ScrollPageMark::scrollPage,
                                                      "scroll page"),
        engine::LinkField<ScrollPageMark, engine::ToggleGroup>(
            "toggleGroup", &ScrollPageMark::toggleGroup, "toggle group"),
        engine::LinkField<ScrollPageMark, engine::Toggle>("togglePrefab",
                                                          &ScrollPageMark::togglePrefab, "toggle"),
    });
    return true;
}();

double Now() {
    return engine::Application::Instance().time();
}

}  // namespace

void ScrollPage::OnStart() {
    rect = engine::Ref<engine::ScrollView>(GetComponent<engine::ScrollView>());
    startime = static_cast<float>(Now());
}

void ScrollPage::OnFrame() {
    if (Now() < startime + delay) {
        return;
    }
    // Counting comes before the drag test, so a page added or removed in mid-drag is still
    // noticed; the re-snap it causes clears isDrag, and easing can resume in this same frame.
    CountPages();
    engine::ScrollView* view = rect.Get();
    if (isDrag || pages.empty() || view == nullptr) {
        return;
    }
    const float dt = static_cast<float>(engine::Application::Instance().deltaTime());
    // At smooting 4 a frame of 0.02 s covers 0.08 of the remaining distance, and one of 0.25 s or
    // longer lands on the target; without the clamp a long frame would overshoot.
    const float t = std::clamp(dt * smooting, 0.0f, 1.0f);
    const float from = view->horizontalNormalizedPosition();
    view->SetHorizontalNormalizedPosition(from + (targethorizontal - from) * t);
}

void ScrollPage::CountPages() {
    engine::ScrollView* view = rect.Get();
    engine::LayoutRect* content = view != nullptr ? view->content.Get() : nullptr;
    if (content == nullptr) {
        return;
    }
    const engine::SceneObject* holder = content->sceneObject();
    int n = 0;
    for (std::size_t i = 0; i < holder->childCount(); ++i) {
        n += holder->GetChild(i)->activeSelf() ? 1 : 0;
    }
    // Five active children give 1 / 4 = 0.25. One active child would divide by zero, so page_width
    // keeps its former value, which decides nothing: with a single page EndDrag returns before its
    // threshold tests for any nonzero d.
    if (holder->childCount() == 0) {
        page_width = -1;
    } else if (n != 1) {
        page_width = 1.0f / static_cast<float>(n - 1);
    }
    // Only the number is compared, so exchanging one active child for another leaves the table as
    // it is. Five pages give 0, 0.25, 0.5, 0.75 and 1.
    const bool changed = n != static_cast<int>(pages.size());
    if (changed) {
        // No active pages leave an empty table (nothing to snap to), so the count is
        // settled once rather than again every frame.
        pages.clear();
        for (int i = 0; i < n; ++i) {
            pages.push_back(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f);
        }
    }
    // The first count is announced before any re-snap below, so a listener sees the
    // count before a change of page.
    const int before = announcements_;
    if (!isInit) {
        isInit = true;
        if (OnPageChanged) {
            ++announcements_;
            OnPageChanged(static_cast<int>(pages.size()), 0);
        }
    }
    // EndDrag serves as the re-snap: it brings currentPageIndex into the new range and may
    // announce a change of page itself. The moved announcements_ shows that, and the plain
    // announcement is then left out.
    if (changed) {
        EndDrag();
        // A new count with the same page is announced too, so indicators follow it.
        if (announcements_ == before) {
            Announce();
        }
    }
}

void ScrollPage::OnBeginDrag(engine::PointerEventData&) {
    isDrag = true;
}

void ScrollPage::OnEndDrag(engine::PointerEventData&) {
    EndDrag();
}

void ScrollPage::Announce() {
    if (OnPageChanged) {
        ++announcements_;
        OnPageChanged(static_cast<int>(pages.size()), currentPageIndex);
    }
}

void ScrollPage::EndDrag() {
    isDrag = false;
    engine::ScrollView* view = rect.Get();
    if (pages.empty() || view == nullptr) {
        return;
    }
    const int last = static_cast<int>(pages.size()) - 1;
    // Fewer pages than before: the current page is the last one that is left.
    if (currentPageIndex > last || currentPageIndex < 0) {
        // Must precede the table lookup below, which would otherwise read out of bounds. Page 4
        // with three pages left becomes page 2, target 1.
        currentPageIndex = std::clamp(currentPageIndex, 0, last);
        targethorizontal = pages[static_cast<std::size_t>(currentPageIndex)];
        Announce();
    }
    const float d =
        pages[static_cast<std::size_t>(currentPageIndex)] - view->horizontalNormalizedPosition();
    const float threshold = page_width * ratio;
    int candidate = currentPageIndex;
    if (currentPageIndex == 0 && d > 0) {
        return;
    }
    if (d < 0) {
        if (currentPageIndex == last) {
            return;
        }
        if (d < -threshold) {
            candidate = currentPageIndex + 1;
        }
    }
    if (d > 0 && d > threshold) {
        candidate = currentPageIndex - 1;
    }
    if (candidate != currentPageIndex) {
        currentPageIndex = candidate;
        Announce();
    }
    targethorizontal = pages[static_cast<std::size_t>(candidate)];
}

void ScrollPageMark::OnCreate() {
    RunLinks();
    Listen();
}

void ScrollPageMark::Listen() {
    ScrollPage* page = scrollPage.Get();
    if (page == nullptr) {
        return;
    }
    // The listener holds a Ref and not the bare pointer, so a call after this mark is destroyed
    // does nothing.
    engine::Ref<ScrollPageMark> self(this);
    page->OnPageChanged = [self](int count, int index) {
        if (ScrollPageMark* mark = self.Get()) {
            mark->OnPageChanged(count, index);
        }
    };
}

void ScrollPageMark::OnPageChanged(int count, int index) {
    // Indicators destroyed from outside no longer count.
    std::erase_if(toggleList, [](const engine::Ref<engine::Toggle>& t) { return !t; });
    engine::Toggle* prefab = togglePrefab.Get();
    engine::ToggleGroup* group = toggleGroup.Get();
    while (static_cast<int>(toggleList.size()) < count && prefab != nullptr && group != nullptr) {
        engine::SceneObject* copy =
            engine::InstantiateCopy(*prefab->sceneObject(), group->sceneObject());
        auto* toggle = copy != nullptr ? copy->GetComponent<engine::Toggle>() : nullptr;
        if (toggle == nullptr) {
            break;
        }
        copy->SetActive(true);
        copy->transform()->SetLocalScale({1, 1, 1});
        copy->transform()->SetLocalPosition({0, 0, 0});
        // One indicator on at a time: the copies belong to the group they sit in.
        toggle->SetGroup(group);
        toggleList.emplace_back(toggle);
    }
    // The max keeps a negative count from popping an empty list. Dead entries were erased above,
    // which is why the toggle is used here without a null test.
    while (static_cast<int>(toggleList.size()) > std::max(count, 0)) {
        engine::Toggle* toggle = toggleList.back().Get();
        toggleList.pop_back();
        engine::DestroyImmediate(toggle->sceneObject());
    }
    // The list can be shorter than count, for instance without a prefab, so index is checked
    // against the list itself.
    if (index >= 0 && index < static_cast<int>(toggleList.size())) {
        toggleList[static_cast<std::size_t>(index)]->SetIsOn(true);
    }
}
