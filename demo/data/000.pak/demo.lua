-- The demo game: greets, plays a chime once, lets a global timer run for a few
-- seconds of game time and ends when it fires, or at once when the window is
-- closed.

function system_script_precompilation()
end

function system_reset()
    log("Demo reset")
end

function game_start()
    log(locales:get("demo.greeting").value, " (", globals:get("demo.name").value, ")")
    local timer = timersAPI:getGlobal():create("demo_end", globals:get("demo.seconds").value)
    timer:setEvent(onAction, "demo_timer_end")
    local chime = soundManager:gPlay(soundManager.Effect, "chime", "chime")
    if chime then
        chime:setEvent(onStop, "demo_chime_stopped")
        log("Demo chime [", chime:name(), "] plays for ", chime:duration(), " s")
    else
        log("Demo chime not played: no sound")
    end
end

function demo_chime_stopped(sound)
    log("Demo chime [", sound:name(), "] stopped")
end

function demo_timer_end(timer)
    log("Demo timer [", timer:id(), "] fired after ", timer.elapsed, " s")
    world:quitGame()
end

function game_close_window()
    log("Window closed")
    world:quitGame()
end
