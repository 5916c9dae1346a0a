-- Input fields bound to script functions through a view's behaviour: every text change
-- reaches the value function with the field and its text, the end of an edit reaches the
-- finish function once. Text is typed, keys pressed and the field clicked through the
-- input helper, one frame at a time.
local T = dofile("../Checks.lua")
local check = T.check
local E = Engine
local V = Vector2.New

local UI = dofile("../UiKit.lua")
local root = UI.Canvas()
local ui = UI.ui

local function step() WaitForFrames(1) end
local function click(x, y)
  E.Input.Press(V(x, y)); step()
  E.Input.Release(V(x, y)); step()
end
local function typeText(text) E.Input.Type(text); step() end
local function key(name)
  E.Input.PressKey(name); step()
  E.Input.ReleaseKey(name); step()
end

-- The view's behaviour sits apart from the field, so the view can go while the field stays.
ViewBase = { OnDestroy = function() end }
local view = E.SceneObject.Create("view", root)
local lb = view:AddComponent("LuaBehaviour")
local fieldObject = ui("field", root, 100, 100, 300, 40)
local field = fieldObject:AddComponent("InputField")
local label = E.SceneObject.Create("Text", fieldObject):AddComponent("TextLabel")
field.textComponent = label

-- Calls of a bound function: the arguments of each, in order.
local function recorder()
  local calls = {}
  return calls, function(...) calls[#calls + 1] = { n = select("#", ...), ... } end
end

function Main()
  StartCoroutine(function()
    step()

    -- Binding replaces whatever run-time listeners the field had; a nil function or a nil
    -- field changes nothing.
    local stray = 0
    field.onValueChanged:AddListener(function() stray = stray + 1 end)
    local values, onValue = recorder()
    local finishes, onFinish = recorder()
    lb:InputAddValueListen(field, onValue)
    lb:InputAddFinishListen(field, onFinish)
    lb:InputAddValueListen(field, nil)
    lb:InputAddFinishListen(field, nil)
    lb:InputAddValueListen(nil, onValue)
    check(field.onValueChanged.listenerCount == 1 and field.onEndEdit.listenerCount == 1,
          "one listener per event after binding")
    check(fieldObject:GetComponent("AudioSource") == nil, "input bindings add no audio source")

    -- Typing before the field is focused changes nothing.
    typeText("x")
    check(#values == 0 and field.text == "", "an unfocused field ignores typing")

    click(200, 120)
    check(field.isFocused, "a click focuses the field")
    typeText("ab你好")
    typeText("世")
    typeText("界")
    check(#values == 3 and stray == 0, "one value call per frame of typed text: " .. #values)
    check(values[1].n == 2 and values[1][1] == field and values[1][2] == "ab你好",
          "the value function receives the field and its text")
    check(values[3][2] == "ab你好世界" and field.text == "ab你好世界" and label.text == "ab你好世界",
          "typed CJK text reaches the field and its label")

    -- Backspace takes one character, whatever its length in bytes.
    key("backspace")
    check(values[4] and values[4][2] == "ab你好世", "backspace removes one CJK character")

    -- The character limit counts characters; text over it is cut, an unchanged text is
    -- no change.
    field.characterLimit = 6
    typeText("甲乙")
    check(field.text == "ab你好世甲", "the limit keeps six characters: " .. field.text)
    local count = #values
    typeText("丙")
    check(#values == count, "typing at the limit fires no value change")

    -- Return ends the edit once; clicking away afterwards does not end it again.
    key("return")
    check(#finishes == 1 and finishes[1].n == 2 and finishes[1][1] == field
          and finishes[1][2] == "ab你好世甲", "return ends the edit with the final text")
    check(not field.isFocused, "the field loses focus")
    typeText("z")
    click(1000, 600)
    check(#finishes == 1 and field.text == "ab你好世甲", "end-edit fired once")

    -- A second edit ends by clicking elsewhere, also once.
    field.characterLimit = 0
    click(200, 120)
    key("backspace")
    typeText("!")
    click(1000, 600)
    click(1100, 600)
    check(#finishes == 2 and finishes[2][2] == "ab你好世!", "clicking away ends the edit once")

    -- A later binding replaces the earlier function.
    local later, onLater = recorder()
    lb:InputAddFinishListen(field, onLater)
    click(200, 120)
    key("return")
    check(#finishes == 2 and #later == 1, "the second finish function replaces the first")

    -- Text set by a script is a change too; setting the same text is none.
    count = #values
    field.text = "new"
    field.text = "new"
    check(#values == count + 1 and values[#values][2] == "new", "a script's text is one change")

    -- Once the view is gone its functions are not called.
    E.SceneObject.Destroy(view)
    step()
    count = #values
    click(200, 120)
    typeText("q")
    key("return")
    check(#values == count and #later == 1 and field.text == "newq",
          "a destroyed behaviour's functions are not called")

    T.finish("inputfield")
  end)
end
