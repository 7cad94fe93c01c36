-- The demo game: greets, plays a chime once and shows its main menu, whose New
-- walks into its scene "demo" from a queued event (scenes load only there); with
-- "demo.start_menu" 0 it walks in at once. In the scene it lists its
-- models and switches the camera mode there and back, hides and shows the
-- crate and moves the fire to a waypoint, turns the character through a
-- sequence once its walk is over, a low hum loops
-- on the ambient loop channel, the evening rain sets in after a third of the
-- demo's time with the automatic ambient sounds of that weather, the story
-- (story.lua) plays its dialog and quest, and then a timer of the scene ends
-- the game after a few seconds of game time, or at once when the window is
-- closed.

function system_script_precompilation()
end

function system_reset()
    log("Demo reset")
end

function game_start()
    log(locales:get("demo.greeting").value, " (", globals:get("demo.name").value, ")")
    local chime = soundManager:gPlay(soundManager.Effect, "chime", "chime")
    if chime then
        chime:setEvent(onStop, "demo_chime_stopped")
        log("Demo chime [", chime:name(), "] plays for ", chime:duration(), " s")
    else
        log("Demo chime not played: no sound")
    end
    -- The main menu comes first (menu.lua); without it the game walks
    -- straight into its scene.
    if globals:get("demo.start_menu").value ~= 0 then
        demo_menu_begin()
    else
        sendEvent("demo_enter_scene")
    end
end

function demo_enter_scene()
    local seconds = globals:get("demo.seconds").value
    if not game:load("demo") then
        -- Without its scene the demo still ends on time.
        log("Demo scene not loaded")
        timersAPI:getGlobal():create("demo_end", seconds):setEvent(onAction, "demo_timer_end")
        return
    end
    log("Demo scene [demo] entered")
    demo_list_objects()
    demo_object_steps_begin()
    -- The character's walk and the story begin with the scene, each from its own script.
    if demo_walk_begin then demo_walk_begin() end
    if demo_companion_begin then demo_companion_begin() end
    if demo_story_begin then demo_story_begin() end
    if demo_actions_begin then demo_actions_begin() end
    if demo_options_begin then demo_options_begin() end
    if demo_controls_begin then demo_controls_begin() end
    if demo_painting_begin then demo_painting_begin() end
    if demo_yard_begin then demo_yard_begin() end
    if demo_props_begin then demo_props_begin() end
    if demo_lights_begin then demo_lights_begin() end
    if demo_helm_begin then demo_helm_begin() end
    if demo_views_begin then demo_views_begin() end
    if demo_shed_begin then demo_shed_begin() end
    -- After a third of the demo's time the evening rain sets in.
    timersAPI:get():create("demo_rain", seconds / 3):setEvent(onAction, "demo_rain_starts")
    local hum = soundManager:create(soundManager.AmbientLoop, "hum", "hum")
    -- A loop plays while its blender runs: at full volume at once.
    if hum and hum.blend:start(0, 0) and hum.blend:run() and hum:play() then
        log("Demo sound [", hum:name(), "] loops")
    else
        log("Demo sound not played: no sound")
    end
    if demo_sounds_begin then demo_sounds_begin() end
    -- The story (its dialog, its quest) starts the scene's timer when it is
    -- done; without it the timer starts now.
    if not demo_story_begin then demo_start_timer() end
end

-- The scene's models by name; the camera looks through the fixed view a moment
-- and goes back to the observer's.
function demo_list_objects()
    local names = {}
    for i = 1, world:enum_obj(World.OBJ_OBJECT) do
        names[#names + 1] = world:enum_obj_name(World.OBJ_OBJECT, i)
    end
    log("Demo objects [", table.concat(names, ", "), "]")
    world.camera = World.Fixed
    log("Demo camera mode [", world.camera, "]")
    world.camera = World.Observer
    log("Demo camera mode [", world.camera, "]")
end

-- Steps on the scene's objects through their script classes, on timers of
-- the scene: the crate vanishes and comes back, the fire moves to the
-- waypoint "start".
local HiddenObject = "crate"
local FireName = "campfire"
local FireGoal = "start"

function demo_object_steps_begin()
    timersAPI:get():create("demo_hide", 0.5):setEvent(onAction, "demo_object_hide")
    timersAPI:get():create("demo_fire", 1.0):setEvent(onAction, "demo_fire_teleport")
end

function demo_object_hide()
    local object = world:object(HiddenObject)
    if object and object:hide(0) then
        log("Demo object [", object:object_name(), "] hidden")
        timersAPI:get():create("demo_show", 1.5):setEvent(onAction, "demo_object_show")
    else
        log("Demo object [", HiddenObject, "] not hidden")
    end
end

function demo_object_show()
    local object = world:object(HiddenObject)
    if object and object:show(0) then
        log("Demo object [", object:object_name(), "] shown")
    else
        log("Demo object [", HiddenObject, "] not shown")
    end
end

-- Once the walk is over (walk.lua) the character turns on the spot through a
-- sequence text: its clip's name in square brackets.
local HeroName = "hero"
local HeroSequence = "[hero_turn]"

function demo_hero_sequence()
    local hero = world:object(HeroName)
    if hero and hero:sequence(HeroSequence) then
        log("Demo sequence ", HeroSequence, " played on [", hero:object_name(), "]")
    else
        log("Demo sequence ", HeroSequence, " not played on [", HeroName, "]")
    end
end

function demo_fire_teleport()
    local fire = world:particle(FireName)
    if fire and fire:teleport(FireGoal, 0) then
        log("Demo fire [", FireName, "] teleported to [", FireGoal, "]")
    else
        log("Demo fire [", FireName, "] not teleported")
    end
end

-- Started from the menu, the game runs until the player quits.
function demo_start_timer()
    if globals:get("demo.start_menu").value ~= 0 then
        return
    end
    timersAPI:get():create("demo_end", globals:get("demo.seconds").value):setEvent(onAction, "demo_timer_end")
end

-- Evening rain: the sky's time of day and weather, and the rain over the ground;
-- the scene's automatic ambient sounds follow the new weather and time of day.
function demo_rain_starts()
    world.light = World.Evening
    world.weather = World.Rain
    -- The rain map traced from the scene's models as they stand now: their
    -- tops shelter the ground below them.
    world:build_rain()
    world:rain(true)
    if demo_whistler_rain then demo_whistler_rain() end
    if demo_torch_rain then demo_torch_rain() end
    log("Demo weather [", world.weather, "] at time of day [", world.light, "]")
    if demo_props_rain then demo_props_rain() end
end

-- In the camera mode "3d" the camera of the area the main character stands in
-- takes over.
function signal_area_camera_changed()
    log("Demo area camera changed")
end

function demo_chime_stopped(sound)
    log("Demo chime [", sound:name(), "] stopped")
end

function demo_timer_end(timer)
    log("Demo timer [", timer:id(), "] fired")
    world:quitGame()
end

function game_close_window()
    log("Window closed")
    world:quitGame()
end
