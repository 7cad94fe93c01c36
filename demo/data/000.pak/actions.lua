-- The scene's screen actions ("demo.as"): the screen named like the scene
-- holds the action "box" over the top-left corner of the screen. A left click
-- there while the scene is played (not over the menu's screens) hides the box,
-- or shows it again. The action takes part once the story's quest gives its
-- object an action value; the object's state holds whether the box is hidden,
-- so a restored game knows it. F4 locks the box's action (its quest
-- action value below 0 takes it out of the screen's hits and hints) and
-- unlocks it again: while locked a click there is as one where no action is.
--
-- Hints: whenever the key 1 is pressed in the scene, each shown, unlocked
-- action's name appears at its help point in its own colour, highest order
-- first, for a few seconds (the overlay is up meanwhile); a hidden box's
-- action is hidden too and gets no hint.
--
-- Marks: a left click where no action is paints a small action "mark" of
-- 8 x 8 cells around the pointer, above every other action, with its help
-- point at the pointer, and a marker shows there; the clicked cell becomes
-- the screen's cursor, and a ping sounds. A click elsewhere moves the mark;
-- a click on it takes it away, silencing its ping.

local ActionsQuest = "demo"
local BoxAction = "box"
local MarkAction = "mark"
-- The mark being painted before it takes the old mark's place.
local NewMarkAction = "mark_new"
local MarkItem = "demo_mark"
local MarkCells = 8
local MarkColor = {0.2, 0.9, 0.4}
-- The mark's ping: a global effect, one at a time.
local MarkPing = "demo_mark_ping"
local MarkPingResource = "chime"
local HintSeconds = 3
local HintTimer = "demo_hints"
local HintItemPrefix = "demo_hint_"

function demo_actions_begin()
    local screen = game.scene
    if not actions:screen_test(screen) then
        log("Demo screen actions: no screen [", screen, "]")
        return
    end
    actions.screen = screen
    log("Demo screen actions on [", actions.screen, "], one of ", actions:screen_count(), " screens")
    quest:setAction(ActionsQuest, BoxAction, 0)
    quest:setState(ActionsQuest, BoxAction, 0)
    quest:setAction(ActionsQuest, MarkAction, 0)
    input.button.onAction = "demo_actions_click"
    input.button.onHot1 = "demo_actions_hints"
    input.button.onF4 = "demo_actions_lock"
end

-- Whether the quest takes the action out of the screen's hits.
local function demo_actions_locked(name)
    return quest:getAction(ActionsQuest, name) < 0
end

-- F4: the box's action locked, or unlocked again.
function demo_actions_lock()
    if demo_screen ~= nil or actions.screen == "" then
        return
    end
    local locked = demo_actions_locked(BoxAction)
    quest:setAction(ActionsQuest, BoxAction, locked and 0 or -1)
    log("Demo screen action [", BoxAction, "] ", locked and "unlocked" or "locked")
end

-- The names of the actions whose hints show.
local demo_hints_shown = {}

-- The shown actions' hints, each its name at its help point in its colour;
-- while they are up the key changes nothing.
function demo_actions_hints()
    if demo_screen ~= nil or actions.screen == "" or timersAPI:get():test(HintTimer) then
        return
    end
    demo_hints_shown = {}
    for i = 1, actions:layer_count() do
        local name = actions:layer_sorted_name(i)
        if actions:get_layer_visible(name) and not demo_actions_locked(name) then
            local hint = stillframe:create(HintItemPrefix .. name)
            hint.x = actions:get_layer_x(name)
            hint.y = actions:get_layer_y(name)
            hint.order = 30 + i
            hint:setText(string.upper(name), 2, "console")
            hint.color.r = actions:get_layer_colorR(name)
            hint.color.g = actions:get_layer_colorG(name)
            hint.color.b = actions:get_layer_colorB(name)
            demo_hints_shown[#demo_hints_shown + 1] = name
        end
    end
    ScreenActions.visible(actions, true)
    timersAPI:get():create(HintTimer, HintSeconds):setEvent(onAction, "demo_actions_hints_hide")
    log("Demo hints [", table.concat(demo_hints_shown, ", "), "]")
end

function demo_actions_hints_hide()
    for _, name in ipairs(demo_hints_shown) do
        if stillframe:test(HintItemPrefix .. name) then
            stillframe:delete(HintItemPrefix .. name)
        end
    end
    demo_hints_shown = {}
    ScreenActions.visible(actions, false)
    log("Demo hints hidden")
end

function demo_actions_click()
    -- Through the hero's eyes a click is his (controls.lua), not the screen's.
    if demo_screen ~= nil or actions.screen == "" or world.camera == World.Game then
        return
    end
    local index = actions:test()
    local name = index ~= 0 and actions:layer_name(index) or nil
    if name == BoxAction then
        demo_actions_box()
    elseif name == MarkAction then
        demo_actions_unmark()
    elseif name == nil then
        demo_actions_mark(input.cursor.x, input.cursor.y)
    end
end

function demo_actions_box()
    local box = world:object(BoxAction)
    if not box then
        return
    end
    local hidden = quest:getState(ActionsQuest, BoxAction) ~= 0
    if hidden then
        box:show(0)
    else
        box:hide(0)
    end
    actions:set_layer_visible(BoxAction, hidden)
    quest:setState(ActionsQuest, BoxAction, hidden and 0 or 1)
    log("Demo screen action [", BoxAction, "] ", hidden and "shows" or "hides", " the box")
end

-- The highest order of the screen's other actions.
local function demo_actions_top_order()
    local top = actions:layer_sorted_name(1)
    return top ~= "INVALID" and actions:get_layer_order(top) or 0
end

-- Paints the mark around (x, y) of the 1024 x 768 screen under a new name,
-- then lets it take the old mark's place.
function demo_actions_mark(x, y)
    if not actions:layer_add(NewMarkAction) then
        return
    end
    actions.layer = NewMarkAction
    actions:beginDraw(true)
    local cellX = math.floor(x / 4)
    local cellY = math.floor(y / 4)
    local half = MarkCells / 2
    for cx = cellX - half, cellX + half - 1 do
        for cy = cellY - half, cellY + half - 1 do
            -- Cells off the screen are refused; the rest of the mark stays.
            if cx >= 0 and cx < 256 and cy >= 0 and cy < 192 then
                actions:layer_set(cx, cy, true)
            end
        end
    end
    actions:endDraw()
    actions:layer_setXY(math.floor(x), math.floor(y))
    actions:layer_setColor(MarkColor[1], MarkColor[2], MarkColor[3])
    if actions:layer_test(MarkAction) then
        actions.layer = MarkAction
        actions:layer_del()
        actions.layer = NewMarkAction
    end
    actions:layer_rename(MarkAction)
    actions:layer_setOrder(demo_actions_top_order() + 1)
    actions.visible = true
    actions:setCursor(cellY * 256 + cellX)
    demo_actions_marker()
    demo_actions_ping(true)
    log("Demo mark at [", actions:layer_getX(), ", ", actions:layer_getY(), "] order ", actions:layer_getOrder())
end

-- The marker: a square of the mark's colour centred on its help point.
function demo_actions_marker()
    local marker = stillframe:test(MarkItem) and stillframe:get(MarkItem) or stillframe:create(MarkItem)
    local side = MarkCells * 4
    marker.x = actions:layer_getX() - side / 2
    marker.y = actions:layer_getY() - side / 2
    marker.width = side
    marker.height = side
    marker.order = 30
    marker:set("demo_button")
    marker.color.r = actions:layer_getColorR()
    marker.color.g = actions:layer_getColorG()
    marker.color.b = actions:layer_getColorB()
end

function demo_actions_unmark()
    actions.layer = MarkAction
    if not actions:layer_del() then
        return
    end
    actions:setCursor(-1)
    if stillframe:test(MarkItem) then
        stillframe:delete(MarkItem)
    end
    demo_actions_ping(false)
    log("Demo mark taken away")
end

-- Silences and deletes the mark's last ping; with `again` a new one plays.
function demo_actions_ping(again)
    if soundManager:gTest(soundManager.Effect, MarkPing) then
        -- A ping that has ended is stopped already.
        soundManager:gGet(soundManager.Effect, MarkPing):stop()
        soundManager:gDelete(soundManager.Effect, MarkPing)
    end
    if not again then
        return
    end
    local ping = soundManager:gCreate(soundManager.Effect, MarkPing, MarkPingResource)
    if ping and ping:play() then
        log("Demo mark pings")
    end
end
