-- The courier's picture: taken with the phone's camera, uploaded to the avatar server,
-- fetched back through the server's address record and shown as the player picture.
--
-- The demo's launcher names the avatar server in CORVANE_DEMO_AVATAR_SERVER; the camera
-- is the phone's, so the picture is taken only in a run on Android (there the phone's
-- side is the host's stand-in, which drops a prepared picture into the data directory).
local AppConst, LuaHelper = Corvane.AppConst, Corvane.LuaHelper

local Portrait = {}

-- How long the round trip may take before the demo goes on without the picture.
local TIME_LIMIT = 15

function Portrait.Run(done)
  local server = os.getenv("CORVANE_DEMO_AVATAR_SERVER")
  if server == nil or server == "" then
    print("player picture: no avatar server named (CORVANE_DEMO_AVATAR_SERVER)")
    return done(false)
  end
  if AppConst.PlatformName ~= "Android" then
    print("player picture: the camera belongs to the phone; this run is on " .. AppConst.PlatformName)
    return done(false)
  end
  AppConst.AvatarServer = server
  local avatar = LuaHelper.GetAvatarManager()
  local finished = false
  local function finish(ok)
    if not finished then
      finished = true
      done(ok)
    end
  end

  AvatarManager.OpenCamera("courier.jpg", function(taken)
    print(string.format("== camera: a %dx%d picture", taken.texture.width, taken.texture.height))
    avatar:UploadAvatar("courier.jpg", "/upload?uid=courier", function()
      print("== uploaded to the avatar server as 'courier'")
      avatar:ClearCache()
      avatar:TryDownloadAvatar("courier_remote.jpg", server .. "/lookup?uid=courier",
        function(sprite)
          Portrait.shown = sprite
          print(string.format("== downloaded back through the address record: %dx%d, shown as the player picture",
                              sprite.texture.width, sprite.texture.height))
          finish(true)
        end, false)
    end)
  end)

  StartCoroutine(function()
    WaitForSeconds(TIME_LIMIT)
    if not finished then
      print("== the player picture did not come back; going on without it")
      finish(false)
    end
  end)
end

return Portrait
