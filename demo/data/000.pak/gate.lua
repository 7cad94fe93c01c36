-- The gate and its watchman. The hero's walk (walk.lua) pushes the gate's leaf
-- open on its hinge on the way to the waypoint "gate". The watchman is held at
-- his post by a position controller from the scene's entry: once the hero has
-- reached the gate he is told to walk there too, and stays. Then the camera
-- moves through a sequence of camera commands: it blends from the game's view
-- to a close look at the gate in two seconds and holds it a second, crosses
-- over three seconds to a wide view of the gate and the hero and holds that two
-- seconds, after which the game's own camera mode takes over from there.

local Watchman = "watchman"
local GateSequence = "2[1 gate_close *gate_leaf:60] 3[2 gate_wide *hero:100]"

function demo_gate_begin()
    local watchman = world:object(Watchman)
    if not (watchman and watchman:add_control("position")) then
        log("Demo watchman [", Watchman, "] not held")
        return
    end
    -- Limits of nothing: the controller keeps him on his post.
    watchman:control():setLimits(0, 0, 0)
    log("Demo watchman [", Watchman, "] held at his post")
end

-- walk.lua's arrival at the gate.
function demo_gate_reached()
    local watchman = world:object(Watchman)
    local control = watchman and watchman:control()
    if control and not control:go2waypoint("gate") then
        log("Demo watchman [", Watchman, "] stays at his post")
    end
    if game:camera(GateSequence) then
        log("Demo camera sequence at the gate started")
    else
        log("Demo camera sequence at the gate not started")
    end
end
