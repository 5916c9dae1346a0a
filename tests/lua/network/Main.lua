-- What scripts see of the network: Corvane.ByteBuffer and Corvane.Converter, the
-- network manager's event path to Network.OnSocket, LuaHelper.OnCallLuaFunc and, when a
-- game test server is named in GAME_TEST_SERVER_TCP (and GAME_TEST_SERVER_UDP), a whole
-- exchange with it: connect, echo, split and many-frame replies, the empty frame,
-- server close, sends while disconnected and UDP datagrams.
local ByteBuffer, Converter, AppConst = Corvane.ByteBuffer, Corvane.Converter, Corvane.AppConst
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local function hex(bytes)
  local s = type(bytes) == "string" and bytes or bytes:AsString()
  return (s:gsub(".", function(c) return string.format("%02X", c:byte()) end))
end

-- Byte layout of every write, read back from a buffer over the bytes.
local b = ByteBuffer.New()
b:WriteByte(7)
b:WriteShort(1)
b:WriteInt(1)
b:WriteInt(-2)
b:WriteUint(4294967295)
b:WriteLong(1)
b:WriteFloat(1.0)
b:WriteDouble(1.0)
b:WriteString("")
b:WriteString("\228\189\160\229\165\189") -- two three-byte characters
b:WriteBytes("\1\2")
b:WriteBuffer("xy")
b:WriteBytesNoLenth("!")
local bytes = b:ToBytes()
check(hex(bytes) == "07" .. "0001" .. "00000001" .. "FFFFFFFE" .. "FFFFFFFF" .. "0100000000000000" ..
      "3F800000" .. "3FF0000000000000" .. "0000" .. "0006E4BDA0E5A5BD" .. "00020102" .. "00027879" .. "21",
      "layout of each write: " .. hex(bytes))

-- Numbers outside a write's range wrap to its width as a cast does; fractions go toward zero.
local wraps = {
  { "WriteByte", 321, "41" }, { "WriteByte", -1, "FF" },
  { "WriteShort", -1, "FFFF" }, { "WriteShort", 65538, "0002" }, { "WriteShort", -1.9, "FFFF" },
  { "WriteInt", 4294967295, "FFFFFFFF" }, { "WriteInt", 2147483648, "80000000" },
  { "WriteInt", -2147483649, "7FFFFFFF" }, { "WriteInt", 2.9, "00000002" }, { "WriteInt", -2.9, "FFFFFFFE" },
  { "WriteInt", 0 / 0, "00000000" }, { "WriteUint", -1, "FFFFFFFF" }, { "WriteUint", 4294967296 + 5, "00000005" },
  { "WriteLong", -1, "FFFFFFFFFFFFFFFF" }, { "WriteLong", 2 ^ 63, "0000000000000080" },
  { "WriteLong", 2 ^ 64 + 4096, "0010000000000000" }, { "WriteLong", -(2 ^ 63) - 4096, "00F0FFFFFFFFFF7F" },
}
for _, case in ipairs(wraps) do
  local w = ByteBuffer.New()
  w[case[1]](w, case[2])
  check(hex(w:ToBytes()) == case[3], case[1] .. "(" .. tostring(case[2]) .. ") writes " .. case[3] ..
        ", got " .. hex(w:ToBytes()))
end

local r = ByteBuffer.New(bytes)
check(r:ReadByte() == 7 and r:ReadShort() == 1 and r:ReadInt() == 1 and r:ReadInt() == -2, "integers read back")
check(r:ReadUint() == 4294967295 and r:ReadLong() == 1, "uint and long read back")
check(r:ReadFloat() == 1.0 and r:ReadDouble() == 1.0, "float and double read back")
check(r:ReadString() == "" and r:ReadString() == "\228\189\160\229\165\189", "strings read back")
local two = r:ReadBytes()
check(type(two) == "userdata" and #two == 2 and two[0] == 1 and two[1] == 2, "ReadBytes gives a host byte array")
check(r:ReadBuffer() == "xy", "ReadBuffer gives a Lua string")
check(#r:ToBytes() == #bytes, "ToBytes after partial reads is the whole content")
local rest = r:ReadBytesNoLen()
check(#rest == 1 and rest[0] == 33 and #r:ReadBytesNoLen() == 0, "ReadBytesNoLen twice")
check(contains(errorOf(r.ReadByte, r), "Unable to read beyond the end of the stream."), "reading past the end")
check(contains(errorOf(r.WriteByte, r, 1), "not expandable"), "a buffer over received bytes does not grow")
check(r:ReadBufferNoLen() == "", "nothing is left")

-- Host byte arrays and Lua strings are taken alike.
local hb = ByteBuffer.New()
hb:WriteBytes(two)
hb:WriteBytesNoLenth(two)
check(hex(hb:ToBytes()) == "000201020102", "host byte arrays are written like strings")

-- Base64 both ways, with and without a count.
local e = ByteBuffer.New()
e:WriteBase64Buffer("ab")
e:WriteBase64NoLenth("a")
e:WriteBase64BytesNoLenth("abc")
check(e:ToBytes():AsString() == "\0\4YWI=YQ==YWJj", "Base64 writes")
local d = ByteBuffer.New(e:ToBytes())
check(d:ReadBase64Buffer() == "ab", "ReadBase64Buffer")
local d2 = ByteBuffer.New("\0\4YWJj")
local decoded = d2:ReadBase64Bytes()
check(type(decoded) == "userdata" and decoded:AsString() == "abc", "ReadBase64Bytes")

-- A string or byte array too long for its 16-bit count is refused; the buffer is unchanged.
local long = string.rep("z", 65536)
local lb = ByteBuffer.New()
lb:WriteByte(1)
for _, op in ipairs({"WriteString", "WriteBytes", "WriteBuffer"}) do
  local err = errorOf(lb[op], lb, long)
  check(contains(err, "ByteBuffer." .. op .. ": 65536 bytes do not fit a 16-bit length"), op .. " refuses 65536 bytes: " .. tostring(err))
end
check(#lb:ToBytes() == 1, "a refused write leaves the buffer as it was")
lb:WriteBuffer(string.rep("z", 65535))
check(#lb:ToBytes() == 1 + 2 + 65535, "65535 bytes fit")

-- Closed buffers, bad arguments.
local c = ByteBuffer.New()
c:WriteInt(5)
c:Close()
check(contains(errorOf(c.WriteInt, c, 1), "closed ByteBuffer"), "a closed buffer refuses writes")
check(contains(errorOf(c.ToBytes, c), "closed ByteBuffer"), "a closed buffer has no content")
check(errorOf(c.Close, c) == nil, "closing twice is harmless")
check(contains(errorOf(ByteBuffer.New, 5), "invalid arguments to ctor method: Corvane.ByteBuffer.New"), "New of a number")
check(contains(errorOf(b.WriteInt, b, "x"), "invalid arguments to method: Corvane.ByteBuffer.WriteInt"), "WriteInt of a string")
check(#ByteBuffer.New(nil):ToBytes() == 0, "New(nil) is an empty buffer")

-- Converter: the overload follows the value.
check(Converter.New() ~= nil, "Converter is constructible")
check(Converter.GetBigEndian(1) == 16777216, "GetBigEndian of a 32-bit integer")
check(Converter.GetBigEndian(-1) == -1, "GetBigEndian of -1")
check(Converter.GetBigEndian(4278190080) == 255, "GetBigEndian of an unsigned 32-bit integer")
check(Converter.GetBigEndian(1099511627776) == 65536, "GetBigEndian of a 64-bit integer")
check(Converter.GetBigEndian(Converter.GetBigEndian(0.1)) == 0.1, "GetBigEndian of a double twice")
check(Converter.GetLittleEndian(1) == 1 and Converter.GetLittleEndian(2.5) == 2.5, "GetLittleEndian on this host")

-- LuaHelper.OnCallLuaFunc hands the bytes on.
local handed
Corvane.LuaHelper.OnCallLuaFunc("abc", function(buffer) handed = buffer end)
check(handed == "abc", "OnCallLuaFunc calls the function with the buffer")
Corvane.LuaHelper.OnCallLuaFunc("abc", nil)

-- The network manager: the one start-up made, or one of this test's own.
local net = Corvane.LuaHelper.GetNetManager()
if net == nil then
  net = Engine.SceneObject.Find("GameManager"):AddComponent("NetworkManager")
end
check(net ~= nil and net.connected == false, "a network manager, not connected")
check(contains(errorOf(function() net.connected = true end), "read-only"), "connected is read-only")
check(contains(errorOf(net.SendMessage, net, nil), "no buffer given"), "SendMessage needs a buffer")

local events = {}
Network = {}
function Network.OnSocket(code, buffer)
  events[#events + 1] = {code = code, buffer = buffer, frame = Time.frameCount}
  if code == 201 then
    Corvane.NetworkManager.AddEvent(202, "again")
  end
end

local function take(code)
  for i, ev in ipairs(events) do
    if ev.code == code then
      table.remove(events, i)
      return ev
    end
  end
end

-- Frames run back to back; every wait is bounded by a number of frames.
local function waitFor(code, frames)
  for _ = 1, frames do
    local ev = take(code)
    if ev then return ev end
    Yield()
  end
end

local tcpPort = tonumber(os.getenv("GAME_TEST_SERVER_TCP") or "")
local udpPort = tonumber(os.getenv("GAME_TEST_SERVER_UDP") or "")
local kWait = 200000

local function body(text)
  local m = ByteBuffer.New()
  m:WriteBytesNoLenth(text)
  return m
end

local function run()
  -- Script events come back through OnSocket, those queued inside it in the same pass.
  Corvane.NetworkManager.AddEvent(201, "first")
  local first = waitFor(201, 10)
  check(first ~= nil and first.buffer:ReadBufferNoLen() == "first", "AddEvent comes back through OnSocket")
  local again = take(202)
  check(again ~= nil and again.frame == first.frame and again.buffer:ReadBufferNoLen() == "again",
        "AddEvent inside OnSocket is delivered in the same pass")
  Corvane.NetworkManager.AddEvent(203)
  local empty = waitFor(203, 10)
  check(empty ~= nil and contains(errorOf(empty.buffer.ReadByte, empty.buffer), "end of the stream"),
        "an event without data gives an empty buffer")
  check(Corvane.NetworkManager.CallMethod("Missing") == nil, "CallMethod of a missing function")

  -- Sends without a connection come back as 105 with their body and still count.
  check(net:SendMessage(body("lost")) == 2, "the first send counts 2")
  local failed = waitFor(105, 10)
  check(failed ~= nil and failed.buffer:ReadBufferNoLen() == "lost", "105 carries the unsent body")
  net:SendUdpMessage(body("nobody"))

  if not tcpPort then
    print("network: no game test server named; the server exchange is skipped")
    return
  end

  AppConst.SocketAddress = "127.0.0.1"
  AppConst.SocketPort = tcpPort
  net:SendConnect()
  check(waitFor(101, kWait) ~= nil and net.connected, "connected")
  check(net:SendMessage(body("hello")) == 2, "the first send after a connect counts 2")
  local echo = waitFor(104, kWait)
  check(echo ~= nil and echo.buffer:ReadBufferNoLen() == "hello", "the echo of a message")

  local typed = ByteBuffer.New()
  typed:WriteInt(42)
  typed:WriteString("name")
  check(net:SendMessage(typed) == 3, "each send counts one more")
  check(contains(errorOf(typed.ToBytes, typed), "closed ByteBuffer"), "a sent buffer is closed")
  local reply = waitFor(104, kWait)
  check(reply ~= nil and reply.buffer:ReadInt() == 42 and reply.buffer:ReadString() == "name", "a typed reply")

  net:SendMessage(body("!split 3 20 pieces"))
  local split = waitFor(104, kWait)
  check(split ~= nil and split.buffer:ReadBufferNoLen() == "pieces", "a frame over three reads arrives once")

  net:SendMessage(body("!seq 10 m"))
  local first10 = waitFor(104, kWait)
  local seen = first10 and {first10.buffer:ReadBufferNoLen()} or {}
  for _ = 2, 10 do
    local ev = take(104)
    if ev then seen[#seen + 1] = ev.buffer:ReadBufferNoLen() end
  end
  check(table.concat(seen, ",") == "m1,m2,m3,m4,m5,m6,m7,m8,m9,m10", "ten frames of one read, in one pass: " .. table.concat(seen, ","))

  net:SendMessage(body("!zero-then tail"))
  local zero = waitFor(104, kWait)
  check(zero ~= nil and #zero.buffer:ToBytes() == 0, "the empty frame")
  local tail = waitFor(104, kWait)
  check(tail ~= nil and tail.buffer:ReadBufferNoLen() == "tail", "the frame behind it")

  local raw = ByteBuffer.New()
  raw:WriteBytesNoLenth("\0\0\0\3raw")
  net:RawSendMessage(raw)
  local rawEcho = waitFor(104, kWait)
  check(rawEcho ~= nil and rawEcho.buffer:ReadBufferNoLen() == "raw", "a raw send is written as it is")

  net:Close()
  check(waitFor(102, kWait) ~= nil and not net.connected, "Close gives 102")

  net:SendConnect()
  check(waitFor(101, kWait) ~= nil, "connected again")
  net:SendMessage(body("!close"))
  check(waitFor(103, kWait) ~= nil, "a server close gives 103")

  if udpPort then
    net:UdpConnect("127.0.0.1", udpPort)
    net:SendUdpMessage(body("ping"))
    local pong = waitFor(106, kWait)
    check(pong ~= nil and pong.buffer:ReadBufferNoLen() == "ping", "a datagram comes back as 106")
    net:SendUdpMessage(body("!other x"))
    local after = waitFor(106, kWait)
    check(after ~= nil and after.buffer:ReadBufferNoLen() == "after:x", "a datagram from another port is dropped")
    check(contains(errorOf(net.UdpConnect, net, "localhost", udpPort), "numeric"), "UdpConnect needs a numeric address")
  end
end

StartCoroutine(function()
  local ok, err = pcall(run)
  check(ok, "the exchange ran: " .. tostring(err))
  T.finish("network")
end)

function Main() end
