-- The boat casts off again: a little after it has moored at the end of its
-- route (harbour.lua), it sets off back to the route's first waypoint; a
-- third of the way there it is told to stay, and it glides on to rest about
-- half way, out on the pond. A look-out timer measures the way left while
-- the boat is under way. Resting there a while, it makes for a berth that
-- the script places a unit and a half from it towards its mooring. At the
-- berth it gives its sign (the action "sign"); once the sign is given it
-- sails home to its mooring.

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
-- The action the boat plays on reaching the berth, and the seconds it lies
-- there after its sign before it sails home.
local BerthAction = "sign"
local HomeDelay = 1

-- The player holds the boat (helm.lua): its script sends it nowhere.
local function demo_boat_held()
    return demo_helm_holds and demo_helm_holds()
end

-- harbour.lua's arrival at the last waypoint.
function demo_boat_moored()
    timersAPI:get():create("demo_castoff", MooringTime):setEvent(onAction, "demo_boat_cast_off")
end

function demo_boat_cast_off()
    if demo_boat_held() then
        return
    end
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
    if not control or demo_boat_held() then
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
    if demo_boat_held() then
        return
    end
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control or not world:alignAim(Berth, "+++" .. MooredAt, BoatName) or not world:testObjectAim(BerthAim) then
        log("Demo boat [", BoatName, "] has no berth")
        return
    end
    if not control:go2waypoint("{" .. BerthAim .. "==" .. BerthAction .. "}") then
        log("Demo boat [", BoatName, "] not sent to [", Berth, "]")
        return
    end
    -- A move command clears the controller's handlers: they are set after it.
    control:setEvent("onmovedone", "demo_boat_berthed")
    control:setEvent("onactiondone", "demo_boat_signalled")
    log("Demo boat [", BoatName, "] makes for [", Berth, "]")
end

function demo_boat_berthed(object)
    log("Demo boat [", object, "] lies at [", Berth, "]")
end

function demo_boat_signalled(object, target, action)
    log("Demo boat [", object, "] gave its [", action, "] at [", target, "]")
    timersAPI:get():create("demo_boat_homeward", HomeDelay):setEvent(onAction, "demo_boat_sail_home")
end

function demo_boat_sail_home()
    if demo_boat_held() then
        return
    end
    local boat = world:object(BoatName)
    local control = boat and boat:control()
    if not control or not control:go2waypoint(MooredAt) then
        log("Demo boat [", BoatName, "] not sent home")
        return
    end
    control:setEvent("onmovedone", "demo_boat_home")
    log("Demo boat [", BoatName, "] sails home to [", MooredAt, "]")
end

function demo_boat_home(object)
    log("Demo boat [", object, "] is home at [", MooredAt, "]")
end
