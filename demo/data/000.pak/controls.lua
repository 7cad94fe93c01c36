-- The player's own controls of the hero while the camera key has the view
-- through his eyes (options.lua): the move keys walk him, Shift held runs,
-- Caps Lock switches always-run, right Ctrl sends him on by himself until it
-- is pressed again (or a move key or a click takes over), left Ctrl crouches
-- him and stands him up, and a left double click held runs him forward.
-- Crouched he goes at half his speeds. A caption at the screen's top shows
-- how he goes; leaving his eyes stands him up.

local ControlsHero = "hero"
local ControlsCaption = "controls_caption"
-- The controller's speed slots of crouched walking and running (forward, side).
local ControlsCrouchSpeeds = {[2] = 1.25, [3] = 0.2, [6] = 2.5, [7] = 0.4}

local function demo_controls_walker()
    local hero = world:object(ControlsHero)
    return hero and hero:control()
end

local function demo_controls_on(on)
    if on then return "on" end
    return "off"
end

-- The caption's text from the hero's controller: always-run (or Shift held),
-- his stance and how he moves.
function demo_controls_show()
    local walker = demo_controls_walker()
    if not walker or not stillframe:test(ControlsCaption) then
        return
    end
    local text = "Run " .. demo_controls_on(walker:isRun()) .. ", " .. walker:getState("stance") .. ", " ..
        walker:getState("movement")
    stillframe:get(ControlsCaption .. "_text"):setText(text)
    log("Demo controls [", text, "]")
end

-- The crouch key stands him up or crouches him.
function demo_controls_crouch()
    input.button:switchCrouch()
    demo_controls_show()
end

-- The camera key's view through his eyes (shown) or back to the observer's.
function demo_controls_view(shown)
    if shown then
        if not stillframe:test(ControlsCaption) then
            globals:get("screens.controls"):image_Create()
        end
        demo_controls_show()
    else
        local walker = demo_controls_walker()
        if walker and walker:isCrouch() then
            input.button:setCrouch(false)
        end
        if stillframe:test(ControlsCaption) then
            stillframe:delete(ControlsCaption .. "_text")
            stillframe:delete(ControlsCaption)
        end
    end
end

function demo_controls_begin()
    local walker = demo_controls_walker()
    if walker then
        for slot, speed in pairs(ControlsCrouchSpeeds) do
            walker:setCharacterSpeed(slot, speed)
        end
    end
    input.button.onCrouch = "demo_controls_crouch"
    input.button.onAlwaysRun = "demo_controls_show"
    input.button.onAutoMove = "demo_controls_show"
    input.button.onSetMoveModeDown = "demo_controls_show"
    input.button.onSetMoveModeUp = "demo_controls_show"
    input.button.onBtnFwDown = "demo_controls_show"
    input.button.onBtnFwUp = "demo_controls_show"
end
