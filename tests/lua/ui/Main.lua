-- What scripts see of the engine's UI: a screen canvas with an event system, widgets
-- driven by the script-side input helper (Engine.Input plus WaitForFrames), and the
-- engine events that take script functions.
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains
local E = Engine
local V = Vector2.New

local UI = dofile("../UiKit.lua")
local root, canvas = UI.Canvas()

local ui, click, drag = UI.ui, UI.click, UI.drag

-- A button in a panel with an interaction group.
local panel = ui("panel", root, 0, 0, 400, 400)
local group = panel:AddComponent("InteractionGroup")
local button = ui("button", panel, 10, 10, 100, 50):AddComponent("Button")
local clicks = 0
button.onClick:AddListener(function() clicks = clicks + 1 end)

-- A toggle group of two, an input field and a slider.
local tg = E.SceneObject.Create("toggles", root):AddComponent("ToggleGroup")
local t1 = ui("t1", root, 500, 0, 50, 50):AddComponent("Toggle")
local t2 = ui("t2", root, 600, 0, 50, 50):AddComponent("Toggle")
t1.group = tg
t2.group = tg
local toggled = {}
t2.onValueChanged:AddListener(function(on) toggled[#toggled + 1] = on end)
local field = ui("field", root, 500, 100, 300, 40):AddComponent("InputField")
local edits = {}
field.onEndEdit:AddListener(function(text) edits[#edits + 1] = text end)
local slider = ui("slider", root, 500, 200, 200, 20):AddComponent("Slider")
local values = {}
slider.onValueChanged:AddListener(function(v) values[#values + 1] = v end)

-- A scroll view over a tall content, with a trigger counting drag events.
local view = ui("view", root, 900, 100, 200, 200)
view:AddComponent("RectMask")
local content, contentRect = ui("content", view, 0, -800, 200, 1000)
local scroll = view:AddComponent("ScrollView")
scroll.content, scroll.horizontal = contentRect, false
scroll.movementType = E.ScrollView.Clamped
local trigger = view:AddComponent("EventTrigger")
local begins, ends = 0, 0
trigger:GetEvent(E.EventTrigger.BeginDrag):AddListener(function(e) begins = begins + 1 end)
trigger:GetEvent(E.EventTrigger.EndDrag):AddListener(function(e) ends = ends + 1 end)

check(contains(errorOf(function() scroll.movementType = 5 end), "movementType must be 0 to 2"),
      "an unknown movement type is an error")

function Main()
  StartCoroutine(function()
    WaitForFrames(1)
    local failing = button.onClick:AddListener(function() error("listener fails") end)
    click(50, 30)
    check(clicks == 1, "a click on the button; a failing listener does not stop the others")
    button.onClick:RemoveListener(failing)
    group.interactable = false
    click(50, 30)
    check(clicks == 1 and not button:IsInteractable(), "no click under a non-interactable group")
    group.interactable = true

    check(t1.isOn and not t2.isOn, "the group turned its first toggle on")
    click(620, 20)
    check(t2.isOn and not t1.isOn and #toggled == 1, "clicking the second moves the one on")
    click(620, 20)
    check(t2.isOn, "the group keeps one on")

    click(510, 110)
    check(field.isFocused, "a click focuses the input field")
    E.Input.Type("你好")
    WaitForFrames(1)
    E.Input.PressKey("return"); WaitForFrames(1); E.Input.ReleaseKey("return")
    check(field.text == "你好" and edits[1] == "你好", "typed CJK text and end-edit")

    drag(V(500, 210), V(650, 210), 3)
    check(math.abs(slider.value - 0.75) < 1e-4, "the slider follows the drag")

    local before = contentRect.anchoredPosition.y
    drag(V(1000, 150), V(1000, 250), 5)
    check(contentRect.anchoredPosition.y > before, "a drag moves the content")
    check(begins == 1 and ends == 1, "one begin drag and one end drag")
    for _ = 1, 120 do WaitForFrames(1) end
    check(scroll.verticalNormalizedPosition >= 0 and scroll.verticalNormalizedPosition <= 1,
          "clamped content stays within its range")

    E.Input.PressKey("right"); WaitForFrames(1)
    check(E.Input.GetAxis("Horizontal") == 1, "axes from keys")
    E.Input.ReleaseKey("right")

    T.finish("ui")
  end)
end
