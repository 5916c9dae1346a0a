-- Shared by the script-driven tests (each loads it with dofile("../Checks.lua")): checks
-- that count and print failures, and the end of a test run.
local T = { failures = 0 }

function T.check(cond, what)
  if not cond then
    T.failures = T.failures + 1
    print("FAIL: " .. what)
  end
end

-- The text of the error f(...) raises, or nil when it raises none.
function T.errorOf(f, ...)
  local ok, e = pcall(f, ...)
  return (not ok) and tostring(e) or nil
end

function T.contains(text, part)
  return text ~= nil and string.find(text, part, 1, true) ~= nil
end

-- Ends the sandbox: status 0 when every check passed.
function T.finish(name)
  if T.failures == 0 then print(name .. ": all checks passed") end
  os.exit(T.failures == 0 and 0 or 1)
end

return T
