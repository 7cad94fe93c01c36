-- The yard south-east of the crate (its lantern, weight and bucket move by
-- their joints alone): a stone drops onto its shelf, and a moment later the
-- shelf gives way, the plank losing its collision in the scene's own physics
-- model and its drawn model, and the stone drops on to the ground. (It gives
-- way while the stone is still settling: a body gone to sleep on it would
-- stay where it lay.)

local Shelf = "yard_shelf"
local Plank = "plank"
-- Seconds from the scene's entry until the shelf gives way.
local ShelfTime = 1.5

function demo_yard_begin()
    timersAPI:get():create("demo_shelf", ShelfTime):setEvent(onAction, "demo_yard_shelf_gives_way")
end

-- The plank's collision goes, and every drawn part named like the shelf.
function demo_yard_shelf_gives_way()
    if world:collision(Plank, false) and world:setGroupVisibility(World.OBJ_OBJECT, Shelf, false) then
        log("Demo yard shelf [", Shelf, "] gives way")
    else
        log("Demo yard shelf [", Shelf, "] holds")
    end
end
