-- What scripts see of Corvane.ResourceManager: every overload of LoadPrefab, LoadTexture
-- and UnloadAssetBundle is taken, other argument lists fail with the binding's text, and
-- the name map, the cache printout, the scene switches and cur_scene. No manifest is loaded here: requests
-- for full names are dropped and bare names cannot be resolved.
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

-- The sandbox starts the script host alone; the manager joins "GameManager" by its type name.
local mgr = Engine.SceneObject.Find("GameManager"):AddComponent("ResourceManager")
check(mgr ~= nil and mgr.GetConfusePath ~= nil, "a resource manager by type name")

local invalid = "invalid arguments to method: Corvane.ResourceManager."
local fn = function() end
local accepted = {
  {"LoadPrefab", "UI/Chat/text_for_rich", fn},
  {"LoadPrefab", "UI/Chat", {"a", "b"}, fn},
  {"LoadPrefab", "UI/Chat", {}, fn, fn},
  {"LoadPrefab", "UI/Chat", {"a"}, nil, fn},
  {"LoadPrefab", "UI/Chat", {"a"}, fn, nil},
  {"LoadPrefab", "UI/Chat/x", nil, n = 3},
  {"LoadTexture", "Icons/coin", fn},
  {"LoadTexture", "Icons", {"coin"}, fn},
  {"UnloadAssetBundle", "prefabs/ui"},
  {"UnloadAssetBundle", "prefabs/ui", true},
  {"LoadSceneBundle", "Lobby", fn},
  {"LoadSceneAsync", "Lobby", fn, nil, n = 4},
  {"LoadSceneAsync", "Lobby", nil, fn, n = 4},
  {"LoadSceneSync", "town/Market", nil, fn, n = 4},
}
for _, case in ipairs(accepted) do
  local n = case.n or #case
  local e = errorOf(mgr[case[1]], mgr, unpack(case, 2, n))
  check(e == nil, case[1] .. " takes its overload with " .. (n - 1) .. " arguments: " .. tostring(e))
end

local rejected = {
  {"LoadPrefab"},
  {"LoadPrefab", 1, fn},
  {"LoadPrefab", "UI/Chat", {1, 2}, fn},
  {"LoadPrefab", "UI/Chat", {"a"}, fn, fn, fn},
  {"LoadPrefab", "UI/Chat", "a", fn},
  {"LoadTexture", "Icons/coin"},
  {"LoadTexture", "Icons", {"coin"}, fn, fn},
  {"UnloadAssetBundle"},
  {"UnloadAssetBundle", "prefabs/ui", "yes"},
  {"LoadSceneBundle", "Lobby"},
  {"LoadSceneAsync", "Lobby", fn},
  {"LoadSceneSync", "Lobby", fn, fn, fn},
  {"LoadSceneSync", 7, fn, fn},
}
for _, case in ipairs(rejected) do
  local e = errorOf(mgr[case[1]], mgr, unpack(case, 2, #case))
  check(e == invalid .. case[1], case[1] .. " rejects a bad argument list, got " .. tostring(e))
end

-- A bare name needs the manifest: an argument error naming the bundle.
local e = errorOf(mgr.LoadPrefab, mgr, "Chat", {"a"}, fn)
check(e == nil, "prefabs/chat needs no manifest lookup: " .. tostring(e))
e = errorOf(mgr.Initialize, mgr, "Nowhere", fn)
check(e ~= nil and e:find("Nowhere", 1, true) ~= nil, "an unresolvable bundle name is an error: " .. tostring(e))

check(mgr:GetConfusePath("prefabs/ui.kelbund") == "prefabs/ui.kelbund", "an empty map changes nothing")
check(mgr:GetAssetCacheSize() == 0, "an empty cache")
check(mgr:GetAssetCachePrintStr():sub(1, 8) == "0,1,2,3,", "placeholder slots in order")
mgr:ClearAllCache()
mgr:UnloadAllBundle()
check(mgr.cur_scene == "appenter", "cur_scene starts as appenter")
mgr.cur_scene = "battle"
check(mgr.cur_scene == "battle", "cur_scene is writable")
check(mgr:GetInstance(nil) == nil, "no template, no instance")
check(mgr:LoadGoFromBundle(nil, "x") == nil, "no bundle, no template")
check(errorOf(mgr.GetInstance, mgr, "x") == invalid .. "GetInstance", "GetInstance takes objects")

-- Loose-asset mode: missing files arrive as holes, one frame later.
Corvane.AppConst.EidtorNotUseBundle = true
local delivered
mgr:LoadPrefab("UI/Missing", function(objs) delivered = objs end)
check(delivered == nil, "never inside the call")
StartCoroutine(function()
  Yield()
  Yield()
  check(type(delivered) == "table" and #delivered == 0, "a missing file is a hole in the array")
  Corvane.AppConst.EidtorNotUseBundle = false
  T.finish("resources")
end)

function Main() end
