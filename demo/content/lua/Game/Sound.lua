-- The scripts' sound module. The panel manager calls SoundManager.BackgroundMusicCheck()
-- after every panel it sets up; the music is the looping clip on the UI root's audio
-- source and follows the stored preference the music toggle writes.
local LuaHelper = Corvane.LuaHelper

SoundManager = {}

function SoundManager.BackgroundMusicCheck()
  LuaHelper.GetPanelManager():BackgroundMusicCheck(LuaHelper.GetSoundManager():CanPlayBackSound())
end

function SoundManager.MusicPlaying()
  local root = Engine.SceneObject.Find("UIRoot")
  local source = root and root:GetComponent("AudioSource")
  return source ~= nil and source.isPlaying
end

-- The coin one-shot from the engine's built-in sounds, where the package has them; the
-- host plays it only while the sound-effect preference is on.
function SoundManager.Coin(position)
  local sound = LuaHelper.GetSoundManager()
  SoundManager.coin = SoundManager.coin or sound:LoadAudioClip(Define.CoinSound) or false
  if SoundManager.coin then
    sound:Play(SoundManager.coin, position)
  end
end

-- Views built on a behaviour component are told here when their object goes.
ViewBase = {}

function ViewBase.OnDestroy(view)
  if view ~= nil and view.OnDestroy ~= nil then
    view:OnDestroy()
  end
end

return SoundManager
