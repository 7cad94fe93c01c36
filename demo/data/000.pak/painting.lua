-- The painted view: the key "2" (hot key 2) shows the scene as its painted
-- backdrop, the sprite "demo", sees it, from the view point it was painted
-- from; the crate and the campfire are painted into the picture and are not
-- drawn over it, and its two lamps blink in turn. The key again goes back to
-- the camera of before and draws the crate and the fire again.

local Painting = "demo"
local PaintedModel = "crate"
local PaintedFire = "campfire"
local Lamps = {"lamp_1", "lamp_2"}
local BlinkTimer = "demo_painting_blink"
local BlinkPeriod = 0.5

local painting_camera = nil
local painting_lamp = 1

function demo_painting_begin()
    input.button.onHot2 = "demo_painting_toggle"
end

function demo_painting_toggle()
    -- Not over the menu's screens.
    if demo_screen ~= nil then
        return
    end
    local sprite = world:sprite(Painting)
    if not sprite then
        log("Demo painting [", Painting, "] not found")
        return
    end
    if painting_camera == nil then
        demo_painting_open(sprite)
    else
        demo_painting_close(sprite)
    end
end

function demo_painting_open(sprite)
    painting_camera = world.camera
    sprite:object_visible(PaintedModel, false)
    local fire = world:particle(PaintedFire)
    if fire then
        fire:hide_sprite(Painting)
    end
    sprite:show(0)
    world.camera = World.Sprite
    local elements = {}
    for i = 0, sprite:element_count() - 1 do
        elements[#elements + 1] = sprite:element_name(i)
    end
    local painted = {}
    for i = 0, sprite:object_count() - 1 do
        painted[#painted + 1] = sprite:object_name(i)
    end
    for i = 0, sprite:particle_count() - 1 do
        painted[#painted + 1] = sprite:particle_name(i)
    end
    log("Demo painting [", Painting, "] shown: elements [", table.concat(elements, ", "), "], painted in [",
        table.concat(painted, ", "), "]")
    local blink = timersAPI:get():create(BlinkTimer, BlinkPeriod)
    blink.loop = true
    blink:setEvent(onAction, "demo_painting_blink")
    sprite:element_show(Lamps[painting_lamp], 0)
end

-- The lamp that is lit goes out and the other comes on.
function demo_painting_blink()
    local sprite = world:sprite(Painting)
    if not sprite or painting_camera == nil then
        return
    end
    sprite:element_hide(Lamps[painting_lamp], 0)
    painting_lamp = 3 - painting_lamp
    sprite:element_show(Lamps[painting_lamp], 0)
    log("Demo painting lamp [", Lamps[painting_lamp], "] lit [", tostring(sprite:element_visible(Lamps[painting_lamp])), "]")
end

function demo_painting_close(sprite)
    timersAPI:get():delete(BlinkTimer)
    sprite:element_hide(Lamps[painting_lamp], 0)
    sprite:hide(0)
    sprite:object_visible(PaintedModel, true)
    local fire = world:particle(PaintedFire)
    if fire then
        fire:show_sprite(Painting)
    end
    world.camera = painting_camera
    painting_camera = nil
    log("Demo painting [", Painting, "] closed: painted in [", sprite:object_count() + sprite:particle_count(), "]")
end
