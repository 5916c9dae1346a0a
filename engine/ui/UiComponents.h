#pragma once

namespace engine {

// Registers every UI component type (canvases, graphics, groups, masks, the event
// system and its hit testers, the widgets) with the component registry, so object
// templates, scene files and scripts can create them by name. Idempotent; building a
// template calls it, and so does whatever creates UI types by name before that.
void RegisterUiComponents();

class Component;

// Copies what serialized fields cannot carry (sprites, textures, fonts) from a UI
// component or renderer to another of the same type; other components are left alone.
void CopyUiReferences(const Component& from, Component& to);

namespace detail {
// One per source file, each registering the types that file defines.
void RegisterCanvas();
void RegisterImage();
void RegisterInteractionGroup();
void RegisterRectMask();
void RegisterEventSystem();
void RegisterEventTrigger();
void RegisterButton();
void RegisterToggle();
void RegisterInputField();
void RegisterSlider();
void RegisterDropdown();
void RegisterScrollView();
void RegisterRenderers();
void RegisterRecyclingList();
}  // namespace detail

}  // namespace engine
