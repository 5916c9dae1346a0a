-- What scripts see of the shell: every AppConst setting, calls by dotted name, the
-- binding's error texts, and the script-side waits.
local AppConst, Util = Corvane.AppConst, Corvane.Util
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local settings = {
  DebugMode = false, luaDebugMode = false, UpdateMode = false, EditorUpdate = true,
  LuaByteMode = true, EidtorNotUseBundle = true, UserId = "u1", EntryHost = "10.0.0.1",
  EntryPort = 81, SocketPort = 10001, SocketAddress = "127.0.0.1", HTTPPort = 8080,
  AvatarServer = "https://a", PatchServer = "https://p", PatchPath = "/patch_x",
  PlatformName = "Android", Access_info = "id", Channel = "tap", AssetCacheSize = 7,
}
local initial = {
  DebugMode = true, luaDebugMode = true, UpdateMode = true, EditorUpdate = false,
  LuaByteMode = false, EidtorNotUseBundle = false, UserId = "", EntryHost = "127.0.0.1",
  EntryPort = 80, SocketPort = 10000, SocketAddress = "", HTTPPort = 80, AvatarServer = "",
  PatchServer = "", PatchPath = "/patch_", PlatformName = "PC", Access_info = "", Channel = "",
  AssetCacheSize = 1000,
}
for name, value in pairs(settings) do
  check(AppConst[name] == initial[name], name .. " starts as " .. tostring(initial[name]))
  AppConst[name] = value
  check(AppConst[name] == value, name .. " can be written")
end

local constants = {
  LuaBundleMode = true, AtlasMode = true, TimerInterval = 1, GameFrameRate = 60,
  PrefabPath = "prefabs/", HotResourcesPath = "hotresources/", ScenePath = "scenes/",
  TexPrefabPath = "textureprefab/", AudioPrefabPath = "audioprefab/", SoundPath = "hotresources/sound",
  AppName = "Corvane", LuaTempDir = "Lua/", AppPrefix = "Corvane_", ExtName = ".kelbund",
  AssetDir = "StreamingAssets", AssetDir_win = "StreamingAssets_win",
  AssetDir_andorid = "StreamingAssets_android", AssetDir_ios = "StreamingAssets_ios",
}
for name, value in pairs(constants) do
  check(AppConst[name] == value, name .. " is " .. tostring(value))
  check(errorOf(function() AppConst[name] = "x" end) ~= nil, name .. " is read-only")
  check(AppConst[name] == value, name .. " keeps its value after a refused write")
end

-- A misspelt name is refused on the class table as on an instance, with the same text.
local function refusal(f)
  return (errorOf(f) or ""):gsub("^[^:]*:%d+: ", "")
end
local onClass = refusal(function() AppConst.SocketAdress = "10.0.0.2" end)
local onInstance = refusal(function() AppConst.New().SocketAdress = "10.0.0.2" end)
check(onClass == "no writable member SocketAdress in Corvane.AppConst", "class table refuses: " .. onClass)
check(onClass == onInstance, "class and instance refuse alike: " .. onInstance)
check(rawget(AppConst, "SocketAdress") == nil and AppConst.SocketAdress == nil, "the refused write is not kept")
check(errorOf(function() Util.DataPath = "x" end) ~= nil, "DataPath is read-only")
check(Util.DataPath == Util.DataPath and Util.DataPath:sub(-9) == "/corvane/", "DataPath ends in /corvane/")
check(Util.AppContentPath() == Util.GetStreamingPath(), "content paths agree")
check(Util.GetRelativePath() == "file://" .. Util.DataPath, "relative path")
check(Util.CheckRuntimeFile() == 0, "CheckRuntimeFile outside the editor")

-- Calls by dotted name.
Outer = { Inner = { Add = function(a, b) return a + b, "sum" end } }
local sum, label = Util.CallMethod("Outer.Inner", "Add", 2, 3)
check(sum == 5 and label == "sum", "CallMethod through a dotted module path")
check(select("#", Util.CallMethod("Outer", "Missing")) == 0, "a missing function gives nothing")
local fn = Util.GetLuaFunction("Outer.Inner", "Add")
check(fn ~= nil, "GetLuaFunction finds the function")
check(Util.GetLuaFunction("Nowhere", "Add") == nil, "GetLuaFunction of a missing table")
local mgr = Corvane.LuaHelper.GetType("Corvane.LuaManager")
check(mgr == Corvane.LuaManager, "LuaHelper.GetType finds a registered class")

-- The binding's error texts.
check(errorOf(Crypt.New, 1) == "invalid arguments to ctor method: Crypt.New", "ctor text")
check(errorOf(Util.IsFileInDataPath, 42) == "invalid arguments to method: Corvane.Util.IsFileInDataPath",
      "method text")
local e = errorOf(function() Outer.Inner.Add(nil, 1) end)
check(e ~= nil, "script errors propagate")

-- Script waits across frames.
local steps = {}
StartCoroutine(function()
  Yield()  -- into the frame loop
  local start = Time.frameCount
  Yield()
  steps[#steps + 1] = Time.frameCount - start
  WaitForEndOfFrame()
  WaitForFixedUpdate()
  steps[#steps + 1] = Time.frameCount - start
  WaitForSeconds(0.5)
  steps[#steps + 1] = Time.frameCount - start
  check(steps[1] == 1, "Yield waits one frame, got " .. tostring(steps[1]))
  check(steps[3] - steps[2] >= 29 and steps[3] - steps[2] <= 31, "half a second is about 30 frames")
  local stopped = StartCoroutine(function() WaitForSeconds(0.05) steps.never = true end)
  StopCoroutine(stopped)
  local ticks = 0
  WrapLuaCoroutine(function() ticks = ticks + 1 return ticks < 3 end)
  WaitForSeconds(0.2)
  check(ticks == 3, "a wrapped function runs until it returns false")
  check(steps.never == nil, "a stopped coroutine never resumes")
  T.finish("surface")
end)

function Main() end
