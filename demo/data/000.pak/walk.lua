-- The demo's walk: the scene's character "hero" becomes the main character and
-- walks to the waypoint "gate", crossing the trigger "demo_gate_trigger" on
-- the way, whose entry starts the story (story.lua's demo_story_trigger).
-- Once there, a quest object's state says so, so that a restored game knows
-- the player may send him on (views.lua).

local WalkTrigger = "demo_gate_trigger"
local WalkGoal = "gate"
local WalkQuest = "demo"
local WalkDone = "action.walk"

function demo_walk_begin()
    trigger.onEnter = "demo_walk_trigger_entered"
    trigger.onLeave = "demo_walk_trigger_left"
    trigger:enable(WalkTrigger, true)
    local hero = world:object("hero")
    local walker = hero and hero:control()
    if not walker then
        log("Demo walk not started: no walking character")
        -- Nothing will cross the trigger: the story goes on at once.
        sendEvent("demo_story_trigger")
        return
    end
    world:setMainCharacter("hero")
    if not walker:go2waypoint(WalkGoal) then
        log("Demo walk not started: no waypoint [", WalkGoal, "]")
        sendEvent("demo_story_trigger")
        return
    end
    -- A move command clears the controller's handlers: they are set after it.
    walker:setEvent("onmovedone", "demo_walk_arrived")
    log("Demo walk started")
end

function demo_walk_arrived(event, object, waypoint)
    log("Demo walk arrived at [", waypoint, "]")
    quest:setState(WalkQuest, WalkDone, 1)
    -- The walk is over: the demo's own steps may move the character now.
    if demo_hero_sequence then demo_hero_sequence() end
    if demo_gate_reached then demo_gate_reached() end
    if demo_lantern_set_down then demo_lantern_set_down() end
end

function demo_walk_trigger_entered(object, name)
    log("Demo trigger [", name, "] entered")
    sendEvent("demo_story_trigger")
end

function demo_walk_trigger_left(object, name)
    log("Demo trigger [", name, "] left")
end
