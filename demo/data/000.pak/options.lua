-- The options screen's settings (the buttons beside the details and the
-- mouse): each button shows its value and changes it when clicked, through
-- the options object "setup", whose apply writes setup.ini. Music, gamma,
-- view speed and inversion take effect at once; the field of view, bloom,
-- shadows, quality, the screen size, vertical sync and depth of field (and
-- the picture's defaults) at the next start. The camera key is caught from
-- the next key pressed; in the scene that key looks through the hero's eyes
-- and back, with a crosshair when the options show one, solid or faint. The
-- mouse button of the sensitivity in force shows its text bright, the other
-- dim. Captions off leave the watchman's posts without their captions
-- (watch.lua).

local OptionsChannelMusic = 5
local OptionsMusicSteps = {100, 50, 0}
local OptionsGammaSteps = {50, 80, 20}
local OptionsViewSpeedSteps = {50, 90, 20}
local OptionsQualityNames = {"low", "medium", "high"}
local OptionsShadowNames = {[0] = "off", [1] = "on", [2] = "soft"}
-- The fields of view the options object offers, by its index.
local OptionsFovDegrees = {60, 70}
-- The mouse buttons (menu.lua sets their sensitivity) and their texts'
-- colours, chosen (as every button's) and not.
local OptionsMouseButtons = {opt_mouse_low = 25, opt_mouse_high = 75}
local OptionsMouseChosen = {0.5, 0.5, 0.45}
local OptionsMouseOther = {0.25, 0.25, 0.22}
-- The crosshair's transparency, in percent, when faint.
local OptionsCrosshairFaint = 50

-- The step after `value` in `steps`: the first one after the last or for a
-- value not in the list.
local function demo_options_next(steps, value)
    for i, step in ipairs(steps) do
        if math.abs(step - value) < 0.5 then
            return steps[i % #steps + 1]
        end
    end
    return steps[1]
end

-- The music a step quieter, from silence back to full.
local function demo_options_quieter(value)
    for _, step in ipairs(OptionsMusicSteps) do
        if step < value - 0.5 then
            return step
        end
    end
    return OptionsMusicSteps[1]
end

local function demo_options_yes(on)
    if on then return "yes" end
    return "no"
end

-- The key's name without its "KEY_" prefix, as the keyboard shows it.
local function demo_options_key_name(code)
    local name = input.button:getName(code)
    if string.sub(name, 1, 4) == "KEY_" then
        return string.sub(name, 5)
    end
    return name
end

local function demo_options_label(item, text)
    if stillframe:test(item .. "_text") then
        stillframe:get(item .. "_text"):setText(text)
    end
end

-- The crosshair as the options hold it: none, solid or faint.
local function demo_options_crosshair()
    if setup:crosshair() == 0 then
        return "no"
    elseif setup:crosshairTransparency() >= OptionsCrosshairFaint then
        return "faint"
    end
    return "yes"
end

-- The mouse buttons' texts: bright for the sensitivity in force, else dim.
local function demo_options_mouse_marks()
    for item, value in pairs(OptionsMouseButtons) do
        if stillframe:test(item .. "_text") then
            local colour = OptionsMouseOther
            if math.abs(setup:mouse() - value) < 0.5 then
                colour = OptionsMouseChosen
            end
            local text = stillframe:get(item .. "_text")
            text.color.r = colour[1]
            text.color.g = colour[2]
            text.color.b = colour[3]
        end
    end
end

-- The quality preset's level, nil when its parts differ (as the picture's
-- defaults leave them).
local function demo_options_quality_level()
    local level = setup:GTexture()
    local aa = 1
    if level == 3 then aa = 2 end
    local same = setup:GNMap() == level and setup:GWater() == level and setup:VAniso() == level and
        setup:VAA() == aa and setup:GReflection() == (level == 3)
    if same then
        return level
    end
    return nil
end

-- The buttons' texts from the edited record and the live key bindings.
local function demo_options_labels()
    local camera = input.button:get(input.button.btnCamera)
    local resolution = setup:VResIndex()
    local screen = "-"
    if resolution >= 1 and resolution <= setup:VResCount() then
        screen = setup:VResName(resolution)
    end
    local quality = OptionsQualityNames[demo_options_quality_level()] or "mixed"
    local shadows = OptionsShadowNames[setup:GShadows()] or tostring(setup:GShadows())
    demo_options_label("opt_music", "Music " .. math.floor(setup:volume(OptionsChannelMusic) + 0.5))
    demo_options_label("opt_gamma", "Gamma " .. math.floor(setup:VGamma() + 0.5))
    demo_options_label("opt_view_speed", "View speed " .. math.floor(setup:camera() + 0.5))
    demo_options_label("opt_invert", "Invert view " .. demo_options_yes(setup:invertCamera()))
    demo_options_label("opt_camera_key", "Camera key " .. demo_options_key_name(camera.action0))
    demo_options_label("opt_bloom", "Bloom " .. demo_options_yes(setup:GBloom()))
    demo_options_label("opt_shadows", "Shadows " .. shadows)
    demo_options_label("opt_quality", "Quality " .. quality)
    demo_options_label("opt_screen", "Screen " .. screen)
    demo_options_label("opt_fov", "View " .. OptionsFovDegrees[setup:getDefaultFov()])
    demo_options_label("opt_vsync", "Vertical sync " .. demo_options_yes(setup:VSync()))
    demo_options_label("opt_depth", "Depth of field " .. demo_options_yes(setup:GDepth()))
    demo_options_label("opt_crosshair", "Crosshair " .. demo_options_crosshair())
    demo_options_label("opt_captions", "Captions " .. demo_options_yes(setup:subtitles()))
    demo_options_mouse_marks()
end

-- The buttons' texts again, after menu.lua committed a setting.
function demo_options_relabel()
    demo_options_labels()
end

-- The options screen shown (menu.lua): the record to edit from what the game
-- runs with. Its changes are committed one by one without taking it again, as
-- the video settings taken from the running device are those it started with.
function demo_options_shown()
    setup:init()
    demo_options_labels()
end

-- Commits the edited record (setup.ini written) and shows what it holds.
local function demo_options_commit(what)
    if setup:apply() then
        log("Demo option [", what, "] applied")
    else
        log("Demo option [", what, "] applied at the next start")
    end
    demo_options_labels()
end

-- The quality preset: texture, normal-map and water quality and filtering
-- of one level; the highest adds anti-aliasing and the water's reflection.
local function demo_options_quality(level)
    setup:setGTexture(level)
    setup:setGNMap(level)
    setup:setGWater(level)
    setup:setVAniso(level)
    if level == 3 then
        setup:setVAA(2)
    else
        setup:setVAA(1)
    end
    setup:setGReflection(level == 3)
end

-- The next key pressed becomes the camera key, unless it is the menu's key
-- or a mouse button's (a click elsewhere on the screen ends the wait).
local function demo_options_catch_key()
    input.button.onCatch = "demo_options_key_caught"
    input.button:doCatch()
    demo_options_label("opt_camera_key", "Press a key")
end

function demo_options_key_caught()
    local code = input.button.catchedButton
    local kept = {input.button.btnMainMenu, input.button.btnSpecial0, input.button.btnSpecial1}
    local taken = false
    for _, button in ipairs(kept) do
        local record = input.button:get(button)
        taken = taken or code == record.action0 or code == record.action1
    end
    if taken then
        log("Demo camera key not changed")
    else
        input.button:get(input.button.btnCamera).action0 = code
        log("Demo camera key [", demo_options_key_name(code), "]")
    end
    demo_options_commit("camera key")
end

local demo_options_actions = {
    opt_music = function()
        local volume = demo_options_quieter(setup:volume(OptionsChannelMusic))
        setup:setVolume(OptionsChannelMusic, volume)
        demo_options_commit("music " .. volume)
    end,
    opt_gamma = function()
        local gamma = demo_options_next(OptionsGammaSteps, setup:VGamma())
        setup:setVGamma(gamma)
        demo_options_commit("gamma " .. gamma)
    end,
    opt_view_speed = function()
        local speed = demo_options_next(OptionsViewSpeedSteps, setup:camera())
        setup:setCamera(speed)
        demo_options_commit("view speed " .. speed)
    end,
    opt_invert = function()
        setup:setInvertCamera(not setup:invertCamera())
        demo_options_commit("invert view " .. demo_options_yes(setup:invertCamera()))
    end,
    opt_camera_key = demo_options_catch_key,
    opt_bloom = function()
        setup:setGBloom(not setup:GBloom())
        demo_options_commit("bloom " .. demo_options_yes(setup:GBloom()))
    end,
    opt_shadows = function()
        local shadows = (setup:GShadows() + 1) % 3
        setup:setGShadows(shadows)
        demo_options_commit("shadows " .. OptionsShadowNames[shadows])
    end,
    opt_quality = function()
        local level = (demo_options_quality_level() or 0) % 3 + 1
        demo_options_quality(level)
        demo_options_commit("quality " .. OptionsQualityNames[level])
    end,
    opt_screen = function()
        local count = setup:VResCount()
        if count == 0 then
            log("Demo option [screen] not applied: no sizes")
            return
        end
        local index = setup:VResIndex() % count + 1
        setup:setVResIndex(index)
        demo_options_commit("screen " .. setup:VResName(index))
    end,
    opt_fov = function()
        local index = 3 - setup:getDefaultFov()
        setup:setDefaultFov(index)
        demo_options_commit("view " .. OptionsFovDegrees[index])
    end,
    opt_vsync = function()
        setup:setVSync(not setup:VSync())
        demo_options_commit("vertical sync " .. demo_options_yes(setup:VSync()))
    end,
    opt_depth = function()
        setup:setGDepth(not setup:GDepth())
        demo_options_commit("depth of field " .. demo_options_yes(setup:GDepth()))
    end,
    -- None, solid, faint and none again.
    opt_crosshair = function()
        if setup:crosshair() == 0 then
            setup:setCrosshair(1)
            setup:setCrosshairTransparency(0)
        elseif setup:crosshairTransparency() < OptionsCrosshairFaint then
            setup:setCrosshairTransparency(OptionsCrosshairFaint)
        else
            setup:setCrosshair(0)
        end
        demo_options_commit("crosshair " .. demo_options_crosshair())
    end,
    opt_captions = function()
        setup:setSubtitles(not setup:subtitles())
        demo_options_commit("captions " .. demo_options_yes(setup:subtitles()))
    end,
    -- The picture's settings back to the adapter's defaults.
    opt_picture = function()
        setup:default_video()
        demo_options_commit("picture defaults")
    end,
    -- The keys, sounds and views back to their defaults; the picture keeps
    -- its settings, the window among them.
    opt_defaults = function()
        setup:default_keys()
        setup:default_sound()
        setup:default_game()
        demo_options_commit("defaults")
    end,
}

-- An options button released (menu.lua); false for a name not of these.
function demo_options_action(name)
    local action = demo_options_actions[name]
    if not action then
        return false
    end
    action()
    return true
end

-- The crosshair shows in the view through the hero's eyes when the options
-- ask for one; its transparency (in percent) takes its share of its alpha.
local DemoCrosshair = "demo_crosshair"

local function demo_crosshair_show(shown)
    if shown and setup:crosshair() ~= 0 then
        if not stillframe:test(DemoCrosshair) and globals:get("screens.crosshair"):image_Create() then
            local transparency = math.min(math.max(setup:crosshairTransparency(), 0), 100)
            local crosshair = stillframe:get(DemoCrosshair)
            crosshair.color.a = crosshair.color.a * (100 - transparency) / 100
        end
    elseif stillframe:test(DemoCrosshair) then
        stillframe:delete(DemoCrosshair)
    end
end

-- The camera key in the scene: the view through the hero's eyes and back to
-- the observer's; while the screens are up the key does nothing.
function demo_camera_key()
    if demo_screen then
        return
    end
    if world.camera == World.Game then
        world.camera = World.Observer
    else
        world.camera = World.Game
    end
    demo_crosshair_show(world.camera == World.Game)
    if demo_controls_view then demo_controls_view(world.camera == World.Game) end
    log("Demo camera key: mode [", world.camera, "]")
end

function demo_options_begin()
    input.button.onCamera = "demo_camera_key"
end
