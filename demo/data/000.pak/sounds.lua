-- The scene's whistler: a looping whistle on the ambient loop channel that
-- fades in when the scene begins. While it whistles the scene's hum falls
-- silent. When the evening rain sets in (demo.lua) the whistle fades out;
-- once it has stopped, the hum comes back, lower under the rain like every
-- other loop of the scene, and the whistler is deleted.

local Loops = soundManager.AmbientLoop
local WhistlerName = "whistler"
local WhistlerResource = "whistle"
local HumName = "hum"
local WhistleFadeIn = 0.5
local WhistleFadeOut = 1.5
-- The loops' volume (percent) under the rain.
local RainVolume = 40

function demo_sounds_begin()
    local whistler = soundManager:test(Loops, WhistlerName) and soundManager:get(Loops, WhistlerName)
        or soundManager:create(Loops, WhistlerName, WhistlerResource)
    if not whistler then
        log("Demo whistler not made: no sound")
        return
    end
    -- A restored whistler keeps its handlers; each can be set once.
    if whistler:getEvent(onPlay) == "" then
        whistler:setEvent(onPlay, "demo_whistler_plays")
        whistler:setEvent(onStop, "demo_whistler_stopped")
    end
    -- Loops live while their blender runs: the fade-in starts it.
    if not whistler.blend:enabled() then
        whistler.blend:start(0, WhistleFadeIn)
        whistler.blend:run()
    end
    log("Demo whistler [", whistler:name(), "] fades in for ", whistler:duration(), " s loops")
end

local function demo_hum()
    return soundManager:test(Loops, HumName) and soundManager:get(Loops, HumName) or nil
end

function demo_whistler_plays(sound)
    local hum = demo_hum()
    if hum and hum:volume(0) then
        log("Demo whistler [", sound:name(), "] whistles: the hum falls silent")
    end
end

function demo_whistler_rain()
    if not soundManager:test(Loops, WhistlerName) then
        return
    end
    local whistler = soundManager:get(Loops, WhistlerName)
    whistler.blend:finish(0, WhistleFadeOut)
    log("Demo whistler [", whistler:name(), "] fades out under the rain")
end

-- The whistle has faded out: every loop of the scene sinks under the rain,
-- the hum back from silence, and the whistler goes once its handler is done.
function demo_whistler_stopped(sound)
    local levels = {}
    for i = 0, soundManager:getCount(Loops) - 1 do
        local loop = soundManager:getByIndex(Loops, i)
        if loop and loop:name() ~= sound:name() then
            loop:volume(RainVolume)
            levels[#levels + 1] = loop:name()
        end
    end
    log("Demo whistler [", sound:name(), "] stopped; loops [", table.concat(levels, ", "), "] at ", RainVolume, "%")
    sendEvent("demo_whistler_delete")
end

function demo_whistler_delete()
    soundManager:delete(Loops, WhistlerName)
    log("Demo whistler deleted")
end
