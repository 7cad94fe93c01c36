-- The gate and its watchman. The hero's walk (walk.lua) pushes the gate's leaf
-- open on its hinge on the way to the waypoint "gate". Once the hero has
-- reached the gate, the watchman is held at his post by a position controller
-- and told to walk to the gate too, and stays. Then the camera moves through a
-- sequence of camera commands: it blends from the game's view to a close look
-- at the gate in two seconds and holds it a second, crosses over three seconds
-- to a wide view of the gate and the hero and holds that two seconds, after
-- which the game's own camera mode takes over from there.

local Watchman = "watchman"
local GateSequence = "2[1 gate_close *gate_leaf:60] 3[2 gate_wide *hero:100]"

-- walk.lua's arrival at the gate.
function demo_gate_reached()
    demo_watchman_hold()
    if game:camera(GateSequence) then
        log("Demo camera sequence at the gate started")
    else
        log("Demo camera sequence at the gate not started")
    end
end

-- The watchman's position controller, with limits of nothing, keeps him on
-- his post; told to walk to the gate, he stays.
function demo_watchman_hold()
    local watchman = world:object(Watchman)
    if not (watchman and watchman:add_control("position")) then
        log("Demo watchman [", Watchman, "] not held")
        return
    end
    local control = watchman:control()
    control:setLimits(0, 0, 0)
    log("Demo watchman [", Watchman, "] held at his post")
    if not control:go2waypoint("gate") then
        log("Demo watchman [", Watchman, "] stays at his post")
    end
    -- From his post he walks his rounds (watch.lua).
    if demo_watch_begin then demo_watch_begin() end
end
