-- The hero's lantern. As the scene begins the hero takes up the lantern
-- standing beside him, opens its shutter and carries it at his side, its
-- glass burning; at the gate he sets it down at his side, where it burns on,
-- and where the player may look at it: aimed at from near enough, its glass
-- flares up. The evening rain wets it, and the fence behind the hero's start.

local Lantern = "lantern"
local Carrier = "hero"
-- The carrier's bone the lantern's grip hangs on.
local CarryBone = "bip01 spine"
local LanternPost = "lantern_post"
-- The texture sets of a burning glass, of the lantern in the rain and of a
-- flaring glass.
local BurningSet = 1
local WetSet = 2
local FlareSet = 3
-- The fence's posts, "fence_1" to "fence_4".
local FencePost = "fence_"
local FencePosts = 4
-- The lantern's action zone, which the story's quest offers to the player
-- once the lantern stands, from no more than a few steps.
local LookQuest = "demo"
local LookAction = "look"
local LookRange = 6
-- A quest object whose state tells whether the glass flares, so a restored
-- game knows it.
local FlareObject = "action.lantern"

function demo_props_begin()
    demo_lantern_take()
    world:setEvent(onActionOver, "demo_props_action_over")
    world:setEvent(onActionOut, "demo_props_action_out")
end

-- Lights each glass of the lantern: its elements whose names begin with "glass".
local function demo_lantern_light(lantern)
    for index = 0, lantern:element_count() - 1 do
        local name = lantern:element_name(index)
        if string.sub(name, 1, 5) == "glass" and lantern:set_element_texture(name, BurningSet) then
            log("Demo lantern [", name, "] burns")
        end
    end
end

function demo_lantern_take()
    local lantern = world:object(Lantern)
    if not (lantern and lantern:link_object(Carrier, CarryBone)) then
        log("Demo lantern not taken up")
        return
    end
    if lantern:element_visible("shutter") then
        lantern:element_hide("shutter")
    end
    demo_lantern_light(lantern)
    log("Demo lantern taken up by [", Carrier, "]")
end

-- demo.lua's evening rain: every part of the lantern takes its wet picture
-- (the glass's still burning), and so do the fence's posts.
function demo_props_rain()
    local lantern = world:object(Lantern)
    if lantern and lantern.texture ~= WetSet then
        lantern.texture = WetSet
        log("Demo lantern wet: texture set [", lantern.texture, "]")
    end
    for post = 1, FencePosts do
        local fence = world:object(FencePost .. post)
        if fence then
            fence.texture = WetSet
        end
    end
end

-- walk.lua's arrival at the gate.
function demo_lantern_set_down()
    local lantern = world:object(Lantern)
    if not (lantern and lantern:unlink() and lantern:teleport(LanternPost, 0)) then
        log("Demo lantern not set down")
        return
    end
    lantern:set_action_distance(lantern:action_index(LookAction), LookRange)
    quest:setAction(LookQuest, Lantern .. ":" .. LookAction, 0)
    log("Demo lantern set down at [", LanternPost, "]")
end

-- The glass's own set: burning, or wet in the rain.
local function demo_lantern_glass_set(lantern)
    if lantern.texture == WetSet then
        return WetSet
    end
    return BurningSet
end

-- The player's aim came onto an action zone: a lantern's glass flares while
-- its "look" zone can still be seen whole this frame.
function demo_props_action_over()
    local aimed = world:getActionModel()
    local lantern = aimed ~= "none" and world:object(aimed)
    if not (lantern and lantern:model_name() == Lantern) then
        return
    end
    local zone = lantern:action_index(world:getActionName())
    if zone >= 0 and lantern:action_name(zone) == LookAction and lantern:action_valid(zone) and
            lantern:set_element_texture("glass", FlareSet) then
        quest:setState(LookQuest, FlareObject, 1)
        log("Demo lantern [", LookAction, "] flares")
    end
end

-- The aim left it: the glass burns as before.
function demo_props_action_out()
    local lantern = world:object(Lantern)
    if quest:getState(LookQuest, FlareObject) == 1 and lantern and
            lantern:set_element_texture("glass", demo_lantern_glass_set(lantern)) then
        quest:setState(LookQuest, FlareObject, 0)
        log("Demo lantern [", LookAction, "] burns on")
    end
end
