-- Small helpers for the demo's scripts.
local Functions = {}

function Functions.Clamp(value, low, high)
    if value < low then
        return low
    elseif value > high then
        return high
    end
    return value
end

function Functions.Join(list, separator)
    return table.concat(list, separator or ",")
end

return Functions
