-- A popup's backdrop made from a blurred copy of the screen behind it. The screen's
-- camera carries a screen blur effect (added on first use, with the engine's blur
-- material); the popup is hidden for the one frame the effect copies, so the copy shows
-- only what lies behind it, and the copy becomes the texture of the popup's own image.
-- Where no frame is drawn (a run without a renderer) the popup keeps its plain backdrop.
local BlurPopup = {}

-- Size, iterations, down-sample and spread of the blur: a quarter-size copy blurred
-- three times with growing radius.
BlurPopup.Settings = { 1.5, 3, 4, 1 }
-- Frames to wait for the copy before giving up on it.
local PATIENCE = 2
-- The copy is drawn slightly darkened, so the popup's box stands out against it.
local TINT = Color.New(0.72, 0.72, 0.76, 1)

-- The camera that draws the screen: the one on the lobby's shake rig when it has been
-- put up, else the scene's object "Camera" (made when the scene has none).
local function SceneCamera()
  local rig = Engine.SceneObject.Find("CameraRig")
  local onRig = rig ~= nil and rig.transform:Find("Camera") or nil
  if onRig ~= nil then
    return onRig.sceneObject
  end
  return Engine.SceneObject.Find("Camera") or Engine.SceneObject.Create("Camera")
end

-- The blur effect of that camera, given a camera and the effect when missing.
function BlurPopup.Effect()
  local object = SceneCamera()
  if object:GetComponent("Camera") == nil then
    object:AddComponent("Camera")
  end
  local effect = object:GetComponent("ScreenBlurEffect") or object:AddComponent("ScreenBlurEffect")
  if not effect.hasMaterial then
    effect:UseBlurMaterial()
  end
  effect.open = true
  return effect
end

-- Lays a blurred copy of the screen behind `popup` (a panel whose root has an image);
-- inside a coroutine. Returns the texture, or nil when no frame was drawn.
function BlurPopup.Behind(popup)
  local backdrop = popup:GetComponent("Image")
  local effect = BlurPopup.Effect()
  local texture, served = nil, false
  popup:SetActive(false)
  effect:EnableBlurRender(BlurData.New(unpack(BlurPopup.Settings)), function(t)
    texture, served = t, true
  end)
  for _ = 1, PATIENCE do
    WaitForFrames(1)
    if served then break end
  end
  popup:SetActive(true)
  if texture == nil then
    effect:DisabledBlurRender()
    print("[ui] no frame was drawn to blur; the popup keeps its plain backdrop")
    return nil
  end
  backdrop.texture = texture
  backdrop.color = TINT
  print(string.format("[ui] the popup's backdrop is a blurred copy of the screen (%dx%d)",
                      texture.width, texture.height))
  return texture
end

return BlurPopup
