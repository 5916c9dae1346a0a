-- The demo's network round: connect to the game server named in AppConst, send one
-- message built with ByteBuffer, print the echoed reply as it comes back through
-- Network.OnSocket, and close. Echo.Run(done) calls done(true) after the reply, or
-- done(false) when no server answered.
--
-- The demo's launcher may name the server's port in CORVANE_DEMO_SOCKET_PORT (the
-- loopback game test server picks a free one); otherwise AppConst's settings stand.
local AppConst, ByteBuffer, LuaHelper = Corvane.AppConst, Corvane.ByteBuffer, Corvane.LuaHelper
local Protocal = { Connect = 101, Exception = 102, Disconnect = 103, Message = 104 }

local Echo = {}

-- Frames run back to back when the demo is not paced to the clock, so the wait for the
-- server is counted in frames.
local kMaxFrames = 100000

local function Hello()
  local message = ByteBuffer.New()
  message:WriteShort(1)                      -- message id
  message:WriteInt(42)                       -- the courier's purse
  message:WriteString("Coin Courier says hello")
  message:WriteDouble(0.5)                   -- how far down the road
  return message
end

local function PrintReply(buffer)
  local id, purse = buffer:ReadShort(), buffer:ReadInt()
  local text, road = buffer:ReadString(), buffer:ReadDouble()
  print(string.format("[net] echo of message %d: purse %d, \"%s\", road %.2f", id, purse, text, road))
end

function Echo.Run(done)
  local port = tonumber(os.getenv("CORVANE_DEMO_SOCKET_PORT") or "")
  if port then
    AppConst.SocketAddress = "127.0.0.1"
    AppConst.SocketPort = port
  end
  local net = LuaHelper.GetNetManager()
  if net == nil or AppConst.SocketAddress == "" then
    print("[net] no game server configured; the network round is skipped")
    done(false)
    return
  end

  Network = Network or {}
  local previous = Network.OnSocket
  local finished, frames = false, 0
  local tick
  local function Finish(ok)
    if finished then return end
    finished = true
    Network.OnSocket = previous
    FrameEvent:Remove(tick)
    net:Close()
    done(ok)
  end
  tick = function()
    frames = frames + 1
    if frames > kMaxFrames then
      print("[net] the game server did not answer in time")
      Finish(false)
    end
  end

  function Network.OnSocket(code, buffer)
    if finished then return end
    if code == Protocal.Connect then
      local sequence = net:SendMessage(Hello())
      print(string.format("[net] connected; sent the hello as message #%d", sequence))
    elseif code == Protocal.Message then
      PrintReply(buffer)
      Finish(true)
    elseif code == Protocal.Exception or code == Protocal.Disconnect then
      print("[net] no game server at " .. AppConst.SocketAddress .. ":" .. AppConst.SocketPort)
      Finish(false)
    end
  end

  FrameEvent:Add(tick)
  print("[net] connecting to " .. AppConst.SocketAddress .. ":" .. AppConst.SocketPort)
  net:SendConnect()
end

return Echo
