-- What scripts see of Corvane.Util and the Engine module: conversions, random numbers,
-- time, hit tests, device information, files, log, web requests and their errors.
local Util = Corvane.Util
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

-- Conversions: halves to even, strings parsed, clear errors.
check(Util.Int(2.5) == 2 and Util.Int(3.5) == 4 and Util.Int(-2.5) == -2, "Int halves to even")
check(Util.Int("42") == 42 and Util.Int(" -7 ") == -7, "Int parses strings")
check(Util.Long("123456789012") == 123456789012, "Long parses strings")
check(Util.Int(true) == 1 and Util.Int(nil) == 0, "Int of a boolean and of nil")
check(contains(errorOf(Util.Int, "abc"), 'Int: "abc" is not a number'), "Int of a word is an error")
check(contains(errorOf(Util.Long, {}), "Long: the value is neither a number"), "Long of a table")
check(Util.Float(0.125) == 0.12 and Util.Float(0.375) == 0.38, "Float halves to even at 2 decimals")
check(Util.Float(7) == 7 and Util.Float(1.23456) == 1.23, "Float keeps whole numbers")

for _ = 1, 200 do
  local i = Util.Random(1, 4)
  check(i >= 1 and i < 4 and i == math.floor(i), "Random of whole numbers is an integer in [min, max)")
  local r = Util.Random(0.5, 1.5)
  check(r >= 0.5 and r <= 1.5, "Random of reals is in [min, max]")
end
check(Util.Uid("s1_u_1001") == "1001" and Util.Uid("plain") == "plain" and Util.Uid("x_") == "",
      "Uid")

-- Time.
local ms, skynet, unix = Util.GetMilliSeconds(), Util.GetSkynetSeconds(), Util.GetUnixTime()
check(unix == math.floor(unix) and math.abs(skynet - unix) < 2, "unix time is whole seconds")
check(math.abs(ms / 1000 - skynet) < 2, "milliseconds and seconds agree")
local t = Util.GetDateTime(86400 * 365)
check((t.Year == 1970 or t.Year == 1971) and t.Month >= 1 and t.Day >= 1 and t.Hour ~= nil and
      t.Minute ~= nil and t.Second == 0 and t.DayOfWeek ~= nil, "GetDateTime gives the date's fields")

-- Hit tests against layout rectangles.
local rectObject = Engine.SceneObject.Create("rect")
local rect = rectObject:AddComponent("LayoutRect")
rect.sizeDelta = { x = 100, y = 50 }
rect.anchoredPosition = { x = 10, y = 20 }
check(rect.sizeDelta.x == 100 and rect.anchoredPosition.y == 20, "LayoutRect vectors read back")
check(rectObject.transform == rect, "the rectangle is the object's transform")
check(Util.WorldPosInRect({ x = 60, y = 45 }, rect), "the border is inside")
check(not Util.WorldPosInRect({ x = 61, y = 45 }, rect), "past the border is outside")
local corners = rect:GetWorldCorners()
check(#corners == 4 and corners[1].x == -40 and corners[2].y == 45, "world corners")
rect.localEulerAngles = { x = 0, y = 0, z = 90 }
check(Util.WorldPosInRectRotated({ x = 10, y = 65 }, rect), "the rotated test follows the rotation")
check(not Util.WorldPosInRectRotated({ x = 55, y = 20 }, rect), "the rotated rect is narrow now")
check(errorOf(Util.WorldPosInRect, 1, rect) == "invalid arguments to method: Corvane.Util.WorldPosInRect",
      "a position must be a vector table")
check(contains(errorOf(Util.WorldPosInRect, { x = 0, y = 0 }, nil), "the rectangle is nil"),
      "a rectangle is needed")

-- Picking 3D objects.
local camera = Engine.SceneObject.Create("camera"):AddComponent("Camera")
camera.screenWidth, camera.screenHeight = 200, 100
local function box(name, z, layer)
  local o = Engine.SceneObject.Create(name)
  o.layer = Engine.Layers.NameToLayer(layer)
  o.transform.localPosition = { x = 0, y = 0, z = z }
  o:AddComponent("BoxCollider")
  return o
end
box("ui", 2, "UI")
local target = box("target", 6, "3D")
check(Util.Click3DObject({ x = 100, y = 50 }, camera, 100) == target, "Click3DObject finds the 3D box")
check(Util.Click3DObject({ x = 100, y = 50 }, camera, 3) == nil, "Click3DObject within the distance only")
check(Util.Click3DObject({ x = 0, y = 0 }, camera, 100) == nil, "Click3DObject misses")

-- Device and files.
check(type(Util.GetDeviceType()) == "string" and Util.GetDeviceType() ~= "", "device type")
check(type(Util.GetOperatingSystem()) == "string", "operating system")
check(#Util.GetDeviceUniqueIdentifier() == 32 and Util.GetIdfa() == Util.GetDeviceUniqueIdentifier(),
      "device identifier")
check(Util.GetSystemVersion():match("^%d+%.%d+%.%d+") ~= nil, "application version")
check(type(Util.GetAddressIP()) == "string" and type(Util.GetMacAddress()) == "string", "network info")
check(Util.NetAvailable == true and Util.IsWifi == true, "reachability properties")
check(errorOf(function() Util.NetAvailable = false end) ~= nil, "NetAvailable is read-only")
check(Util.CheckEnvironment() == true, "CheckEnvironment")
Util.ShakeScreen()
Util.Log("util test: info")
Util.LogWarning("util test: warning")
Util.LogError("util test: error")

local path = os.tmpname()
local f = io.open(path, "wb")
f:write("")
f:close()
check(Util.GetFileText(path) == "", "GetFileText of an empty file")
check(Util.md5("") == Util.md5file(path) and Util.md5("") == "d41d8cd98f00b204e9800998ecf8427e",
      "md5 of nothing")
f = io.open(path, "wb")
f:write("hello\r\nworld")
f:close()
check(Util.GetFileText(path) == "hello\r\nworld", "GetFileText is the whole file")
check(contains(errorOf(Util.GetFileText, path .. ".missing"), "GetFileText: cannot read"),
      "GetFileText of a missing file")

-- Web request errors.
local objects = Util.GetLuaObjectCount()
check(contains(errorOf(Util.CreateHostWWW, "http://game.test", "127.0.0.1"), 'needs a "/" after its host'),
      "CreateHostWWW without a slash after the host")
check(Util.GetLuaObjectCount() == objects, "no request was made")
Util.BeginWWWHeader()
Util.PushWWWHeader("X-Token", "a")
check(contains(errorOf(Util.PushWWWHeader, "X-Token", "b"), "already set"), "a header is pushed once")
Util.BeginWWWHeader()
Util.PushWWWHeader("X-Token", "b")

-- A web request scripts poll, wait on and dispose.
local done = false
StartCoroutine(function()
  local request = Engine.WebRequest.New("file://" .. path)
  check(request.url == "file://" .. path, "the request's URL")
  Yield(request)
  check(request.isDone and request.error == "", "the read is done without error")
  check(request.text == "hello\r\nworld" and #request.bytes == 12, "text and bytes")
  check(request.progress == 1 and type(request.responseHeaders) == "table", "progress and headers")
  request:Dispose()
  check(request.isDone, "a disposed request counts as done")
  check(contains(errorOf(function() return request.text end), "disposed"), "a disposed request holds nothing")

  local missing = Engine.WebRequest.New("file://" .. path .. ".missing")
  Yield(missing)
  check(missing.error ~= "", "a failed request reports its error")
  os.remove(path)
  done = true
  T.finish("util")
end)

-- The requests above must finish well before the sandbox's last frame.
FrameEvent:Add(function()
  if Time.frameCount > 500 and not done then
    print("FAIL: the web requests never finished")
    os.exit(1)
  end
end)

function Main() end
