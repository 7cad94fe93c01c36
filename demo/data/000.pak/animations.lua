-- The story's bow: the animations the packages share are browsed through the
-- global "animations"; the group that belongs to the hero's figure ("hero.")
-- names the clips, and the watchman, a figure of the hero's model, plays the
-- first of them once as the story begins, then turns on as its pose has it.

local BowFigure = "watchman"
local BowModel = "hero"
local BowFigureLoop = "0.2[hero_turn]"

function demo_animations_bow()
    local group = animations:find_group(BowModel)
    if group == "" then
        log("Demo animations: no group for [", BowModel, "]")
        return
    end
    animations.group = group
    if animations:count() == 0 then
        log("Demo animations: group [", group, "] is empty")
        return
    end
    local clip = animations:name(0)
    local figure = world:object(BowFigure)
    if figure and figure:sequence("[" .. clip .. "] " .. BowFigureLoop) then
        log("Demo animation [", clip, "] of group [", group, "] played on [", BowFigure, "]")
    else
        log("Demo animation [", clip, "] of group [", group, "] not played on [", BowFigure, "]")
    end
end
