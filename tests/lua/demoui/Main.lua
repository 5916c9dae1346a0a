-- The demo's chat line, road menu, delivery log and popup backdrop, from the demo's own
-- scripts and object templates (read loose from demo/content), driven by pointer input
-- through the engine's input queue: a click on the chat line's link, menu rows opening as
-- an accordion and a stop picked, a log of many rows kept in a few recycled cells, and
-- the popup's blurred backdrop (plain where no frame is drawn; a run drawing offscreen
-- with CORVANE_TEST_BLUR=1 expects the blurred copy).
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains
local E = Engine
local V = Vector2.New

for _, name in ipairs({ "UiAssets", "ChatLine", "Menu", "DeliveryLog", "BlurPopup" }) do
  package.preload["Game." .. name] = function()
    return dofile("Assets/lua/Game/" .. name .. ".lua")
  end
end
local ChatLine, Menu = require "Game.ChatLine", require "Game.Menu"
local DeliveryLog, BlurPopup = require "Game.DeliveryLog", require "Game.BlurPopup"
local UiAssets = require "Game.UiAssets"

Corvane.AppConst.EidtorNotUseBundle = true
UiAssets.manager = E.SceneObject.Find("GameManager"):AddComponent("ResourceManager")
local UI = dofile("../UiKit.lua")
local root = UI.Canvas()
local drag = UI.drag
E.Screen.SetSize(1280, 720)

-- A w x h rectangle at (x, y) from the parent's bottom-left corner.
local function ui(name, parent, x, y, w, h)
  local o = E.SceneObject.Create(name, parent)
  local r = o:AddComponent("LayoutRect")
  r.anchorMin, r.anchorMax, r.pivot = V(0, 0), V(0, 0), V(0, 0)
  r.anchoredPosition, r.sizeDelta = V(x, y), V(w, h)
  return o, r
end

local function centre(object)
  local c = object.transform:GetWorldCorners()
  return V((c[1].x + c[3].x) / 2, (c[1].y + c[3].y) / 2)
end

local function click(object)
  local at = centre(object)
  E.Input.Move(at); WaitForFrames(1)
  E.Input.Press(at); WaitForFrames(1)
  E.Input.Release(at); WaitForFrames(1)
end

-- Runs start(k) and waits until it calls k; returns what k was given.
local function Wait(start)
  local result
  start(function(v) result = { v } end)
  for _ = 1, 30 do
    if result then return result[1] end
    WaitForFrames(1)
  end
  error("nothing arrived")
end

local road = { { name = "the Mill" }, { name = "Willow Ford" }, { name = "the Tower" } }

local function TestChatLine()
  local parent = ui("chat", root, 0, 600, 800, 60)
  local links = {}
  local line = Wait(function(k)
    ChatLine.Open(parent, "Mira", { "Today's news goes out along ", { link = "the valley road" }, "." },
                  function(text) links[#links + 1] = text end, k)
  end)
  local piece = line:LinkPiece("the valley road")
  check(piece ~= nil, "the link is a button piece")
  check(piece.transform.childCount == 1, "the link piece carries its underline")
  local plain = line.rich.Rect.transform:GetChild(0).sceneObject
  check(plain:GetComponent("Button") == nil, "a plain piece is no button")
  click(plain)
  check(#links == 0, "a click beside the link calls nothing")
  click(piece)
  check(#links == 1 and links[1] == "the valley road", "a click on the link calls its function once")
  check(line.rich.max_width > 0 and line.rich.max_width <= 760, "the line fits its strip")
end

local function TestMenu()
  local parent = ui("board", root, 0, 0, 800, 450)
  local picks = {}
  local menu = Wait(function(k)
    Menu.Open(parent, road, function(extra) picks[#picks + 1] = extra end, k)
  end)
  local tree = menu.tree
  local roadRow, roadLabel = menu:Row(1)
  local bagRow, bagLabel = menu:Row(2)
  local ford, fordLabel = menu:Row(102)
  local letters = menu:Row(201)
  check(#tree:GetAllRoots() == 2 and not ford.activeSelf and not letters.activeSelf,
        "the menu starts with two collapsed roots")
  click(roadLabel)
  check(ford.activeSelf and roadRow:GetComponent("TreeViewItem").IsExpanding,
        "a click on 'The road' shows its stops")
  check(ford.transform.localPosition.x == tree.HorizontalItemSpace, "stops are indented one step")
  click(fordLabel)
  check(#picks == 1 and picks[1] == "Willow Ford", "a click on a stop picks it")
  click(bagLabel)
  check(letters.activeSelf and not ford.activeSelf, "opening 'The courier' closes the road")
  check(#picks == 1, "opening a branch picks nothing")
end

local function TestDeliveryLog()
  local view = ui("history", root, 850, 100, 400, 300)
  view:AddComponent("RectMask")
  local content, contentRect = ui("content", view, 0, 0, 0, 0)
  contentRect.anchorMin, contentRect.anchorMax, contentRect.pivot = V(0, 1), V(1, 1), V(0.5, 1)
  local scroll = view:AddComponent("ScrollView")
  scroll.content, scroll.horizontal, scroll.inertia = contentRect, false, false
  scroll.movementType = E.ScrollView.Clamped
  local log = DeliveryLog.Open(view)
  for day = 1, 3 do log:Add("day " .. day) end  -- before the template came
  check(content.transform.childCount == 0, "no cells before the template came")
  WaitForFrames(3)
  check(log.list.numberOfCells == 3, "the rows added early are listed")
  for day = 4, 20 do log:Add("day " .. day) end
  WaitForFrames(1)
  local function text(cell) return cell.transform:Find("Text").sceneObject:GetComponent("TextLabel").text end
  local cells = log:Cells()
  check(cells[20] ~= nil and text(cells[20]) == "day 20", "the newest row is in view")
  check(cells[1] == nil, "rows out of view have no cell")
  check(content.transform.childCount <= 7, "20 rows in at most 7 cells: " .. content.transform.childCount)
  for _ = 1, 4 do drag(V(1050, 390), V(1050, 110), 8) end
  cells = log:Cells()
  check(cells[1] ~= nil and text(cells[1]) == "day 1", "scrolled back, row 1 is filled again")
  check(content.transform.childCount <= 8, "scrolling reuses the cells: " .. content.transform.childCount)
end

local function TestBlurPopup()
  local popup = ui("popup", root, 0, 0, 1280, 720)
  local image = popup:AddComponent("Image")
  image.color = Color.New(0, 0, 0, 0.55)
  local texture = BlurPopup.Behind(popup)
  local effect = BlurPopup.Effect()
  check(popup.activeSelf, "the popup shows again")
  check(not effect.pending, "no request is left pending")
  if os.getenv("CORVANE_TEST_BLUR") == "1" then
    check(texture ~= nil and texture.width == 320 and texture.height == 180,
          "a quarter-size blurred copy of the 1280x720 frame")
    check(image.texture == texture, "the copy is the popup's backdrop")
    effect:EnableBlurRender(nil, function() error("a failing receiver") end)
    WaitForFrames(2)
    check(not effect.pending and not effect.enabled, "a failing receiver still ends the request")
  else
    check(texture == nil and image.texture == nil, "without drawing the backdrop stays plain")
  end
  check(contains(errorOf(function() effect:EnableBlurRender(BlurData.New(1, 1, 0, 1), nil) end),
                 "blur_down_sample must be at least 1, got 0"), "a down-sample of 0 is refused")
  check(not effect.pending, "a refused request is not stored")
end

function Main()
  StartCoroutine(function()
    WaitForFrames(1)
    TestChatLine()
    TestMenu()
    TestDeliveryLog()
    TestBlurPopup()
    T.finish("demoui")
  end)
end
