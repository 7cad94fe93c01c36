-- The lab screen's moving pictures (lab.lua shows and closes them with the
-- rest of the lab): a lamp that blinks, a block that travels, grows and turns
-- and comes back, a strip of sprite frames that plays, a sepia picture whose
-- filter fades in and out under a blur and a shadow, a running belt, sparks
-- thrown from the shape of a mask while they fade in, a hint that appears
-- over its round spot, a crate the player drags onto a target, a caption
-- that scrolls along its window, a dial running through the frames of an
-- animated texture, a belt seen through a round window, and the list's rows
-- striped, their bar dragged by the player. Clicking the lamp stops and
-- starts its blinking; clicking the block turns it back; a right click on
-- the caption's window starts it again; clicking the strip speeds it up, the
-- dial stops it at its last frame or runs it round, the sepia picture holds
-- it or lets it fade; clicking the lab's campfire pauses and resumes it;
-- clicking the ball lifts it to fall again (a right click puts it back as the
-- screen's description has it), the player picks the box up and drops it,
-- and a right click rebuilds it from the description. Each logs what it did.

local LabEffectItems = {"lab_lamp", "lab_mover", "lab_sprite", "lab_sepia", "lab_belt", "lab_sparks",
                        "lab_hint_spot", "lab_hint", "lab_drag", "lab_target", "lab_ticker_text", "lab_ticker",
                        "lab_ticker_bar", "lab_dial", "lab_window", "lab_target_caption"}
local LabStrip = "demo_lab_strip"
local LabTicker = "THE LAB SHOWS TIMED EFFECTS - DRAG THE CRATE ONTO THE TARGET"

-- The lamp fades out and in again, each way in 0.4 s; number counts the blinks.
local function lab_lamp()
    local lamp = demo_lab_item("lab_lamp", 340, 100, 24, 24, 10, "demo_lab_ball")
    lamp.color.r = 0.5
    lamp.color.g = 0.45
    lamp.color.b = 0.1
    lamp:setEvent(6, "demo_lab_lamp_blink")
    lamp:setEvent(2, "demo_lab_lamp_click")
    lamp:setEffect(Image.Hide, 0.4)
end

-- A click stops the blinking where it is; the next starts it again through
-- the lamp's own handler.
function demo_lab_lamp_click(lamp)
    if lamp:testEffect(Image.Show) or lamp:testEffect(Image.Hide) then
        lamp:setEffect(Image.None, 0)
        log("Demo lab lamp stopped")
    elseif lamp:getEvent(6) ~= "" then
        lamp:call_event(6)
        log("Demo lab lamp blinks again")
    end
end

function demo_lab_lamp_blink(lamp)
    if lamp.visible then
        lamp:setEffect(Image.Hide, 0.4)
    else
        lamp.number = lamp.number + 1
        lamp:setEffect(Image.Show, 0.4)
    end
end

-- Travels to its target while it grows and turns, all three in the same time,
-- then goes back the same way: tag counts the journeys.
local LabMoverFrom = {x = 380, y = 140, width = 32, height = 32, angle = 0}
local LabMoverTo = {x = 560, y = 180, width = 64, height = 48, angle = 90}
local LabMoverTime = 1.5

local function lab_mover_go(mover, to)
    mover.mx = to.x
    mover.my = to.y
    mover.sx = to.width
    mover.sy = to.height
    mover.av = to.angle
    mover:setEffect(Image.Move, LabMoverTime)
    mover:setEffect(Image.Size, LabMoverTime)
    mover:setEffect(Image.Rotate, LabMoverTime)
end

local function lab_mover()
    local from = LabMoverFrom
    local mover = demo_lab_item("lab_mover", from.x, from.y, from.width, from.height, 10, "demo_button")
    mover.color.r = 0.15
    mover.color.g = 0.3
    mover.color.b = 0.45
    mover:setEvent(6, "demo_lab_mover_done")
    mover:setEvent(2, "demo_lab_mover_click")
    lab_mover_go(mover, LabMoverTo)
end

-- The end the block makes for next: the other one than its target.
local function lab_mover_next(mover)
    return mover.mx == LabMoverTo.x and LabMoverFrom or LabMoverTo
end

-- A click turns the block back at once toward the end it came from.
function demo_lab_mover_click(mover)
    lab_mover_go(mover, lab_mover_next(mover))
    log("Demo lab mover turned back")
end

-- Each of the three effects ends with its own onAction; the journey is over
-- with the last of them.
function demo_lab_mover_done(mover)
    if mover:testEffect(Image.Move) or mover:testEffect(Image.Size) or mover:testEffect(Image.Rotate) then
        return
    end
    mover.tag = mover.tag + 1
    log("Demo lab mover at [", mover.x, ", ", mover.y, "] turned ", mover.angle)
    lab_mover_go(mover, lab_mover_next(mover))
end

-- Four frames side by side in one picture, four a second, for ever.
local function lab_sprite()
    local sprite = demo_lab_item("lab_sprite", 340, 220, 32, 32, 10, LabStrip)
    sprite.anim_frames = 4
    sprite.anim_speed = 4
    sprite:setEvent(2, "demo_lab_sprite_click")
    sprite:setEffect(Image.Animate, 1000000)
end

-- Each click plays the strip twice as fast, up to sixteen frames a second,
-- then at four again.
function demo_lab_sprite_click(sprite)
    sprite.anim_speed = sprite.anim_speed >= 16 and 4 or sprite.anim_speed * 2
    log("Demo lab strip plays ", string.format("%d", sprite.anim_speed), " frames a second")
end

-- A sepia filter that fades in over a second and out again, drawn blurred
-- and with a drop shadow; state counts the fades.
local function lab_sepia()
    local picture = demo_lab_item("lab_sepia", 420, 220, 64, 64, 10, LabStrip)
    picture.frame.dx = 0.25
    if not picture:setEffect("Sepia") then
        log("Demo lab sepia not set")
    end
    picture.blur = 2.5
    picture.blur_power = 1.5
    picture.blur_speed = 2
    picture.shadow_color.a = 0.6
    picture.shadow_dx = 4
    picture.shadow_dy = 4
    picture:setEvent(6, "demo_lab_sepia_faded")
    picture:setEvent(2, "demo_lab_sepia_click")
    picture:setEffect(Image.ShowPostProcess, 1)
end

-- A click holds the picture: the fades stop, the filter is full or gone,
-- whichever is nearer, and the blur stops wavering. The next click lets the
-- blur waver and the filter fade again from there.
function demo_lab_sepia_click(picture)
    if picture.blur_speed ~= 0 then
        picture:setEffect(Image.None, 0)
        picture.power = picture.power >= 0.5 and 1 or 0
        picture.blur_speed = 0
        log("Demo lab sepia held")
    else
        picture.blur_speed = 2
        picture:setEffect(picture.power >= 1 and Image.HidePostProcess or Image.ShowPostProcess, 1)
        log("Demo lab sepia fades again")
    end
end

function demo_lab_sepia_faded(picture)
    picture.state = picture.state + 1
    if picture.power >= 1 then
        picture:setEffect(Image.HidePostProcess, 1)
    else
        picture:setEffect(Image.ShowPostProcess, 1)
    end
end

-- The strip repeated eight times along a wrapped belt that runs left, an
-- eighth of the picture a second.
local function lab_belt()
    local belt = demo_lab_item("lab_belt", 112, 660, 512, 16, 10, LabStrip)
    belt.wrap_imageU = true
    belt.frame.dx = 2
    belt.frame.sx = 0.125
end

-- Sparks from the disc of the ball's picture: they play while the item fades
-- in and stop while it fades out, or play all the time once clicked.
local function lab_sparks()
    local sparks = demo_lab_item("lab_sparks", 560, 240, 48, 48, 10, "demo_lab_ball")
    sparks.color.a = 0
    if not sparks:setParticle("campfire") or not sparks:setParticleMask("demo_lab_ball") then
        log("Demo lab sparks not set")
        return
    end
    sparks.particle_mask_power = 0.5
    sparks:setParticleEffect(Image.Show, true)
    sparks:setParticleEffect(Image.Hide, false)
    sparks:setEvent(6, "demo_lab_sparks_turn")
    sparks:setEvent(2, "demo_lab_sparks_click")
    sparks:setEffect(Image.Show, 1)
end

-- A click lets the sparks play all the time; the next ties them to the fades again.
function demo_lab_sparks_click(sparks)
    if sparks:testParticleEffect(Image.Show, true) and sparks:testParticleEffect(Image.Hide, false) then
        sparks:resetParticleEffect()
        sparks:pauseParticle(false)
        log("Demo lab sparks play all the time")
    else
        sparks:setParticleEffect(Image.Show, true)
        sparks:setParticleEffect(Image.Hide, false)
        log("Demo lab sparks follow the fades")
    end
end

function demo_lab_sparks_turn(sparks)
    if sparks.color.a >= 1 then
        sparks:setEffect(Image.Hide, 1)
    else
        sparks:setEffect(Image.Show, 1)
    end
end

-- A round spot whose hint fades in while the pointer is over it and out when it leaves.
local function lab_hint()
    -- Only the disc answers the pointer, not the corners around it.
    local spot = demo_lab_item("lab_hint_spot", 740, 300, 40, 40, 10, "demo_lab_ball")
    spot.alpha_test = true
    spot.color.r = 0.4
    spot.color.g = 0.2
    spot.color.b = 0.1
    spot:setEvent(0, "demo_lab_hint_over")
    spot:setEvent(1, "demo_lab_hint_out")
    local hint = demo_lab_item("lab_hint", 790, 310, 200, 0, 14)
    if not hint:setText(locales:get("demo.lab_hint"), 2, "console") then
        log("Demo lab hint has no text")
    end
    hint.color.a = 0
    hint.visible = false
end

function demo_lab_hint_over(spot)
    stillframe:get("lab_hint"):setEffect(Image.Show, 0.25)
    log("Demo lab hint shown over [", spot:getName(), "]")
end

function demo_lab_hint_out(spot)
    stillframe:get("lab_hint"):setEffect(Image.Hide, 0.25)
    log("Demo lab hint hidden")
end

-- A crate the player drags with the first button; dropped over the target,
-- the target turns green and its caption says so.
local function lab_drag()
    local target = demo_lab_item("lab_target", 860, 640, 80, 80, 10, "demo_button")
    target.color.r = 0.4
    target.color.g = 0.1
    target.color.b = 0.1
    local caption = demo_lab_item("lab_target_caption", 860, 724, 80, 0, 12)
    caption:setText("DROP HERE", 2, "console")
    local crate = demo_lab_item("lab_drag", 740, 660, 40, 40, 12, "demo_button")
    crate.color.r = 0.45
    crate.color.g = 0.3
    crate.color.b = 0.1
    crate:setEvent(2, "demo_lab_drag_take")
    crate:setEvent(3, "demo_lab_drag_drop")
end

function demo_lab_drag_take(crate)
    crate:attach(true)
    log("Demo lab [", crate:getName(), "] taken: ", tostring(crate.attached))
end

-- Fills an intersection record with an item's rectangle.
local function lab_box_of(record, item)
    record.x = item.x
    record.y = item.y
    record.width = item.width
    record.height = item.height
    record.angle = item.angle
end

function demo_lab_drag_drop(crate)
    crate:attach(false)
    local target = stillframe:get("lab_target")
    lab_box_of(intersect.box1, crate)
    lab_box_of(intersect.box2, target)
    if intersect:testBox2Box() then
        target.color.r = 0.1
        target.color.g = 0.45
        -- The caption keeps its size and font.
        stillframe:get("lab_target_caption"):setText("DONE")
        log("Demo lab [", crate:getName(), "] dropped on [", target:getName(), "]")
    else
        log("Demo lab [", crate:getName(), "] dropped at [", crate.x, ", ", crate.y, "]")
    end
end

-- A caption longer than its window scrolls to its end in four seconds and back.
local function lab_ticker()
    local ticker = demo_lab_item("lab_ticker", 112, 620, 200, 20, 10, "demo_button")
    ticker.color.a = 0.2
    local bar = demo_lab_item("lab_ticker_bar", 112, 642, 40, 4, 11, "demo_button")
    -- One line, as long as the caption's text.
    local text = demo_lab_item("lab_ticker_text", 116, 622, 800, 0, 12)
    text:setText(LabTicker, 3, "console")
    text:attachSF("lab_ticker")
    if not ticker:setupScroll("lab_ticker_bar", "", "") then
        log("Demo lab ticker has no scroll bar")
        return
    end
    ticker:setEvent(6, "demo_lab_ticker_turn")
    ticker:setEvent(4, "demo_lab_ticker_restart")
    ticker.mScrollX = 1
    ticker:setEffect(Image.ScrollMove, 4)
end

-- A right click puts the caption back at its start at once, to scroll along again.
function demo_lab_ticker_restart(ticker)
    ticker.scrollX = 0
    ticker.mScrollX = 1
    ticker:setEffect(Image.ScrollMove, 4)
    log("Demo lab ticker starts again")
end

-- At each end the bar lights up again, and the log tells how many pixels of
-- the caption went by.
function demo_lab_ticker_turn(ticker)
    local along = ticker.scrollX / ticker:wrapScrollX(1)
    log("Demo lab ticker at its ", ticker.scrollX >= 1 and "end" or "start", ", ",
        string.format("%d", math.floor(along + 0.5)), " px along")
    local bar = ticker:getScrollX()
    bar.color.a = 0
    bar:setEffect(Image.Show, 0.5)
    ticker.mScrollX = 1 - ticker.scrollX
    ticker:setEffect(Image.ScrollMove, 4)
end

-- The frames "demo_lab_dial0000" to "demo_lab_dial0003" of an animated
-- texture, run through once a second, over again.
local function lab_dial()
    local dial = demo_lab_item("lab_dial", 500, 220, 32, 32, 10)
    if not dial:setAnim("demo_lab_dial") then
        log("Demo lab dial not set")
        return
    end
    dial.texture_frame_fps = 4
    dial.texture_frame_loop = true
    dial:setEvent(2, "demo_lab_dial_click")
    dial:setEffect(Image.TextureAnimate, 1000000)
end

-- A click stops the dial at its last frame; the next lets it run round again.
function demo_lab_dial_click(dial)
    dial.texture_frame_loop = not dial.texture_frame_loop
    log("Demo lab dial ", dial.texture_frame_loop and "runs round" or "stops at its last frame")
end

-- The belt's strip sliding behind a round window: the ball's disc as the mask.
local function lab_window()
    local window = demo_lab_item("lab_window", 640, 660, 48, 48, 10, LabStrip)
    if not window:setMask("demo_lab_ball") then
        log("Demo lab window has no mask")
    end
    window.wrap_imageU = true
    window.frame.sx = 0.25
    window.mask_frame.dx = 1
end

-- The list's bar follows the pointer along the list while the first button
-- holds it; let go, the list tells which row it shows first. A scroll bar's
-- drag ends only when it is detached, and the pointer its drag held within
-- the list's height is let go by the script.
function demo_lab_bar_take(bar)
    bar:attach(true)
end

function demo_lab_bar_drop(bar)
    bar:deattach()
    input.cursor:resetLimit()
    local view = stillframe:get("lab_list")
    if view:getScrollY():getName() ~= bar:getName() then
        log("Demo lab bar is not the list's")
        return
    end
    local first = math.floor(view.scrollY / view:wrapScrollY(30) + 0.5) + 1
    log("Demo lab list shows row ", string.format("%d", first), " first")
end

-- A click on a row lights it and glides the list in half a second to show it
-- first, as far as the list goes.
function demo_lab_row_click(view)
    local row = stillframe:selected()
    if not row or row.tag == 0 or row:getAttachedImage() == nil then
        return
    end
    for n = 1, view:childsCount() do
        view:childsObject(n).shadow_color.a = 0
    end
    row.shadow_color.r = 0.5
    row.shadow_color.g = 0.5
    row.shadow_color.a = 1
    view.mScrollY = math.min(1, (row.tag - 1) * view:wrapScrollY(30))
    view:setEffect(Image.ScrollMove, 0.5)
    log("Demo lab list glides to row ", string.format("%d", row.tag))
end

-- The list's rows in two shades, counted from the list itself.
function demo_lab_stripe_rows(view)
    local count = view:childsCount()
    for n = 1, count do
        local row = view:childsObject(n)
        if n % 2 == 0 then
            row.color.r = 0.3
            row.color.g = 0.3
            row.color.b = 0.3
        else
            row.color.r = 0.5
            row.color.g = 0.5
            row.color.b = 0.35
        end
        row.tag = n
    end
    -- A row's events go to the list it belongs to; the row's own handler
    -- makes it answer the pointer.
    for n = 1, count do
        view:childsObject(n):setEvent(2, "demo_lab_row_click")
    end
    view:setEvent(2, "demo_lab_row_click")
    local bar = view:getScrollY()
    if bar then
        bar:setEvent(2, "demo_lab_bar_take")
        bar:setEvent(3, "demo_lab_bar_drop")
    end
    log("Demo lab list [", view:getName(), "] striped ", string.format("%d", count), " rows")
end

function demo_lab_effects_show()
    lab_lamp()
    lab_mover()
    lab_sprite()
    lab_sepia()
    lab_belt()
    lab_sparks()
    lab_hint()
    lab_drag()
    lab_ticker()
    lab_dial()
    lab_window()
    local spark = stillframe:get("lab_spark")
    if spark then
        spark:setEvent(2, "demo_lab_spark_click")
    end
    if stillframe:test("lab_ball") then
        local ball = stillframe:get("lab_ball")
        ball:setEvent(2, "demo_lab_ball_lift")
        ball:setEvent(4, "demo_lab_ball_back")
    end
    if stillframe:test("lab_box") then
        local box = stillframe:get("lab_box")
        box:setEvent(2, "demo_lab_box_take")
        box:setEvent(3, "demo_lab_box_drop")
        box:setEvent(4, "demo_lab_box_again")
    end
end

-- The player picks the box up: it leaves the simulation's hold (no longer
-- dynamic) and follows the pointer; let go, it falls from there.
function demo_lab_box_take(box)
    box.physics_dynamic = false
    box:attach(true)
    log("Demo lab box taken: ", tostring(box.physics_dynamic))
end

function demo_lab_box_drop(box)
    box:attach(false)
    box.physics_dynamic = true
    log("Demo lab box dropped: ", tostring(box.physics_dynamic))
end

-- A right click puts the box back as the screen's description has it, high
-- above the floor, to fall into the zone again.
function demo_lab_box_again(box)
    if globals:get("screens.lab"):image_Replace(box:getName(), "lab_box", false) then
        log("Demo lab box rebuilt at ", string.format("%d", box.y))
    end
end

-- A right click puts the ball back as the description's element of that
-- name has it, found by its place in the description.
function demo_lab_ball_back(ball)
    local names = globals:get("screens.lab.sf.name")
    local i = 1
    while names:test(i) do
        if names:get(i).id == ball:getName() then
            globals:get("screens.lab"):image_Replace(ball:getName(), i, false)
            log("Demo lab ball put back as element ", string.format("%d", i))
            return
        end
        i = i + 1
    end
end

-- A click takes the ball out of the physics world, lifts it back to where it
-- started and lets it fall again.
function demo_lab_ball_lift(ball)
    ball.physics_enable = false
    ball.y = 200
    ball.angle = 0
    ball.physics_enable = true
    log("Demo lab ball lifted: ", tostring(ball.physics_enable), " ", tostring(ball.physics_dynamic))
end

-- The campfire's flames stop where they are and start afresh.
function demo_lab_spark_click(spark)
    local paused = spark.number == 0
    if spark:pauseParticle(paused) then
        spark.number = paused and 1 or 0
        if not paused then
            spark:resetParticle()
        end
        log("Demo lab campfire ", paused and "paused" or "burns again")
    end
end

function demo_lab_effects_close()
    for _, name in ipairs(LabEffectItems) do
        if stillframe:test(name) then
            stillframe:delete(stillframe:get(name))
        end
    end
end
