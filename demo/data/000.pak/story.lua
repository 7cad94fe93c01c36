-- The demo's story: music loops from the scene's entry (and again after a
-- restore) and the quest "demo"
-- begins. When the walking character crosses the trigger, the scene's main
-- dialog greets once and its speaker says a line with moving lips. The
-- dialog's end runs the quest's first step; the second waits on the quest
-- stack until the line has ended. Then the scene's timer starts.
--
-- Where the story is lives in saved state only (quest object states, the
-- quest stack, a timer's user data), so a restored game knows it.

-- The quest's name unless game.ini names another.
local StoryQuest = "demo"
-- Quest objects of the story; names beginning with "action." link no model.
local StepObject = "action.story"      -- state: the last step run
local DialogObject = "action.dialog"   -- state 1: the dialog has been played
local LineObject = "action.line"       -- state 1: the spoken line has ended
local StoryLine = "demo_hello"

local function noted(object)
    return quest:getState(StoryQuest, object)
end

function demo_story_begin()
    -- The quest game.ini names as the game's first.
    StoryQuest = game:first_quest() or StoryQuest
    for _, object in ipairs({StepObject, DialogObject, LineObject}) do
        quest:setState(StoryQuest, object, 0)
    end
    demo_story_music()
    -- The boat will set off round the pond (harbour.lua).
    if demo_boat_begin then demo_boat_begin() end
    if quest:begin(StoryQuest) then
        log("Demo quest [", quest.name, "] begun")
    end
    if demo_animations_bow then demo_animations_bow() end
    -- Without a walking character nothing crosses the trigger: the story goes on at once.
    if not demo_walk_begin then
        sendEvent("demo_story_trigger")
    end
end

-- Music is a global sound: it loops on its channel for as long as its blender
-- runs, and fades in over a second. Loads and restores delete global sounds,
-- so a restored game starts it again.
function demo_story_music()
    local music
    if soundManager:gTest(soundManager.Music, "theme") then
        music = soundManager:gGet(soundManager.Music, "theme")
    else
        music = soundManager:gCreate(soundManager.Music, "theme", "theme")
    end
    if music and not music.blend:enabled() then
        music.blend:start(0, 1)
        if not music.blend:run() then
            music = nil
        end
    end
    if music then
        log("Demo music [", music:name(), "] loops")
    else
        log("Demo music not played: no sound")
    end
end

-- The trigger's handler: the scene's main dialog greets, once.
function demo_story_trigger()
    if noted(DialogObject) ~= 0 then
        return
    end
    quest:setState(StoryQuest, DialogObject, 1)
    local talk = dlg:createMain("demo.greeting")
    if talk then
        talk.onStarted = "demo_dialog_started"
        talk.onFinished = "demo_dialog_finished"
        talk:play(1)
    else
        demo_start_timer()
    end
end

function demo_dialog_started(name)
    log("Demo dialog [", name, "] started")
end

-- The phrase's script command: the greeting, and its object says the line.
function dlg_demo_hello(name, resource, argument, object)
    log("Demo dialog [", name, "] of [", resource, "] greets [", argument, "] at [", object, "]")
    local speaker = world:object(object)
    if speaker and speaker:voice(StoryLine) then
        log("Demo voice [", StoryLine, "] spoken by [", object, "]")
        local check = timersAPI:get():create("demo_line", 0.05, object)
        check:setEvent(onAction, "demo_line_check")
        check.loop = true
    else
        demo_line_ended()
    end
end

-- Looks each twentieth of a second whether the speaker (the timer's user
-- data) has ended its line.
function demo_line_check(timer)
    local speaker = world:object(timer.user_data)
    if speaker and speaker:test_voice() then
        return
    end
    timer:stop()
    demo_line_ended()
end

function demo_line_ended()
    quest:setState(StoryQuest, LineObject, 1)
    log("Demo voice [", StoryLine, "] ended")
    -- The second step waits on the quest stack for this.
    if noted(StepObject) == 1 then
        quest:run()
    end
end

-- The dialog's end pushes the quest's steps and runs the first.
function demo_dialog_finished(name)
    log("Demo dialog [", name, "] finished")
    quest:event("greeted")
    quest:run()
end

-- A quest step: noted on the story's quest object. After the first the stack
-- goes on only once the line has ended; after the last the scene's timer starts.
function quest_demo_step()
    local step = tonumber(quest:arg1())
    quest:setState(StoryQuest, StepObject, step)
    log("Demo quest [", quest.name, "] step [", step, "]")
    if step == 1 and noted(LineObject) == 1 then
        quest:run()
    elseif step == 2 then
        demo_start_timer()
    end
end
