-- The demo's screens: the main menu (New, Save, Load, Options, Lab, End,
-- Quit), the save name, the saved games with their pictures, the options and
-- the lab (lab.lua). Each screen is a list of items in the global variables
-- ("screens.<screen>"); its buttons call demo_menu_click when released. While a screen is up the game is paused and
-- the pointer drives the still frames; closing the screens gives the game its
-- camera mode back. Loads, saves and restores run from queued events, under
-- the loading screen.

demo_screen = nil
demo_menu_camera = nil

-- The variable that the save screen's text box edits; it is no part of the
-- saved variables, so the name typed never changes a saved game's body.
local function demo_save_name_variable()
    return locales_temp1
end

-- The variable that takes a listed save's title for its slot on the saved
-- games' screen; no part of the saved variables either.
local function demo_save_title_variable()
    return locales_temp2
end

-- Before any scene is loaded the session names "mainmenu"; after End, none.
local function demo_scene_loaded()
    return game.scene ~= nil and game.scene ~= "" and game.scene ~= "mainmenu"
end

-- Deletes the items of the screen shown, their texts included; the lab
-- closes itself.
local function demo_menu_clear()
    if not demo_screen then
        return
    end
    if demo_screen == "lab" then
        demo_lab_close()
        demo_screen = nil
        return
    end
    local names = globals:get("screens." .. demo_screen .. ".sf.name")
    local i = 1
    while names:test(i) do
        local name = names:get(i).id
        if stillframe:test(name .. "_text") then
            stillframe:delete(name .. "_text")
        end
        if stillframe:test(name) then
            stillframe:delete(name)
        end
        i = i + 1
    end
    demo_screen = nil
end

-- The game's pointer moves by the mouse's motion, not with the desktop's
-- cursor (hidden over the window): while the screens are up an arrow shows
-- where it is, its tip at the pointer, following the mouse.
local DemoPointer = "demo_pointer"

local function demo_pointer_show()
    if stillframe:test(DemoPointer) then
        return
    end
    if not globals:get("screens.pointer"):image_Create() then
        log("Demo pointer not shown")
        return
    end
    local pointer = stillframe:get(DemoPointer)
    pointer.x = input.cursor.x
    pointer.y = input.cursor.y
    pointer:attach(true)
end

local function demo_pointer_hide()
    if stillframe:test(DemoPointer) then
        stillframe:delete(DemoPointer)
    end
end

function demo_menu_show(screen)
    demo_menu_clear()
    if demo_menu_camera == nil then
        demo_menu_camera = world.camera
        world.camera = World.Stillframe
        world.pause = true
    end
    demo_screen = screen
    if not globals:get("screens." .. screen):image_Create() then
        log("Demo screen [", screen, "] not fully built")
    end
    demo_pointer_show()
    if screen == "menu" then
        -- The label over the buttons says it is a demo; a full game has none.
        if not game:isDemoMode() and stillframe:test("menu_demo") then
            stillframe:delete("menu_demo_text")
            stillframe:delete("menu_demo")
        end
        log("Demo menu shown")
    elseif screen == "options" and demo_options_shown then
        demo_options_shown()
    end
end

function demo_menu_close()
    demo_menu_clear()
    demo_pointer_hide()
    if demo_menu_camera ~= nil then
        world.camera = demo_menu_camera
        world.pause = false
        demo_menu_camera = nil
    end
end

-- Escape: opens the menu, goes back to it from another screen, or leaves it
-- for the game when a scene is loaded.
function demo_menu_escape()
    if demo_screen == "menu" then
        if demo_scene_loaded() then
            demo_menu_close()
        end
    else
        demo_menu_show("menu")
    end
end

-- The save screen: the name is typed into the box; Return (or the Save button)
-- ends the edit and queues demo_save_named, Escape cancels it.
local function demo_save_screen()
    demo_menu_show("save")
    unicode_edit.onFinish = "demo_save_named"
    unicode_edit.max_length = 32
    unicode_edit:edit(stillframe:get("save_field_text"), demo_save_name_variable(), true)
end

-- The saved games (the first four of the list), each with its picture, its
-- title as typed and the time of day it was saved at, and the day the newest
-- was saved; slots without a game are taken away. A right click on a slot
-- deletes its game (demo_menu_delete).
local function demo_load_screen()
    local count = 0
    if game:dir_build() then
        count = math.min(game:dir_count(), 4)
    end
    for i = 0, count - 1 do
        game:dir_map(i, i)
    end
    demo_menu_show("load")
    for i = 1, 4 do
        local slot = "load_slot" .. i
        if i <= count then
            local title = demo_save_title_variable()
            game:dir_id(i - 1, title)
            game:dir_time(i - 1, locales_temp4)
            title:add(" ")
            title:add(locales_temp4)
            stillframe:get(slot .. "_text"):setText(title)
        else
            stillframe:delete(slot .. "_text")
            stillframe:delete(slot)
        end
    end
    -- Under the slots, the day the newest game was saved.
    if count > 0 then
        game:dir_date(game:dir_count() - 1, locales_temp4)
        stillframe:get("load_panel_text"):setText(locales_temp4)
    end
end

-- One setting through the options object, taken when the options screen
-- was shown (options.lua); its commit writes setup.ini.
local function demo_option_mouse(value)
    local what = "mouse " .. value
    local ok, applied = pcall(function()
        setup:setMouse(value)
        return setup:apply()
    end)
    if ok and applied then
        log("Demo option [", what, "] applied")
    else
        log("Demo option [", what, "] not applied: ", tostring(applied))
    end
    if demo_options_relabel then
        demo_options_relabel()
    end
end

-- The graphic details (1 minimum, 2 normal, as the options object counts
-- them). The commit writes setup.ini; a change between minimum and above
-- needs a new device, so the game takes it at its next start.
local function demo_option_details(index, word)
    local what = "details " .. word
    local ok, applied = pcall(function()
        if not setup:setGDetails(index) then
            return nil
        end
        return setup:apply()
    end)
    if not ok or applied == nil then
        log("Demo option [", what, "] not applied: ", tostring(applied))
    elseif applied then
        log("Demo option [", what, "] applied")
    else
        log("Demo option [", what, "] applied at the next start")
    end
end

local demo_menu_actions = {
    menu_new = function() demo_menu_new() end,
    menu_save = function()
        if demo_scene_loaded() then
            demo_save_screen()
        end
    end,
    menu_load = demo_load_screen,
    menu_options = function() demo_menu_show("options") end,
    menu_lab = function()
        demo_menu_clear()
        demo_screen = "lab"
        demo_lab_show()
    end,
    menu_end = function()
        if demo_scene_loaded() then
            demo_menu_end()
        end
    end,
    menu_quit = function()
        log("Demo quit")
        world:quitGame()
    end,
    opt_mouse_low = function() demo_option_mouse(25) end,
    opt_mouse_high = function() demo_option_mouse(75) end,
    opt_details_min = function() demo_option_details(1, "minimum") end,
    opt_details_normal = function() demo_option_details(2, "normal") end,
    opt_back = function() demo_menu_show("menu") end,
    save_ok = function() unicode_edit:apply() end,
    save_back = function()
        unicode_edit:cancel()
        demo_menu_show("menu")
    end,
    load_back = function() demo_menu_show("menu") end,
}

-- A button released: its action runs from a queued event, as an item may not
-- delete itself inside its own handler.
function demo_menu_click(item)
    sendEvent("demo_menu_action", item:getName())
end

function demo_menu_action(name)
    local action = demo_menu_actions[name]
    if action then
        action()
    elseif demo_options_action and demo_options_action(name) then
        return
    elseif string.sub(name, 1, 9) == "load_slot" then
        demo_menu_restore(game:dir_name(tonumber(string.sub(name, 10)) - 1))
    end
end

-- A saved game right-clicked on the saved games' screen: deleted from a
-- queued event, as the screen is built again without it.
function demo_menu_delete_click(item)
    sendEvent("demo_menu_delete", item:getName())
end

function demo_menu_delete(name)
    if demo_screen ~= "load" then
        return
    end
    local save = game:dir_name(tonumber(string.sub(name, 10)) - 1)
    if game:delete(save) then
        log("Demo deleted [", save, "]")
    else
        log("Demo not deleted [", save, "]")
    end
    demo_load_screen()
end

-- End: the game is over. Its scene, objects and timers go and the global
-- variables take their first values; the menu stays, as at the start, until
-- New begins again.
function demo_menu_end()
    demo_menu_close()
    if game:gameOver() then
        log("Demo game ended")
    end
    demo_menu_show("menu")
end

function demo_menu_new()
    demo_menu_close()
    log("Demo new game")
    demo_enter_scene()
end

function demo_save_named()
    local name = demo_save_name_variable().value
    if demo_screen ~= "save" then
        return
    end
    if name == nil or name == "" then
        demo_menu_show("menu")
        return
    end
    demo_menu_close()
    -- The file takes the narrow name; the title is the box's wide text as typed.
    if game:save(name, demo_save_name_variable()) then
        log("Demo saved [", name, "]")
    else
        log("Demo not saved [", name, "]")
    end
end

-- A restored game starts in the still-frame camera mode; it goes back to the
-- mode the game had. Its music starts again (the restore deleted it).
function demo_menu_restore(name)
    demo_menu_close()
    local camera = world.camera
    game:restore(name)
    world.camera = camera
    if game:state() then
        log("Demo loaded [", name, "]")
        if demo_story_music then demo_story_music() end
    else
        log("Demo not loaded [", name, "]")
    end
end

-- The loading screen while a scene loads or a game is restored: the panel
-- and a bar as long as the progress; the progress redraw shows them.
function demo_loading_start()
    if not stillframe:test("loading_panel") then
        globals:get("screens.loading"):image_Create()
    end
    log("Demo loading screen shown")
end

function demo_loading_progress()
    if stillframe:test("loading_bar") then
        stillframe:get("loading_bar").width = 8 + 592 * math.max(game.progress, 0)
    end
end

function demo_loading_finish()
    for _, name in ipairs({"loading_bar", "loading_panel_text", "loading_panel"}) do
        if stillframe:test(name) then
            stillframe:delete(name)
        end
    end
end

-- The menu while the game runs: the Escape key; the loading screen, whose bar
-- also moves on when a load makes the device data again.
function demo_menu_begin()
    input.button.onOpenMainMenu = "demo_menu_escape"
    game.onStartProgress = "demo_loading_start"
    game.onProgress = "demo_loading_progress"
    game.onFinishProgress = "demo_loading_finish"
    game.onInitialize = "demo_loading_progress"
    demo_menu_show("menu")
end
