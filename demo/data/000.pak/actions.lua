-- The scene's screen actions ("demo.as"): the screen "demo" holds the action
-- "box" over the top-left corner of the screen. A left click there while the
-- scene is played (not over the menu's screens) hides the box, or shows it
-- again. The action takes part once the story's quest gives its object an
-- action value; the object's state holds whether the box is hidden, so a
-- restored game knows it.

local ActionsScreen = "demo"
local ActionsQuest = "demo"
local BoxAction = "box"

function demo_actions_begin()
    actions.screen = ActionsScreen
    quest:setAction(ActionsQuest, BoxAction, 0)
    quest:setState(ActionsQuest, BoxAction, 0)
    input.button.onAction = "demo_actions_click"
end

function demo_actions_click()
    if demo_screen ~= nil or actions.screen ~= ActionsScreen then
        return
    end
    local index = actions:test()
    if index == 0 or actions:layer_name(index) ~= BoxAction then
        return
    end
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
    quest:setState(ActionsQuest, BoxAction, hidden and 0 or 1)
    log("Demo screen action [", BoxAction, "] ", hidden and "shows" or "hides", " the box")
end
