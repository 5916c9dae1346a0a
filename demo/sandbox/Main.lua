-- The script sandbox demo: what a script sees of the host before the game boots.
local AppConst, Util = Corvane.AppConst, Corvane.Util

Greeter = {}
function Greeter.Hello(name, times)
  return "hello " .. name, times * 2
end

function Main()
  print("== configuration")
  print("AppName", AppConst.AppName, "ExtName", AppConst.ExtName, "PatchPath", AppConst.PatchPath)
  print("DataPath", Util.DataPath)
  AppConst.SocketAddress = "127.0.0.1"
  AppConst.SocketPort = 9000
  print("socket", AppConst.SocketAddress .. ":" .. AppConst.SocketPort)

  print("== calling back into the scripts through the host")
  local text, doubled = Util.CallMethod("Greeter", "Hello", "sandbox", 21)
  print(text, doubled)
  local ok, err = pcall(Corvane.LuaHelper.GetResManager)
  print("resource manager before boot:", ok and tostring(err) or err)

  print("== a script-side wait over frames")
  local frames = 0
  FrameEvent:Add(function() frames = frames + 1 end)
  StartCoroutine(function()
    print("waiting from frame", Time.frameCount)
    WaitForSeconds(0.25)
    print("resumed at frame", Time.frameCount, "after", frames, "frame events")
    Yield()
    WaitForEndOfFrame()
    print("objects the binding holds:", Util.GetLuaObjectCount())
    print("== done")
    os.exit(0)
  end)
end
