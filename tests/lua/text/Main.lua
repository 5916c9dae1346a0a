-- What scripts see of text: Engine.TextLabel (text, size, alignment, preferred sizes, glyph
-- records) and Engine.InlineText (links raising the link listener, emoji boxes).
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains
local TextLabel = Engine.TextLabel

local o = Engine.SceneObject.Create("label")
local rect = o:AddComponent("LayoutRect")
rect.sizeDelta = Vector2.New(50, 100)
local label = o:AddComponent("TextLabel")
check(label ~= nil and label.text == "" and label.fontSize == 14, "a new label is empty at 14 px")
label.text = "AAAA AAAA"
check(label.lineCount == 2, "the text wraps at the rectangle's width")
local space = label:GetGlyph(" ", 14).advance
check(label.preferredWidth == 80 + space, "preferred width is the unwrapped width")
local a = label:GetGlyph("A", 14)
check(a.advance == 10 and a.found and a.size == 14, "'A' at 14 px advances 10")
check(label:GetGlyph("", 14) == nil, "no record for an empty string")
local records = label:GetGlyphRecords("A中", 14)
check(#records == 2 and records[2].found and records[2].advance > 10, "CJK through the fallback")
label.horizontalOverflow = TextLabel.Overflow
check(label.lineCount == 1, "without wrapping only newlines break")
label.alignment = TextLabel.LowerRight
check(label.alignment == 8, "alignment constants")
check(contains(errorOf(function() label.alignment = 9 end), "alignment must be 0 to 8"),
      "an unknown alignment is an error")
check(label.font == nil, "the default font reads as nil")

local io = Engine.SceneObject.Create("inline")
io:AddComponent("LayoutRect").sizeDelta = Vector2.New(200, 40)
local inline = io:AddComponent("InlineText")
inline.text = 'AA<a href="shop">AAA</a><emoji name="smile"/><a href="x" id="7">A</a>'
check(inline.linkCount == 2, "two links")
local got = {}
inline:AddLinkListener(function(value, id) got[#got + 1] = value .. ":" .. id end)
check(inline:Click(Vector2.New(-75, 12)), "a click on the first link's text")
check(not inline:Click(Vector2.New(-95, 12)), "a click before it hits no link")
check(inline:Click(Vector2.New(-100 + 50 + 14 + 5, 12)), "a click on the link after the emoji")
check(got[1] == "shop:0" and got[2] == "x:7" and #got == 2, "value and id reach the listener")
inline:RemoveAllLinkListeners()
inline:Click(Vector2.New(-75, 12))
check(#got == 2, "removed listeners are not called")

T.finish("text")
function Main() end
