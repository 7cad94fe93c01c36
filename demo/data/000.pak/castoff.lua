-- The boat casts off again: a little after it has moored at the end of its
-- route (harbour.lua), it sets off back to the route's first waypoint; a
-- third of the way there it is told to stay, and it glides on to rest about
-- half way, out on the pond. A look-out timer measures the way left while
-- the boat is under way. Resting there a while, it makes for a berth that
-- the script places a unit and a half from it towards its mooring.

local BoatName = "boat"
local CastOffGoal = "boat_1"
local MooredAt = "boat_2"
-- Seconds the boat lies moored before it casts off.
local MooringTime = 2
-- Seconds between two looks at the way left: the boat swims fast.
local LookOut = 0.05
-- The berth, an aim point: a waypoint of the script's own whose name begins
-- with "aim_"; a move command reaches it by its name in braces. The boat
-- rests this many seconds before it makes for it.
local BerthAim = "berth"
local Berth = "aim_" .. BerthAim
local RestTime = 2

-- harbour.lua's arrival at the last waypoint.
function demo_boat_moored()
    timersAPI:get():create("demo_castoff", MooringTime):setEvent(onAction, "demo_boat_cast_off")
end

function demo_boat_cast_off()
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control or not control:go2waypoint(CastOffGoal) then
        log("Demo boat [", BoatName, "] did not cast off")
        return
    end
    -- Two thirds of the way from the mooring to the goal are left.
    local left = world:distance2object(MooredAt, CastOffGoal) * 2 / 3
    local lookout = timersAPI:get():create("demo_castoff_lookout", LookOut, tostring(left))
    lookout.loop = true
    lookout:setEvent(onAction, "demo_boat_look_out")
    log("Demo boat [", BoatName, "] casts off for [", CastOffGoal, "]")
end

function demo_boat_look_out(timer)
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control then
        timer:stop()
        return
    end
    if world:distance2object(BoatName, CastOffGoal) > tonumber(timer.user_data) then
        return
    end
    timer:stop()
    control:stay()
    log("Demo boat [", BoatName, "] stays, ", control:getState("direction"), " ", control:getState("movement"))
    timersAPI:get():create("demo_castoff_rest", RestTime):setEvent(onAction, "demo_boat_make_for_berth")
end

-- Each '+' puts the berth half a unit from the boat towards the mooring; it
-- faces the mooring.
function demo_boat_make_for_berth()
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control or not world:alignAim(Berth, "+++" .. MooredAt, BoatName) or not world:testObjectAim(BerthAim) then
        log("Demo boat [", BoatName, "] has no berth")
        return
    end
    if not control:go2waypoint("{" .. BerthAim .. "}") then
        log("Demo boat [", BoatName, "] not sent to [", Berth, "]")
        return
    end
    -- A move command clears the controller's handlers: they are set after it.
    control:setEvent("onmovedone", "demo_boat_berthed")
    log("Demo boat [", BoatName, "] makes for [", Berth, "]")
end

function demo_boat_berthed(object)
    log("Demo boat [", object, "] lies at [", Berth, "]")
end
