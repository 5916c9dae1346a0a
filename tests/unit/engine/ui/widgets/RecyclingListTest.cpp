/*
 * Scrolls a list of up to a thousand rows and checks that cells exist just for the rows in view
 * and are reused as others leave. The list asks its source for the count, each row's size and a
 * filled cell; the source gets the cell back from the list, which copies the prototype or recycles
 * one. Reloading makes the list read the source again, so a changed count shows only after that
 * call. Row positions are measured downwards from the content's top.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../UiTestSupport.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/RecyclingList.h"
#include "engine/ui/widgets/ScrollView.h"

namespace engine::testing {
namespace {

// 1,000 rows of 30 or 50 units (every third is tall) from one hidden prototype with a
// label; the source counts what it is asked.
class Rows : public Component, public RecyclingListSource {
    CORVANE_COMPONENT("TestRows")

  public:
    int count = 1000;
    Ref<SceneObject> prototype;
    // Counts cells handed out, whether new or recycled.
    int made = 0;
    int GetNumberOfCells(RecyclingList&) override { return count; }
    float GetCellViewSize(RecyclingList&, int i) override { return i % 3 == 0 ? 50.0f : 30.0f; }
    SceneObject* GetCellView(RecyclingList& list, int i, int) override {
        SceneObject* cell = list.GetCellView(prototype.Get());
        // A recycled cell still shows its former row, so the label is written each time.
        cell->FindChild("Label")->GetComponent<TextLabel>()->SetText("row " + std::to_string(i));
        ++made;
        return cell;
    }
};

class RecyclingListTest : public UiTest {
  protected:
    void SetUp() override {
        // The base fixture goes first because the view is placed under its canvas.
        UiTest::SetUp();
        Image* view = MakeImage("view", canvas->sceneObject(), 100, 100, 300, 200);
        view->sceneObject()->AddComponent<RectMask>();
        SceneObject* content = SceneObject::Create("content", view->sceneObject());
        auto* c = content->AddComponent<LayoutRect>();
        // Anchored to the viewport's top edge and stretched over its width, the content grows
        // downwards as rows are added.
        c->SetAnchorMin({0, 1});
        c->SetAnchorMax({1, 1});
        c->SetPivot({0.5f, 1});
        c->SetSizeDelta({0, 0});
        c->SetAnchoredPosition({0, 0});  // its top at the viewport's top
        scroll = view->sceneObject()->AddComponent<ScrollView>();
        scroll->content = Ref<LayoutRect>(c);
        scroll->horizontal = false;
        // Without inertia the content stops where the drag ends, so the visible range can be
        // worked out exactly.
        scroll->inertia = false;
        scroll->movementType = ScrollView::MovementType::Clamped;
        list = view->sceneObject()->AddComponent<RecyclingList>();
        list->spacing = 10;
        // The prototype: an inactive row with an image and a label.
        SceneObject* proto = SceneObject::Create("Row", canvas->sceneObject());
        proto->AddComponent<Image>()->SetColor({0, 1, 0, 1});
        SceneObject* label = SceneObject::Create("Label", proto);
        label->AddComponent<LayoutRect>();
        label->AddComponent<TextLabel>();
        proto->SetActive(false);
        rows = view->sceneObject()->AddComponent<Rows>();
        rows->prototype = Ref<SceneObject>(proto);
        // Rows is both a component and the list's source, so one object fills both arguments.
        list->SetSource(rows, rows);
    }
    // Gives an empty string for a row that has no cell at the moment, which is the case when it is
    // out of view.
    std::string LabelOf(int i) const {
        SceneObject* cell = list->CellAt(i);
        SceneObject* label = cell != nullptr ? cell->FindChild("Label") : nullptr;
        return label != nullptr ? label->GetComponent<TextLabel>()->text() : "";
    }
    ScrollView* scroll = nullptr;
    RecyclingList* list = nullptr;
    Rows* rows = nullptr;
};

TEST_F(RecyclingListTest, OnlyVisibleCellsExistAndScrollingRecyclesThem) {
    list->ReloadData();
    // Rows 0..6 start at 0, 60, 100, 140, 200, 240, 280: the 200-unit view shows 0 to 3.
    EXPECT_EQ(list->visibleDataIndexes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(LabelOf(3), "row 3");
    EXPECT_FLOAT_EQ(list->CellStart(3), 140);
    // 1000 rows: 334 of 50 and 666 of 30, with 999 gaps of 10.
    EXPECT_FLOAT_EQ(scroll->content->rectSize().y, 334 * 50 + 666 * 30 + 999 * 10);
    SceneObject* first = list->CellAt(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetComponent<Image>(), nullptr);
    EXPECT_EQ(first->GetComponent<Image>()->color(), (Color{0, 1, 0, 1}))
        << "a copy of the prototype";
    EXPECT_TRUE(first->activeSelf());

    Drag({200, 150}, {200, 280}, 4);  // 130 units down the list: [130, 330) in view
    Frame();
    // Row 2 ends exactly at 130, the new top of the view, and a row that merely touches the edge
    // is not shown. Row 6 runs from 280 to 330 and just fits.
    EXPECT_EQ(list->visibleDataIndexes(), (std::vector<int>{3, 4, 5, 6}));
    // Four cells at first and three for rows 4 to 6; row 3 stayed in view and was not asked for
    // again.
    EXPECT_EQ(rows->made, 7);
    EXPECT_LT(scroll->content->sceneObject()->childCount(), 7u)
        << "cells that left the view were reused for the ones that came in";

    list->JumpToDataIndex(500);
    EXPECT_EQ(list->visibleDataIndexes().front(), 500);
    EXPECT_EQ(LabelOf(500), "row 500");
    EXPECT_LE(scroll->content->sceneObject()->childCount(), 14u) << "cells are reused, not made";

    list->JumpToDataIndex(5000);  // past the end: the last rows, clamped
    EXPECT_EQ(list->visibleDataIndexes().back(), 999);
}

TEST_F(RecyclingListTest, ReloadAndClear) {
    rows->count = 3;
    list->ReloadData();
    // Three rows take 50 + 30 + 30 plus two gaps, 130 in all, so the whole list fits in the
    // 200-unit view.
    EXPECT_EQ(list->visibleDataIndexes(), (std::vector<int>{0, 1, 2}));
    rows->count = 0;
    list->ReloadData();
    EXPECT_TRUE(list->visibleDataIndexes().empty());
    rows->count = 10;
    list->ReloadData();
    list->ClearAll();
    // The children are counted after a frame, so the cells need not vanish within the call itself.
    Frame();
    EXPECT_EQ(list->numberOfCells(), 0);
    EXPECT_EQ(scroll->content->sceneObject()->childCount(), 0u) << "every cell destroyed";

    // A destroyed source is no longer asked.
    DestroyImmediate(rows);
    list->ReloadData();
    EXPECT_EQ(list->numberOfCells(), 0);
}

}  // namespace
}  // namespace engine::testing
