-- The shed's door: as the camera turns towards the gate, the door swings
-- open; it stands open a few seconds and closes again. The chest inside is drawn only while the doorway, open, is in the
-- camera's view.

local ShedDoor = "shed_door"
local ShedDoorAfter = 6.0
local ShedDoorOpenFor = 8.0

local function demo_shed_door_play(sequence, what)
    local door = world:object(ShedDoor)
    if door and door:sequence(sequence) then
        log("Demo shed door ", what)
    else
        log("Demo shed door does not move")
    end
end

function demo_shed_begin()
    timersAPI:get():create("demo_shed_door", ShedDoorAfter):setEvent(onAction, "demo_shed_door_opens")
end

function demo_shed_door_opens()
    demo_shed_door_play("0[shed_door_swing]", "swings open")
    timersAPI:get():create("demo_shed_door_close", ShedDoorOpenFor):setEvent(onAction, "demo_shed_door_closes")
end

-- Backwards, the swing closes the door. Neither play blends in (the leading
-- 0): the leaf follows the clip from its first frame.
function demo_shed_door_closes()
    demo_shed_door_play("0[-shed_door_swing]", "closes")
end
