-- The demo game: greets, plays a chime once and walks into its scene "demo"
-- from a queued event (scenes load only there). In the scene a low hum loops
-- on the ambient loop channel and a timer of the scene ends the game after a
-- few seconds of game time, or at once when the window is closed.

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
    sendEvent("demo_enter_scene")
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
    local hum = soundManager:create(soundManager.AmbientLoop, "hum", "hum")
    if hum and hum:play() then
        log("Demo sound [", hum:name(), "] loops")
    else
        log("Demo sound not played: no sound")
    end
    timersAPI:get():create("demo_end", seconds):setEvent(onAction, "demo_timer_end")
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
