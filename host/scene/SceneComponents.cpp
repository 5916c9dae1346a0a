/*
 * Tells the component registry which scene components exist and which of their fields scene data
 * can read and write. RegisterSceneComponents is the one entry point and runs the tile map, map,
 * camera and line groups in turn. Most fields bind a member directly; unit types and inline tiles
 * have their own converters, which throw on malformed input. State that components build up while
 * running, such as drawn lines or reported offsets, is left out of the lists.
 */
#include "host/scene/SceneComponents.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/VectorFields.h"
#include "engine/tilemap/TileMap.h"
#include "engine/ui/UiFields.h"
#include "host/scene/CameraControl.h"
#include "host/scene/CameraShake.h"
#include "host/scene/DrawLines.h"
#include "host/scene/MapUnit.h"
#include "host/scene/SceneFields.h"
#include "host/scene/TilemapManager.h"

namespace Corvane {
namespace {

using engine::ComponentField;
using engine::ComponentRegistry;
using engine::Field;
using nlohmann::json;

// A unit type as its number (any 32-bit value) or the name of a listed kind.
MapUnitType UnitTypeFromJson(const json& v) {
    // A number outside the list, such as 42, is kept as it is. A fraction, even 1.0, is not an
    // integer to the JSON library and ends in the exception below.
    if (v.is_number_integer()) {
        return static_cast<MapUnitType>(v.get<std::int32_t>());
    }
    static const std::pair<const char*, MapUnitType> names[] = {
        {"Ground", MapUnitType::Ground},   {"Obstacle", MapUnitType::Obstacle},
        {"Trigger", MapUnitType::Trigger}, {"Player", MapUnitType::Player},
        {"Monster", MapUnitType::Monster}, {"Decorator", MapUnitType::Decorator},
    };
    if (v.is_string()) {
        // Names must match exactly, including case: "Monster" gives 5, while "monster" is refused.
        for (const auto& [name, type] : names) {
            if (v.get<std::string>() == name) {
                return type;
            }
        }
    }
    throw std::invalid_argument(
        "expected a unit type: a number or Ground, Obstacle, Trigger, "
        "Player, Monster or Decorator");
}

// Builds the same four fields for whichever unit class is registered. The type is written as its
// number, so data that said "Monster" reads back as 5.
template <class T>
std::vector<ComponentField> UnitFields() {
    return {
        Field("m_UnitID", &T::m_UnitID),
        fields::Vec2Int<T>("position", &T::position),
        fields::Vec2Int<T>("size", &T::size),
        Field<T>(
            "type", [](const T& u) { return static_cast<std::int32_t>(u.type); },
            [](T& u, const json& v) { u.type = UnitTypeFromJson(v); }),
    };
}

// A tile written inline: {"sprite": {"$asset": ...}, "object": {"$asset": ...}}, both
// optional; null for no tile.
std::shared_ptr<engine::Tile> TileFromJson(const json& v) {
    // Null means no tile, whereas an empty object still makes a tile with neither part set.
    if (v.is_null()) {
        return nullptr;
    }
    if (!v.is_object()) {
        throw std::invalid_argument("expected a tile {\"sprite\": ..., \"object\": ...}");
    }
    auto tile = std::make_shared<engine::Tile>();
    for (const auto& [key, value] : v.items()) {
        if (key == "sprite") {
            tile->sprite = std::dynamic_pointer_cast<engine::Sprite>(engine::ResolveAsset(value));
            // The cast also gives null when the asset exists but is of another kind, so both cases
            // are refused here.
            if (tile->sprite == nullptr) {
                throw std::invalid_argument("the tile's sprite is not a sprite of an open bundle");
            }
        } else if (key == "object") {
            tile->objectTemplate = fields::TemplateFromJson(value);
        } else {
            // Unknown keys are refused, so a misspelt "sprit" is reported and not quietly dropped.
            throw std::invalid_argument("a tile has no \"" + key + "\"");
        }
    }
    return tile;
}

// Capturing the member pointer lets one getter and setter pair serve every tile slot of
// TilemapManager. The getter writes null for an empty slot, which the setter reads back as no
// tile. If the JSON is refused, the exception comes before the assignment and the slot keeps its
// previous tile.
ComponentField TileField(std::string name, std::shared_ptr<engine::Tile> TilemapManager::*member) {
    return Field<TilemapManager>(
        std::move(name),
        [member](const TilemapManager& m) {
            const auto& tile = m.*member;
            if (tile == nullptr) {
                return json();
            }
            return json{{"sprite", fields::AssetToJson(tile->sprite)},
                        {"object", fields::AssetToJson(tile->objectTemplate)}};
        },
        [member](TilemapManager& m, const json& v) { m.*member = TileFromJson(v); });
}

// Each unit kind is registered as a class of its own, though all have the fields of MapUnit. The
// kind's class does not set the type field: a MapMonster keeps the default Ground until its data
// says otherwise.
void RegisterMapComponents() {
    ComponentRegistry::Register<MapUnit>(UnitFields<MapUnit>());
    ComponentRegistry::Register<MapGround>(UnitFields<MapGround>());
    ComponentRegistry::Register<MapObstacle>(UnitFields<MapObstacle>());
    ComponentRegistry::Register<MapTrigger>(UnitFields<MapTrigger>());
    ComponentRegistry::Register<MapPlayer>(UnitFields<MapPlayer>());
    ComponentRegistry::Register<MapMonster>(UnitFields<MapMonster>());
    ComponentRegistry::Register<MapDecorator>(UnitFields<MapDecorator>());
    ComponentRegistry::Register<MapSceneEditor>({
        Field("m_MapID", &MapSceneEditor::m_MapID),
        fields::Vec2Int<MapSceneEditor>("m_Size", &MapSceneEditor::m_Size),
    });
    // Registered without fields, since the class has none; scene data can still name it.
    ComponentRegistry::Register<EditMapTool>();
    ComponentRegistry::Register<TilemapManager>({
        TileField("grass", &TilemapManager::grass),
        TileField("player", &TilemapManager::player),
        TileField("trigger", &TilemapManager::trigger),
        TileField("monster", &TilemapManager::monster),
        fields::ComponentRef("_tilemap", &TilemapManager::_tilemap),
        fields::Template("go", &TilemapManager::go),
    });
}

void RegisterCameraComponents() {
    using engine::Vec3Field;
    ComponentRegistry::Register<CalcCamParam>({
        Field("alpha", &CalcCamParam::alpha),
        Field("beta", &CalcCamParam::beta),
        Field("zScale", &CalcCamParam::zScale),
    });
    // The offset can be set from data, but CameraFollow measures it afresh in its start step
    // whenever the target resolves.
    ComponentRegistry::Register<CameraFollow>({
        fields::ComponentRef("target", &CameraFollow::target),
        Vec3Field("offset", &CameraFollow::offset),
    });
    ComponentRegistry::Register<CameraMove>({
        fields::ComponentRef("targetCam", &CameraMove::targetCam),
        Field("sensitivityMouse", &CameraMove::sensitivityMouse),
        Field("sensitivetyKeyBoard", &CameraMove::sensitivetyKeyBoard),
        Field("sensitivetyMouseWheel", &CameraMove::sensitivetyMouseWheel),
    });
    // Both directions are replaced in OnCreate once a main camera is found; without one they keep
    // the values they had.
    ComponentRegistry::Register<CameraManager>({
        Vec3Field("fixedX", &CameraManager::fixedX),
        Vec3Field("fixedY", &CameraManager::fixedY),
        fields::ComponentRef("mainCam", &CameraManager::mainCam),
    });
    // Only the camera transform and the template are exposed. The lists of running types and
    // reported offsets belong to the shakes in progress.
    ComponentRegistry::Register<CameraShake>({
        fields::ComponentRef("camerTrans", &CameraShake::camerTrans),
        fields::Template("animatorObj", &CameraShake::animatorObj),
    });
    // There is nothing to configure here, because PlayHitShakeAnim adds this component and
    // InitData fills it in.
    ComponentRegistry::Register<Shake>();
}

void RegisterLineComponents() {
    // The line counter, the panel manager reference and the drawn lines are not listed: DrawLines
    // fills them in itself as it runs.
    ComponentRegistry::Register<DrawLines>({
        fields::Template("tex", &DrawLines::tex),
        Field("width", &DrawLines::width),
        Field("sub_len", &DrawLines::sub_len),
        engine::Vec2Field("rect_size", &DrawLines::rect_size),
    });
}

}  // namespace

void RegisterSceneComponents() {
    // A local static is initialized once, even with several threads calling, so repeated calls
    // register nothing twice. If a registration throws, the static stays uninitialized and the
    // next call starts again from the first group.
    static const bool registered = [] {
        engine::RegisterTileMapComponents();
        RegisterMapComponents();
        RegisterCameraComponents();
        RegisterLineComponents();
        return true;
    }();
    (void)registered;
}

}  // namespace Corvane
