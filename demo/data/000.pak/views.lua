-- The player's own views of the scene and a box that takes the boat: the
-- view through the hero's eyes sits a little above and ahead of his head, so
-- that his own face does not fill it; the key 7 looks at the gate from its
-- wide camera, standing back a little, and 7 again gives back the camera of
-- before; the key 8 takes the sky away (the frame shows its background
-- colour) and 8 again brings it back; the key 9 puts the box beside the crate
-- aboard the boat, where it rides along, and 9 again puts it off where it
-- stands.

local EyeRaise = 0.1
local EyeAhead = 0.25
local LookoutCamera = "gate_wide"
local LookoutBack = 1.5
local Cargo = "box"
local Boat = "boat"

local lookout_return = nil

function demo_views_begin()
    world:set_fps_pose(0, EyeRaise, 0)
    world:set_fps_offset(EyeAhead)
    input.button.onHot7 = "demo_views_lookout"
    input.button.onHot8 = "demo_views_sky"
    input.button.onHot9 = "demo_views_cargo"
end

function demo_views_lookout()
    -- Not over the menu's screens.
    if demo_screen ~= nil then
        return
    end
    if world.camera == World.Fixed then
        world.camera = lookout_return or World.Observer
        lookout_return = nil
        log("Demo lookout closed: camera mode [", world.camera, "]")
        return
    end
    if not world:setCameraPose(LookoutCamera, LookoutBack) then
        log("Demo lookout [", LookoutCamera, "] not found")
        return
    end
    lookout_return = world.camera
    world.camera = World.Fixed
    log("Demo lookout [", LookoutCamera, "] opened")
end

function demo_views_sky()
    if demo_screen ~= nil then
        return
    end
    world.sky = not world.sky
    log("Demo sky shown [", tostring(world.sky), "]")
end

-- The box is aboard while it stands where the boat does.
function demo_views_cargo()
    if demo_screen ~= nil then
        return
    end
    if world:enum_obj_find(World.OBJ_OBJECT, Boat) == 0 then
        log("Demo cargo: no boat")
        return
    end
    if world:distance2object(Cargo, Boat) < 0.01 then
        if world:unlink_object(Cargo) then
            log("Demo cargo [", Cargo, "] put off")
        end
    elseif world:link_objects(Cargo, Boat, "") then
        log("Demo cargo [", Cargo, "] aboard [", Boat, "]")
    end
end
