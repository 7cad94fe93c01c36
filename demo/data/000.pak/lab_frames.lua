-- The lab's panel of pictures and controls, under the movie (lab.lua shows and
-- closes it with the rest of the lab): a lens zooming into the strip's colours
-- and out again, the ball's disc repeated in tiles drifting across their
-- square, dots of a repeated mask falling through a red square, a rod swinging
-- from its top end, a barrier hinged at its left end, a card with its shadow,
-- a switch with a picture in two texture sets, a caption as wide as its word
-- on a plate fitted to it, a slider whose knob picks the frame a swatch shows,
-- and, at the screen's right edge, embers behind a grate. A click on the tiles
-- or the dots turns their repeat off and on, on the barrier lifts or lowers
-- it, on the card lifts it or lays it down, on the switch turns it on or off,
-- on the caption changes its word, on the slider moves its knob a stop, and on
-- the grate brings the flames in front of it or puts them behind. The panel's
-- caption first counts the screen's items, then names what was clicked last.

local LabFrameItems = {"lab_frames_caption", "lab_zoom", "lab_tiles", "lab_dots", "lab_pendulum", "lab_boom",
                       "lab_card", "lab_switch", "lab_label_plate", "lab_label", "lab_knob", "lab_slider",
                       "lab_swatch", "lab_embers", "lab_grate"}
local LabSwitch = "demo_lab_switch"
local LabLabelWords = {"TAG", "LONGER TAG", "MID TAG"}
local LabSliderStep = 32
local LabSliderStops = 4

-- The panel's caption, made last of the lab's items: it counts them all.
local function lab_frames_caption()
    local caption = demo_lab_item("lab_frames_caption", 116, 300, 160, 0, 12)
    caption:setText(string.format("%d ITEMS", stillframe:count()), 2, "console")
end

-- The caption names the item clicked, without the lab's prefix.
local function lab_frames_tell(item)
    local name = string.gsub(item.name, "^lab_", "")
    stillframe:get("lab_frames_caption"):setText(string.upper(name))
end

-- The strip's colours through a lens: the picture region shrinks about its
-- middle to half its width in a second, then grows back in the next. The Animate
-- effect, with no sprite frames to show, times each second.
local LabZoomOut = {x = 0.1, size = 0.8}
local LabZoomIn = {x = 0.3, size = 0.4}

local function lab_zoom_region(frame, to)
    frame.x = to.x
    frame.y = to.x
    frame.dx = to.size
    frame.dy = to.size
end

local function lab_zoom()
    local zoom = demo_lab_item("lab_zoom", 116, 324, 48, 48, 10, "demo_lab_strip")
    local frame = zoom.frame
    lab_zoom_region(frame, LabZoomOut)
    frame.sx = 0.2
    frame.sy = 0.2
    frame.sdx = -0.4
    frame.sdy = -0.4
    zoom:setEvent(6, "demo_lab_zoom_turn")
    zoom:setEffect(Image.Animate, 1)
end

-- At each end the region is put exactly there, and it moves back.
function demo_lab_zoom_turn(zoom)
    local frame = zoom.frame
    lab_zoom_region(frame, frame.dx < 0.6 and LabZoomIn or LabZoomOut)
    frame.sx = -frame.sx
    frame.sy = -frame.sy
    frame.sdx = -frame.sdx
    frame.sdy = -frame.sdy
    zoom:setEffect(Image.Animate, 1)
end

-- The disc four times each way, drifting right and down half a tile a second.
local function lab_tiles()
    local tiles = demo_lab_item("lab_tiles", 172, 324, 48, 48, 10, "demo_lab_ball")
    tiles.frame.dx = 4
    tiles.frame.dy = 4
    tiles.frame.sx = -0.5
    tiles.frame.sy = -0.5
    tiles.wrap_imageU = true
    tiles.wrap_imageV = true
    tiles:setEvent(2, "demo_lab_tiles_click")
end

function demo_lab_tiles_click(tiles)
    tiles.wrap_imageU = not tiles.wrap_imageU
    tiles.wrap_imageV = not tiles.wrap_imageV
    lab_frames_tell(tiles)
end

-- A red square seen through the disc repeated three times each way: dots that
-- fall half a dot a second.
local function lab_dots()
    local dots = demo_lab_item("lab_dots", 228, 324, 48, 48, 10, "demo_button")
    dots.color.r = 0.5
    dots.color.g = 0.15
    dots.color.b = 0.15
    if not dots:setMask("demo_lab_ball") then
        log("Demo lab dots have no mask")
    end
    dots.mask_frame.dx = 3
    dots.mask_frame.dy = 3
    dots.mask_frame.sy = -0.5
    dots.wrap_maskU = true
    dots.wrap_maskV = true
    dots:setEvent(2, "demo_lab_dots_click")
end

function demo_lab_dots_click(dots)
    dots.wrap_maskU = not dots.wrap_maskU
    dots.wrap_maskV = not dots.wrap_maskV
    lab_frames_tell(dots)
end

-- A rod turning about its top end, half its length above its middle, from 30
-- degrees one way to 30 the other in a second.
local function lab_pendulum()
    local rod = demo_lab_item("lab_pendulum", 130, 384, 6, 50, 10, "demo_button")
    rod.ry = -25
    rod.angle = -30
    rod.av = 30
    rod:setEvent(6, "demo_lab_pendulum_swing")
    rod:setEffect(Image.Rotate, 1)
end

function demo_lab_pendulum_swing(rod)
    rod.av = -rod.av
    rod:setEffect(Image.Rotate, 1)
end

-- A barrier turning about its left end, half its length left of its middle:
-- a click lifts it in half a second, the next lowers it.
local function lab_boom()
    local boom = demo_lab_item("lab_boom", 172, 430, 80, 12, 10, "demo_button")
    boom.color.r = 0.5
    boom.color.g = 0.1
    boom.color.b = 0.1
    boom.rx = -40
    boom:setEvent(2, "demo_lab_boom_click")
end

function demo_lab_boom_click(boom)
    boom.av = boom.av == 0 and -45 or 0
    boom:setEffect(Image.Rotate, 0.5)
    lab_frames_tell(boom)
end

-- A card lying flat, its shadow a unit off. A click lifts it: it rises up and
-- to the left while its shadow falls further off and spreads; the next lays
-- it down again.
local function lab_card()
    local card = demo_lab_item("lab_card", 116, 450, 48, 32, 10, "demo_button")
    card.color.r = 0.45
    card.color.g = 0.45
    card.color.b = 0.4
    card.shadow_color.a = 0.6
    card:setEvent(2, "demo_lab_card_click")
end

function demo_lab_card_click(card)
    local lift = card.shadow_dw > 0 and -1 or 1
    card.x = card.x - 2 * lift
    card.y = card.y - 2 * lift
    card.shadow_dx = card.shadow_dx + 3 * lift
    card.shadow_dy = card.shadow_dy + 3 * lift
    card.shadow_dw = card.shadow_dw + 4 * lift
    card.shadow_dh = card.shadow_dh + 4 * lift
    lab_frames_tell(card)
end

-- A switch showing its picture's first texture set when off and its second,
-- lit, when on; tag holds the set shown.
local function lab_switch()
    local switch = demo_lab_item("lab_switch", 184, 454, 24, 24, 10)
    if not switch:setIndex(LabSwitch, 0) then
        log("Demo lab switch has no picture")
    end
    switch:setEvent(2, "demo_lab_switch_click")
end

function demo_lab_switch_click(switch)
    switch.tag = 1 - switch.tag
    switch:setIndex(LabSwitch, switch.tag)
    lab_frames_tell(switch)
end

-- A caption as wide as its word on a plate fitted to it; a click gives it the
-- next word, laid out on one line however long, and the plate follows.
local function lab_label_fit(label)
    stillframe:get("lab_label_plate").width = label.width + 8
end

local function lab_label()
    local plate = demo_lab_item("lab_label_plate", 116, 496, 0, 24, 10, "demo_button")
    plate.color.a = 0.3
    local label = demo_lab_item("lab_label", 120, 500, 0, 0, 12)
    label.auto = true
    label.tag = 1
    label:setText(LabLabelWords[1], 2, "console")
    label:setEvent(2, "demo_lab_label_click")
    lab_label_fit(label)
end

function demo_lab_label_click(label)
    label.tag = label.tag % #LabLabelWords + 1
    label:setText(LabLabelWords[label.tag])
    lab_label_fit(label)
    lab_frames_tell(label)
end

-- Embers burning behind a grate: a click brings their flames in front of it,
-- the next puts them behind again (the flames' drawing pass against the
-- grate's order).
local function lab_grate()
    local embers = demo_lab_item("lab_embers", 956, 560, 48, 32, 10, "demo_button")
    embers.color.a = 0
    if not embers:setParticle("campfire") then
        log("Demo lab embers not set")
    end
    embers.particle_y = 28
    local grate = demo_lab_item("lab_grate", 956, 560, 48, 32, 12, "demo_lab_strip")
    grate.color.a = 0.8
    grate.frame.dx = 3
    grate.wrap_imageU = true
    embers.particle_order = grate.order - 1
    grate:setEvent(2, "demo_lab_grate_click")
end

function demo_lab_grate_click(grate)
    local embers = stillframe:get("lab_embers")
    local behind = embers.particle_order < grate.order
    embers.particle_order = grate.order + (behind and 1 or -1)
    lab_frames_tell(grate)
end

-- A slider of four stops: a click on its track or knob moves the knob a stop
-- right (from the last back to the first), and the swatch beside it shows the
-- dial's frame of that stop. The knob rides on the track, standing across it.
local function lab_slider()
    local track = demo_lab_item("lab_slider", 116, 536, (LabSliderStops - 1) * LabSliderStep + 12, 8, 10,
                                "demo_button")
    track.color.a = 0.6
    local knob = demo_lab_item("lab_knob", 116, 536, 12, 16, 11, "demo_button")
    knob:attachImage(track)
    knob.ay = -4
    local swatch = demo_lab_item("lab_swatch", 236, 528, 24, 24, 10)
    if not swatch:setAnim("demo_lab_dial") then
        log("Demo lab swatch not set")
    end
    -- A frame speed other than 0 lets the position pick the frame; no effect runs it.
    swatch.texture_frame_fps = 1
    track:setEvent(2, "demo_lab_slider_click")
    knob:setEvent(2, "demo_lab_slider_click")
end

function demo_lab_slider_click()
    local knob = stillframe:get("lab_knob")
    local stop = (math.floor(knob.ax / LabSliderStep + 0.5) + 1) % LabSliderStops
    knob.ax = stop * LabSliderStep
    stillframe:get("lab_swatch").texture_frame_pos = stop / (LabSliderStops - 1)
    lab_frames_tell(stillframe:get("lab_slider"))
end

function demo_lab_frames_show()
    lab_zoom()
    lab_tiles()
    lab_dots()
    lab_pendulum()
    lab_boom()
    lab_card()
    lab_switch()
    lab_label()
    lab_slider()
    lab_grate()
    lab_frames_caption()
end

function demo_lab_frames_close()
    for _, name in ipairs(LabFrameItems) do
        stillframe:delete(name)
    end
end
