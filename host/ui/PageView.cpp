/*
 * Loads a list of button and page pairs from a template and switches between the pages as their
 * buttons are pressed. The field setter resolves the objects at once but leaves the button
 * components to links that OnCreate runs, and OnStart then hooks the buttons and shows the
 * starting page. From there a press sets a mark in pressed_, a release with the mark set starts a
 * routine, and the routine calls SetIndex on the next frame. SetIndex is the one place that
 * changes which page is active.
 */
#include "host/ui/PageView.h"

#include <algorithm>
#include <stdexcept>

#include "engine/audio/AudioSource.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "host/ui/ButtonHandler.h"

namespace {

using engine::Ref;
using engine::SceneObject;

// An {"$object": path} of the tree being built, or null for a JSON null.
Ref<SceneObject> PageObject(const nlohmann::json& v, const char* what) {
    // Null is a legal value and gives an empty reference, which later code skips. A reference that
    // resolves to nothing is an error instead.
    if (v.is_null()) {
        return {};
    }
    SceneObject* o = engine::ResolveObject(v);
    if (o == nullptr) {
        throw std::invalid_argument(std::string("m_Pages: the ") + what +
                                    " object is not in the template");
    }
    return Ref<SceneObject>(o);
}

// Checks the shape only: each entry must be an object whose "btn" and "page" are missing, null or
// an object with "$object". Whether the path leads anywhere is found out later by PageObject.
void CheckPages(const nlohmann::json& v) {
    if (!v.is_array()) {
        throw std::invalid_argument("expected an array of {\"btn\", \"page\"} objects");
    }
    for (const nlohmann::json& p : v) {
        if (!p.is_object()) {
            throw std::invalid_argument("expected an array of {\"btn\", \"page\"} objects");
        }
        for (const char* key : {"btn", "page"}) {
            const auto it = p.find(key);
            if (it != p.end() && !it->is_null() && !(it->is_object() && it->contains("$object"))) {
                throw std::invalid_argument(std::string("m_Pages: \"") + key +
                                            "\" must be an {\"$object\": path} reference or null");
            }
        }
    }
}

// A copy of a live tree gets the same pages, with the buttons and pages inside the tree
// replaced by their copies.
void CopyPages(const PageView& from, PageView& to, const engine::CopyMap& copies) {
    to.m_Pages.clear();
    for (const PageGroupData& p : from.m_Pages) {
        to.m_Pages.push_back({Ref<engine::Button>(copies.Map(p.btn.Get())),
                              Ref<SceneObject>(copies.Map(p.page.Get()))});
    }
}

const bool kRegistered = engine::ComponentRegistry::Register<PageView>({
    engine::CopiedLink<PageView>(
        engine::Checked(engine::Field<PageView>(
                            "m_Pages", [](const PageView&) { return nlohmann::json::array(); },
                            [](PageView& view, const nlohmann::json& v) {
                                // Done before the clear, so a malformed value throws while the old
                                // list is still whole.
                                CheckPages(v);
                                view.m_Pages.clear();
                                for (std::size_t i = 0; i < v.size(); ++i) {
                                    const nlohmann::json& p = v[i];
                                    // A missing key is read as null, so a page without a button,
                                    // or a button without a page, is accepted.
                                    const Ref<SceneObject> button =
                                        PageObject(p.value("btn", nlohmann::json()), "button");
                                    view.m_Pages.push_back(
                                        {{},
                                         PageObject(p.value("page", nlohmann::json()), "page")});
                                    // The button component exists once the whole template is built.
                                    view.LinkOnCreate([&view, i, button] {
                                        SceneObject* o = button.Get();
                                        // The link runs later than this loop, so it finds its
                                        // entry by index and checks that the list still reaches
                                        // that far. An object without a button component leaves
                                        // the entry's button empty.
                                        if (o != nullptr && i < view.m_Pages.size()) {
                                            view.m_Pages[i].btn = Ref<engine::Button>(
                                                o->GetComponent<engine::Button>());
                                        }
                                    });
                                }
                            }),
                        CheckPages),
        CopyPages),
    engine::Field("m_index", &PageView::m_index),
});

}  // namespace

void PageView::OnCreate() {
    // Fills in the btn references, which OnStart needs: HookButton skips a page whose button is
    // still empty.
    RunLinks();
}

void PageView::OnStart() {
    // One cleared mark per page. Hooks are made only here, so a page added to m_Pages later gets
    // neither a mark nor a hook.
    pressed_.assign(m_Pages.size(), 0);
    for (std::size_t i = 0; i < m_Pages.size(); ++i) {
        HookButton(i);
    }
    // Run even though the index is unchanged, since it clamps the loaded value and brings all
    // buttons and pages into line with it.
    SetIndex(m_index);
}

void PageView::SetIndex(int index) {
    const int last = static_cast<int>(m_Pages.size()) - 1;
    // With three pages, 7 becomes 2 and -1 becomes 0. With no pages `last` is -1, and the outer
    // max still gives 0. Taking the max last is what keeps the index from going negative.
    m_index = std::max(std::min(index, last), 0);
    for (std::size_t i = 0; i < m_Pages.size(); ++i) {
        const bool current = static_cast<int>(i) == m_index;
        if (engine::Button* b = m_Pages[i].btn.Get()) {
            // The current page's button is switched off, so pressing it sets no mark and starts no
            // switch.
            b->SetInteractable(!current);
        }
        if (SceneObject* page = m_Pages[i].page.Get()) {
            page->SetActive(current);
        }
    }
}

void PageView::HookButton(std::size_t page) {
    engine::Button* button = m_Pages[page].btn.Get();
    if (button == nullptr) {
        return;
    }
    ButtonHandler* handler = ButtonHandler::Get(button->sceneObject());
    auto* source = button->GetComponent<engine::AudioSource>();
    if (source == nullptr) {
        source = button->sceneObject()->AddComponent<engine::AudioSource>();
        source->playOnAwake = false;
    }
    source->setReverbZoneMix(0);
    source->setSpatialBlend(0.5f);

    // The handlers can outlive this view, so they capture checked references and the page number,
    // never `this` or an element of m_Pages.
    Ref<PageView> self(this);
    Ref<engine::Button> ref(button);
    auto mark = [self, page](char value) {
        PageView* view = self.Get();
        if (view != nullptr && page < view->pressed_.size()) {
            view->pressed_[page] = value;
        }
    };
    handler->onDown.Append([ref, mark](engine::Vec2) {
        // Interactability is tested at the press, not at the release; the mark carries the answer
        // over to onUp.
        if (engine::Button* b = ref.Get(); b != nullptr && b->IsInteractable()) {
            mark(1);
        }
    });
    handler->onUp.Append([self, page, mark](engine::Vec2) {
        PageView* view = self.Get();
        // No mark means the press began on a button that was not interactable, or the pointer left
        // it before the release.
        if (view == nullptr || page >= view->pressed_.size() || view->pressed_[page] == 0) {
            return;
        }
        view->StartRoutine(view->SwitchNextFrame(static_cast<int>(page)));
        mark(0);
    });
    // Leaving the button cancels the press, so coming back and releasing does not switch pages.
    handler->onExit.Append([mark](engine::Vec2) { mark(0); });
}

// Waiting a frame lets the release event finish before buttons change their interactable state and
// pages are switched on or off. The index is clamped at that later moment, against the list as it
// is then.
engine::Routine PageView::SwitchNextFrame(int page) {
    co_await engine::NextFrame{};
    SetIndex(page);
}
