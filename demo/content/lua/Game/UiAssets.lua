-- The asset manager the demo's UI pieces (chat line, road menu, delivery log) load and
-- copy their object templates with: the game's own, unless a host without the full boot
-- hands one in as UiAssets.manager.
local UiAssets = {}

function UiAssets.Manager()
  local manager = UiAssets.manager or Corvane.LuaHelper.GetResManager()
  if manager == nil then
    error("there is no asset manager to load the UI's templates with")
  end
  return manager
end

-- A copy of `template` under `parent`, placed as the template places it.
function UiAssets.Copy(parent, template)
  local object = UiAssets.Manager():GetInstance(template)
  if object == nil then
    error("the UI template could not be copied")
  end
  object.transform:SetParent(parent.transform, false)
  return object
end

-- Loads the templates `names` of the bundle "prefabs/ui" and calls done(templates...).
function UiAssets.Load(names, done)
  UiAssets.Manager():LoadPrefab("ui", names, function(loaded)
    done(unpack(loaded, 1, #names))
  end)
end

return UiAssets
