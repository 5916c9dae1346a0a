#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/ScrollView.h"
#include "host/ui/TreeView.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;
using Corvane::TreeViewControl;
using Corvane::TreeViewData;
using Corvane::TreeViewItem;

// Rows: a 230 x 35 rectangle hanging from its top-left corner, the arrow on its left and
// the label button filling the rest.
const char* kRow = R"({"name": "Row",
  "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "size": [230, 35]},
  "components": [{"type": "TreeViewItem"}],
  "children": [
    {"name": "ContextButton",
     "rect": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "pivot": [0, 0.5], "size": [30, 30]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "TreeViewButton",
     "rect": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "pivot": [0, 0.5],
              "position": [40, 0], "size": [180, 30]},
     "components": [{"type": "Image"}, {"type": "Button"}],
     "children": [{"name": "Text", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "components": [{"type": "TextLabel"}]}]}]})";

class TreeViewTest : public engine::testing::UiTest {
  protected:
    void SetUp() override {
        engine::testing::UiTest::SetUp();
        std::string error;
        auto row =
            ObjectTemplate::Parse(kRow, "prefabs/ui/Row.prefab", "prefabs/ui.kelbund", error);
        ASSERT_NE(row, nullptr) << error;
        // The tree fills the canvas; rows hang from its top-left corner.
        SceneObject* o = SceneObject::Create("Tree", canvas->sceneObject());
        auto* r = o->AddComponent<LayoutRect>();
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({1, 1});
        r->SetSizeDelta({0, 0});
        auto* items = SceneObject::Create("Content", o)->AddComponent<LayoutRect>();
        items->SetAnchorMin({0, 1});
        items->SetAnchorMax({0, 1});
        items->SetPivot({0, 1});
        items->SetSizeDelta({300, 600});
        // The rows are the content of the scroll view the tree sits on.
        scroll = o->AddComponent<ScrollView>();
        scroll->content = Ref<LayoutRect>(items);
        tree = o->AddComponent<TreeViewControl>();
        tree->Template = row;
        tree->TreeItems = Ref<Transform>(items);
        selected = std::make_shared<Texture>("sel.png", "prefabs/ui.kelbund", 2, 2,
                                             std::vector<std::uint8_t>(16, 255));
        unselected = std::make_shared<Texture>("unsel.png", "prefabs/ui.kelbund", 2, 2,
                                               std::vector<std::uint8_t>(16, 0));
        tree->SelectedTexture = selected;
        tree->UnSelectedTexture = unselected;
        // A: A1 (A1a, A1b), A2; B: B1 (B1a); C; X before its parent D; D.
        const std::vector<TreeViewData> records = {
            {"A", -1, 1, false, ""},  {"A1", 1, 2, false, ""},  {"A1a", 2, 3, false, ""},
            {"A1b", 2, 4, false, ""}, {"A2", 1, 5, false, ""},  {"B", -1, 6, true, ""},
            {"B1", 6, 7, false, ""},  {"B1a", 7, 8, false, ""}, {"C", -1, 9, false, ""},
            {"X", 12, 11, false, ""}, {"D", -1, 12, false, "d"}};
        for (const auto& r : records) {
            tree->Data.push_back(std::make_shared<TreeViewData>(r));
        }
        tree->GenerateTreeView();
    }

    TreeViewItem* Item(int id) {
        SceneObject* row = tree->GetItemByID(id);
        return row != nullptr ? row->GetComponent<TreeViewItem>() : nullptr;
    }
    // The names of the shown rows, top to bottom.
    std::vector<std::string> Shown() {
        std::vector<std::pair<float, std::string>> rows;
        for (SceneObject* row : tree->rows()) {
            if (row->activeInHierarchy()) {
                rows.emplace_back(-row->transform()->localPosition().y,
                                  row->GetComponent<TreeViewItem>()->Data->Name);
            }
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows) {
            out.push_back(r.second);
        }
        return out;
    }
    // A real click at the centre of a row's button.
    void ClickOn(int id, const char* button) {
        auto* rect =
            static_cast<LayoutRect*>(tree->GetItemByID(id)->FindChild(button)->transform());
        const auto corners = rect->GetWorldCorners();
        Click({(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2});
    }
    const Texture* ImageOf(int id) {
        auto* image = tree->GetItemByID(id)->FindChild("TreeViewButton")->GetComponent<Image>();
        return image->sprite() != nullptr ? image->sprite()->texture().get() : nullptr;
    }

    Vec2 ContentSize() const { return scroll->content->rectSize(); }

    ScrollView* scroll = nullptr;
    TreeViewControl* tree = nullptr;
    std::shared_ptr<Texture> selected, unselected;
};

TEST_F(TreeViewTest, RowsAreBuiltFromRecordsAndLaidOutByDepth) {
    // The child listed before its parent gets no row.
    ASSERT_EQ(tree->rows().size(), 10u);
    EXPECT_EQ(tree->GetItemByID(11), nullptr);
    SceneObject* a1a = tree->GetItemByID(3);
    EXPECT_EQ(a1a->name(), "TreeViewItem");
    EXPECT_EQ(a1a->FindChild("TreeViewButton/Text")->GetComponent<TextLabel>()->text(), "A1a");
    EXPECT_EQ(Item(3)->GetHierarchy(), 2);
    EXPECT_EQ(Item(3)->GetParent(), Item(2));
    EXPECT_EQ(Item(2)->GetChildrenNumber(), 2);
    EXPECT_EQ(static_cast<LayoutRect*>(a1a->transform())->rectSize(), (Vec2{230, 35}));

    // Fresh rows are shown and collapsed: a refresh lists them all in record order.
    tree->RefreshTreeView();
    EXPECT_EQ(a1a->transform()->localPosition(), (Vec3{50, -74, 0}));
    EXPECT_EQ(tree->GetItemByID(12)->transform()->localPosition().y, -9 * 37);
    EXPECT_EQ(tree->contentSize(), (Vec2{280, 370}));
    EXPECT_EQ(ContentSize(), (Vec2{280, 370}));

    // Lookups.
    EXPECT_EQ(tree->GetRootParentID(3), 1);
    EXPECT_EQ(tree->GetRootParentID(42), 42);
    EXPECT_EQ(tree->GetAllRoots().size(), 4u);
    EXPECT_EQ(tree->GetFirstRoot(), tree->GetItemByID(1));
    EXPECT_EQ(tree->GetAllLeaves().size(), 6u);
    EXPECT_EQ(tree->GetAllNoneLeaves().size(), 4u);
    EXPECT_EQ(Item(1)->GetFirstLeaf(), Item(2));  // one level only
    EXPECT_EQ(Item(3)->GetFirstLeaf(), Item(3));
    EXPECT_EQ(Item(1)->GetChildrenByIndex(2), nullptr);

    // Generating again replaces every row.
    Ref<SceneObject> old(a1a);
    tree->GenerateTreeView();
    Frame();
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(tree->rows().size(), 10u);
}

TEST_F(TreeViewTest, ArrowClicksExpandLikeAnAccordion) {
    tree->CollapseAll();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(tree->GetItemByID(1)->FindChild("ContextButton")->transform()->localEulerAngles().z,
              90);

    ClickOn(1, "ContextButton");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "A1", "A2", "B", "C", "D"}));
    EXPECT_EQ(tree->GetItemByID(1)->FindChild("ContextButton")->transform()->localEulerAngles().z,
              0);
    ClickOn(2, "ContextButton");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "A1", "A1a", "A1b", "A2", "B", "C", "D"}));

    // Opening a non-root closes its siblings only, without a refresh of its own.
    Item(5)->Expand(true);
    const Vec3 before = tree->GetItemByID(5)->transform()->localPosition();
    tree->CollapseAllSiblings(5, 1);
    EXPECT_FALSE(Item(2)->IsExpanding);
    EXPECT_TRUE(Item(5)->IsExpanding);
    EXPECT_EQ(tree->GetItemByID(5)->transform()->localPosition(), before);
    ClickOn(2, "ContextButton");

    // Collapsing and re-expanding brings the open sub-branch back.
    Item(1)->Collapse(true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B", "C", "D"}));
    Item(1)->Expand(true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "A1", "A1a", "A1b", "A2", "B", "C", "D"}));

    // Opening root B closes every other row, A's open sub-branch included.
    ClickOn(6, "ContextButton");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B", "B1", "C", "D"}));
    EXPECT_FALSE(Item(2)->IsExpanding);
    EXPECT_EQ(tree->GetItemByID(6)->transform()->localPosition().y, -37);
    EXPECT_EQ(ContentSize(), (Vec2{255, 5 * 37}));
}

TEST_F(TreeViewTest, LabelClicksSelectAndReportRecords) {
    tree->CollapseAll();
    std::vector<std::string> reported;
    for (SceneObject* row : tree->rows()) {
        row->GetComponent<TreeViewItem>()->AddClickCB(
            [&](std::shared_ptr<TreeViewData> d) { reported.push_back(d->Name); });
    }
    // A branch row reports when it opens and is selected among its siblings.
    ClickOn(1, "TreeViewButton");
    EXPECT_EQ(ImageOf(1), selected.get());
    EXPECT_EQ(ImageOf(6), unselected.get());
    ClickOn(5, "TreeViewButton");  // a leaf: reports, and is selected among A1, A2
    EXPECT_EQ(ImageOf(5), selected.get());
    EXPECT_EQ(ImageOf(2), unselected.get());
    ClickOn(5, "TreeViewButton");  // clicked again: still selected, reported again
    EXPECT_EQ(ImageOf(5), selected.get());
    EXPECT_EQ(ImageOf(1), selected.get()) << "its own branch keeps its images";
    EXPECT_EQ(reported, (std::vector<std::string>{"A", "A2", "A2"}));

    // A root leaf counts as its own branch: selected, and it stays so.
    ClickOn(12, "TreeViewButton");
    ClickOn(12, "TreeViewButton");
    EXPECT_EQ(ImageOf(12), selected.get());
    EXPECT_EQ(ImageOf(5), unselected.get()) << "the other branches are unselected";

    // A branch row closing loses its image and reports nothing.
    ClickOn(6, "TreeViewButton");
    ClickOn(6, "TreeViewButton");
    EXPECT_EQ(ImageOf(6), unselected.get());
    EXPECT_EQ(reported, (std::vector<std::string>{"A", "A2", "A2", "D", "D", "B"}));

    // ClickItem runs every handler of the delegate.
    std::vector<SceneObject*> clicked;
    tree->ClickItemEvent.push_back([&](SceneObject* row) { clicked.push_back(row); });
    tree->ClickItem(tree->GetItemByID(9));
    EXPECT_EQ(clicked, (std::vector<SceneObject*>{tree->GetItemByID(9)}));
}

}  // namespace
