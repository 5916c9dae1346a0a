#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioSource.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/ScrollView.h"
#include "engine/ui/widgets/Toggle.h"
#include "host/ui/PageView.h"
#include "host/ui/ScrollPage.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;

class ScrollViewsTest : public engine::testing::UiTest {
  protected:
    SceneObject* Build(const std::string& json) {
        std::string error;
        auto t =
            ObjectTemplate::Parse(json, "prefabs/ui/pages.prefab", "prefabs/ui.kelbund", error);
        EXPECT_NE(t, nullptr) << error;
        return t != nullptr ? Instantiate(*t, canvas->sceneObject()) : nullptr;
    }
};

// Three tabs along the bottom, 100 x 50 each at x = 0, 150, 300; three pages above.
const char* kTabs = R"({"name": "Tabs",
  "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [500, 400]},
  "components": [{"type": "PageView", "fields": {"m_index": 1, "m_Pages": [
    {"btn": {"$object": "B0"}, "page": {"$object": "P0"}},
    {"btn": {"$object": "B1"}, "page": {"$object": "P1"}},
    {"btn": {"$object": "B2"}, "page": {"$object": "P2"}}]}}],
  "children": [
    {"name": "B0", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [100, 50]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "B1", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "position": [150, 0], "size": [100, 50]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "B2", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "position": [300, 0], "size": [100, 50]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "P0"}, {"name": "P1"}, {"name": "P2"}]})";

TEST_F(ScrollViewsTest, PageViewShowsOnePageAndSwitchesAFrameAfterARelease) {
    SceneObject* tabs = Build(kTabs);
    ASSERT_NE(tabs, nullptr);
    auto* view = tabs->GetComponent<PageView>();
    auto shown = [&] {
        std::string out;
        for (const PageGroupData& p : view->m_Pages) {
            out += p.page->activeSelf() ? (p.btn->interactable() ? "?" : "#") : ".";
        }
        return out;  // '#': the shown page with its button idle
    };
    Frame();  // started: the template's page 1
    EXPECT_EQ(shown(), ".#.");
    auto* source = tabs->FindChild("B0")->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->playOnAwake);
    EXPECT_EQ(source->spatialBlend(), 0.5f);

    for (const auto& [index, page] : std::vector<std::pair<int, int>>{{10, 2}, {-3, 0}, {1, 1}}) {
        view->SetIndex(index);
        EXPECT_EQ(view->Index(), page) << index;
    }

    // A click on B2 switches one frame after the release.
    Press({350, 25});
    Input::ReleasePointer({350, 25});
    Frame();
    EXPECT_EQ(shown(), ".#.");
    Frame();
    EXPECT_EQ(shown(), "..#");

    // Pressed, slid off and released elsewhere: no switch.
    Press({50, 25});
    Move({50, 200});
    Release({50, 200});
    Frames(2);
    EXPECT_EQ(shown(), "..#");
    // The current page's button is idle: pressing it starts nothing.
    Click({350, 25});
    Frames(2);
    EXPECT_EQ(shown(), "..#");

    // No pages: index 0.
    view->m_Pages.clear();
    view->SetIndex(4);
    EXPECT_EQ(view->Index(), 0);
}

// A copy of a live page view switches its own pages with its own buttons; the original
// keeps its own.
TEST_F(ScrollViewsTest, ACopiedPageViewUsesTheCopiedButtonsAndPages) {
    SceneObject* tabs = Build(kTabs);
    ASSERT_NE(tabs, nullptr);
    Frame();
    SceneObject* copy = InstantiateCopy(*tabs, canvas->sceneObject());
    ASSERT_NE(copy, nullptr);
    auto* view = copy->GetComponent<PageView>();
    ASSERT_EQ(view->m_Pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(view->m_Pages[i].btn.Get(), copy->FindChild("B" + n)->GetComponent<Button>())
            << i;
        EXPECT_EQ(view->m_Pages[i].page.Get(), copy->FindChild("P" + n)) << i;
    }
    Frame();
    // The copy lies over the original: a click on its first tab switches the copy only.
    Click({50, 25});
    Frames(2);
    EXPECT_TRUE(copy->FindChild("P0")->activeSelf());
    EXPECT_FALSE(copy->FindChild("P1")->activeSelf());
    EXPECT_TRUE(tabs->FindChild("P1")->activeSelf());
    EXPECT_FALSE(tabs->FindChild("P0")->activeSelf());
}

TEST_F(ScrollViewsTest, MalformedPagesRefuseTheTemplate) {
    for (const char* pages : {R"(5)", R"([{"btn": "B0"}])", R"([3])"}) {
        const std::string json = std::string(R"({"name": "Tabs", "components": [{"type": "PageView",
            "fields": {"m_Pages": )") +
                                 pages + "}}]}";
        std::string error;
        EXPECT_EQ(
            ObjectTemplate::Parse(json, "prefabs/ui/pages.prefab", "prefabs/ui.kelbund", error),
            nullptr)
            << pages;
        EXPECT_NE(error.find("m_Pages"), std::string::npos) << error;
    }
}

// A 400 x 300 horizontal scroll view at (100, 100) whose content holds six 400-wide
// pages, the last inactive, and the page marks: toggles copied from an inactive one.
const char* kPager = R"({"name": "Root",
  "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
  "children": [
    {"name": "Pager",
     "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "position": [100, 100], "size": [400, 300]},
     "components": [{"type": "Image"}, {"type": "RectMask"},
       {"type": "ScrollView", "fields": {"content": {"$object": "Pager/Content"}, "vertical": false}},
       {"type": "ScrollPage"}],
     "children": [{"name": "Content",
       "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5], "position": [0, 0], "size": [2000, 0]},
       "children": [
         {"name": "P0", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [0, 0], "size": [400, 0]}, "components": [{"type": "Image"}]},
         {"name": "P1", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [400, 0], "size": [400, 0]}, "components": [{"type": "Image"}]},
         {"name": "P2", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [800, 0], "size": [400, 0]}, "components": [{"type": "Image"}]},
         {"name": "P3", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [1200, 0], "size": [400, 0]}, "components": [{"type": "Image"}]},
         {"name": "P4", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [1600, 0], "size": [400, 0]}, "components": [{"type": "Image"}]},
         {"name": "P5", "active": false, "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0], "position": [2000, 0], "size": [400, 0]}, "components": [{"type": "Image"}]}]}]},
    {"name": "Marks", "components": [{"type": "ToggleGroup"},
       {"type": "ScrollPageMark", "fields": {"scrollPage": {"$object": "Pager"},
        "toggleGroup": {"$object": "Marks"}, "togglePrefab": {"$object": "Dot"}}}]},
    {"name": "Dot", "active": false, "rect": {"size": [10, 10]},
     "components": [{"type": "Image"}, {"type": "Toggle"}]}]})";

class ScrollPageTest : public ScrollViewsTest {
  protected:
    void SetUp() override {
        ScrollViewsTest::SetUp();
        root = Build(kPager);
        ASSERT_NE(root, nullptr);
        page = root->FindChild("Pager")->GetComponent<ScrollPage>();
        scroll = root->FindChild("Pager")->GetComponent<ScrollView>();
        marks = root->FindChild("Marks")->GetComponent<ScrollPageMark>();
        ASSERT_NE(marks->scrollPage.Get(), nullptr);
        Frames(10);  // past the start delay
    }
    float Position() const { return scroll->horizontalNormalizedPosition(); }
    // Drags across the view by `dx` pixels (starting near its far edge), then lets the
    // view settle.
    void Swipe(float dx) {
        const float from = dx < 0 ? 490 : 110;
        Drag({from, 250}, {from + dx, 250}, 8);
        Frames(240);
    }
    // The indicators: '*' on, 'o' off.
    std::string Dots() const {
        std::string out;
        for (const auto& t : marks->toggleList) {
            out += t->isOn() ? '*' : 'o';
        }
        return out;
    }

    SceneObject* root = nullptr;
    ScrollPage* page = nullptr;
    ScrollView* scroll = nullptr;
    ScrollPageMark* marks = nullptr;
};

TEST_F(ScrollPageTest, ADragChangesPageOnlyPastAFifthOfAPage) {
    EXPECT_EQ(page->pages, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(page->page_width, 0.25f);
    EXPECT_EQ(Dots(), "*oooo");

    Swipe(-240);  // 0.15 of the content towards page 1
    ASSERT_EQ(page->currentPageIndex, 1);
    EXPECT_NEAR(Position(), 0.25f, 1e-3f);
    EXPECT_EQ(Dots(), "o*ooo");

    // From page 1 (one page is 0.25 of the range of 1600 px; a fifth of it is 0.05).
    const struct {
        float dx;
        int page;
    } cases[] = {
        {-96, 2},   // 0.06 towards page 2
        {-64, 1},   // 0.04: back to page 1
        {96, 0},    // 0.06 towards page 0
        {64, 1},    // 0.04
        {-450, 2},  // past a whole page: still only the next one
    };
    for (const auto& c : cases) {
        page->currentPageIndex = 1;
        page->targethorizontal = 0.25f;
        scroll->SetHorizontalNormalizedPosition(0.25f);
        Swipe(c.dx);
        EXPECT_EQ(page->currentPageIndex, c.page) << c.dx;
        EXPECT_NEAR(Position(), page->pages[static_cast<std::size_t>(c.page)], 1e-3f) << c.dx;
    }
    // Past the first page's edge nothing changes.
    page->currentPageIndex = 0;
    page->targethorizontal = 0;
    scroll->SetHorizontalNormalizedPosition(0);
    Swipe(150);
    EXPECT_EQ(page->currentPageIndex, 0);
    EXPECT_NEAR(Position(), 0, 1e-3f);
}

TEST_F(ScrollPageTest, PageCountChangesRebuildTheTableAndTheIndicators) {
    Swipe(-240);
    Swipe(-240);
    ASSERT_EQ(page->currentPageIndex, 2);

    // A sixth page (and a content grown to hold it): steps of 0.2, page 2 stays.
    root->FindChild("Pager/Content/P5")->SetActive(true);
    auto* content = static_cast<LayoutRect*>(root->FindChild("Pager/Content")->transform());
    content->SetSizeDelta({2400, 0});
    Frames(120);
    EXPECT_EQ(page->pages, (std::vector<float>{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}));
    EXPECT_EQ(page->currentPageIndex, 2);
    EXPECT_NEAR(Position(), 0.4f, 1e-3f);
    EXPECT_EQ(Dots(), "oo*ooo");

    // Down to two pages while on page 2: the last one left becomes current.
    for (const char* p : {"P2", "P3", "P4", "P5"}) {
        root->FindChild(std::string("Pager/Content/") + p)->SetActive(false);
    }
    content->SetSizeDelta({800, 0});
    Frames(120);
    EXPECT_EQ(page->pages, (std::vector<float>{0, 1}));
    EXPECT_EQ(page->currentPageIndex, 1);
    EXPECT_NEAR(Position(), 1, 1e-3f);
    EXPECT_EQ(Dots(), "o*");
    EXPECT_EQ(root->FindChild("Marks")->childCount(), 2u);

    // None left: no indicators, nothing to snap to.
    for (const char* p : {"P0", "P1"}) {
        root->FindChild(std::string("Pager/Content/") + p)->SetActive(false);
    }
    Frames(2);
    EXPECT_TRUE(page->pages.empty());
    EXPECT_EQ(page->page_width, -1);
    EXPECT_EQ(Dots(), "");
}

}  // namespace
