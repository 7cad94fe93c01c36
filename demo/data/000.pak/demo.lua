-- The demo game: greets, counts a few script ticks after the frames and ends,
-- or ends at once when the window is closed.

local ticks = 0

function system_reset()
    ticks = 0
    log("Demo reset")
end

function demo_tick()
    ticks = ticks + 1
    if ticks >= globals:get("demo.ticks").value then
        log("Demo finished after ", ticks, " ticks")
        world:quitGame()
        return
    end
    sendEvent("demo_tick")
end

function game_start()
    log(locales:get("demo.greeting").value, " (", globals:get("demo.name").value, ")")
    sendEvent("demo_tick")
end

function game_close_window()
    log("Window closed")
    world:quitGame()
end
