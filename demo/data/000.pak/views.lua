-- The player's own views of the scene, the hero's walks, the lantern's
-- shutter and a box that takes the boat.
-- The view through the hero's eyes sits a little above and ahead of his
-- head, so that his own face does not fill it.
-- Once he has reached the gate, the key 4 sends him to the spot of the ground
-- under the pointer (the free cell of his grid there), where he stands
-- looking about, turning now and then.
-- The key 5 lets the camera of the area the hero stands in follow him; 5
-- again takes the areas of the camera mask "near" instead, whose camera
-- stands low beside the crate; 5 once more gives back the camera of before.
-- The key 6 closes the lantern's shutter over its glass, and 6 again opens it.
-- The key 7 looks at the gate from its wide camera, standing back a little,
-- and 7 again gives back the camera of before.
-- The key 8 takes the sky away (the frame shows its background colour) and 8
-- again brings it back.
-- The key 9 puts the box beside the crate aboard the boat, where it rides
-- along, and 9 again puts it off where it stands.
-- None of the keys acts over the menu's screens.

local EyeRaise = 0.1
local EyeAhead = 0.25
local LookoutCamera = "gate_wide"
local LookoutBack = 1.5
local Lantern = "lantern"
local Shutter = "shutter"
local Cargo = "box"
local Boat = "boat"

local Hero = "hero"
-- The aim point the key 4 places under the pointer, and the walk's target
-- that finds it.
local WalkAim = "aim_walk"
local WalkTarget = "{walk}"
-- walk.lua's quest object whose state is 1 once the hero has reached the gate.
local WalkQuest = "demo"
local WalkDone = "action.walk"
-- Standing at the spot, he alternates turning about and standing.
local LookAbout = "[hero_turn] [hero_stand]"
local NearMask = "near"
local AllAreas = "auto"

local lookout_return = nil
local areas_return = nil

function demo_views_begin()
    world:set_fps_pose(0, EyeRaise, 0)
    world:set_fps_offset(EyeAhead)
    input.button.onHot4 = "demo_views_walk_here"
    input.button.onHot5 = "demo_views_areas"
    input.button.onHot6 = "demo_views_shutter"
    input.button.onHot7 = "demo_views_lookout"
    input.button.onHot8 = "demo_views_sky"
    input.button.onHot9 = "demo_views_cargo"
end

function demo_views_walk_here()
    if demo_screen ~= nil or quest:getState(WalkQuest, WalkDone) ~= 1 then
        return
    end
    local hero = world:object(Hero)
    local walker = hero and hero:control()
    if not (walker and world:catchAim(WalkAim)) then
        log("Demo hero: nothing under the pointer")
        return
    end
    if walker:go2waypoint(WalkTarget) then
        -- A move command clears the controller's handlers: set after it.
        walker:setEvent("onmovedone", "demo_views_walked")
        log("Demo hero walks to the pointer")
    end
end

function demo_views_walked()
    local hero = world:object(Hero)
    if hero and hero:sequence_idle(LookAbout) then
        log("Demo hero looks about")
    end
end

function demo_views_areas()
    if demo_screen ~= nil then
        return
    end
    if world.camera ~= World.Auto then
        areas_return = world.camera
        world.camera_mask = AllAreas
        world.camera = World.Auto
    elseif world.camera_mask == AllAreas then
        world.camera_mask = NearMask
    else
        world.camera_mask = AllAreas
        world.camera = areas_return or World.Observer
        areas_return = nil
    end
    log("Demo area cameras: camera mode [", world.camera, "], mask [", world.camera_mask, "]")
end

function demo_views_shutter()
    if demo_screen ~= nil then
        return
    end
    local lantern = world:object(Lantern)
    if not lantern then
        return
    end
    if lantern:element_visible(Shutter) then
        lantern:element_hide(Shutter)
        log("Demo lantern shutter opened")
    else
        lantern:element_show(Shutter)
        log("Demo lantern shutter closed")
    end
end

function demo_views_lookout()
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

-- The box is aboard while it stands where the boat does, unless it was just
-- put off there (a restored game knows only the first).
local cargo_put_off = false

function demo_views_cargo()
    if demo_screen ~= nil then
        return
    end
    if world:enum_obj_find(World.OBJ_OBJECT, Boat) == 0 then
        log("Demo cargo: no boat")
        return
    end
    if not cargo_put_off and world:distance2object(Cargo, Boat) < 0.01 then
        if world:unlink_object(Cargo) then
            cargo_put_off = true
            log("Demo cargo [", Cargo, "] put off")
        end
    elseif world:link_objects(Cargo, Boat, "") then
        cargo_put_off = false
        log("Demo cargo [", Cargo, "] aboard [", Boat, "]")
    end
end
