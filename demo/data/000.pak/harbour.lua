-- The demo's boat: a few seconds after the story begins, once the walking
-- character has come near the pond, the boat "boat" is launched and sent
-- round along the waypoints of its route, one leg after another. Before the
-- last leg ends the boat tells the script it is mooring.
--
-- The leg it is on lives in a quest object's state, so a restored game knows it.

local BoatName = "boat"
local BoatRoute = {"boat_1", "boat_2"}
local BoatQuest = "demo"
local LegObject = "action.boat"   -- state: the leg the boat is on
-- The boat's forward force and turning torque factors, for its hull's mass.
local BoatForce = 80
local BoatTorque = 20

-- Seconds from the story's beginning to the boat's launch.
local LaunchDelay = 4

function demo_boat_begin()
    timersAPI:get():create("demo_boat", LaunchDelay):setEvent(onAction, "demo_boat_launch")
end

function demo_boat_launch()
    -- The player holds the boat (helm.lua): it is not launched.
    if demo_helm_holds and demo_helm_holds() then
        return
    end
    local boat = world:object(BoatName)
    if not boat or not boat:add_control("boat") then
        log("Demo boat not launched")
        return
    end
    local control = boat:control()
    control:setCharacterSpeed(0, BoatForce)
    control:setCharacterSpeed(2, BoatTorque)
    quest:setState(BoatQuest, LegObject, 0)
    log("Demo boat [", BoatName, "] launched")
    demo_boat_next_leg()
end

-- Sends the boat to the next waypoint of its route.
function demo_boat_next_leg()
    local leg = quest:getState(BoatQuest, LegObject) + 1
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control or not control:go2waypoint(BoatRoute[leg]) then
        log("Demo boat not sent to [", BoatRoute[leg], "]")
        return
    end
    quest:setState(BoatQuest, LegObject, leg)
    -- A move command clears the controller's handlers: they are set after it.
    control:setEvent("onmovedone", "demo_boat_arrived")
    if leg == #BoatRoute then
        control:setEvent("onbeforemovedone", "demo_boat_mooring")
    end
    log("Demo boat [", BoatName, "] sent to [", BoatRoute[leg], "]")
end

function demo_boat_arrived(object)
    local leg = quest:getState(BoatQuest, LegObject)
    log("Demo boat [", object, "] arrived at [", BoatRoute[leg], "]")
    if leg < #BoatRoute then
        demo_boat_next_leg()
    elseif demo_boat_moored then
        -- It casts off again (castoff.lua).
        demo_boat_moored()
    end
end

function demo_boat_mooring(object)
    log("Demo boat [", object, "] moors at [", BoatRoute[#BoatRoute], "]")
end
