-- The watchman's rounds. Held at his post (gate.lua), he keeps it for the
-- seconds of the game's script setting "watch_pause"; then the story's quest
-- picks his round by his mode: without one he sets out, walking he goes
-- round again until two rounds are done, and then he rests. A round is the
-- dialog "watch.round": at the east post, at the west post and back at his
-- own post (its end phrase), each phrase sets him down there, turns him
-- about, rings the chime where he stands at the outer posts and shows the
-- post's caption (from the global variables, another in the rain) with how
-- far he stands from the hero (none with the options' captions off). Space
-- hurries him on to the next post, and the caption says how often it did so
-- there; F3 calls him back to his own post. The quest keeps a journal of
-- the commands his rounds ran: Space while he rests walks them all again;
-- after that, Space sends him on one more round.
--
-- His mode, rounds, post and hurries live on quest objects, so a restored
-- game knows them.

local WatchQuest = "demo"
local Watchman = "watchman"
local RoundDialog = "watch.round"
local Caption = "watch_caption"
-- The journal of his rounds' quest commands.
local Journal = "watch_rounds"
-- State: how often Space hurried him on.
local HurryObject = "action.watch_hurry"
-- Space's handler before a round took it.
local hint_before = nil
-- The screen of the round's captions.
local caption_screen = "watch"

-- The text the caption strip shows; no part of the saved variables.
local function demo_watch_text()
    return locales_temp3
end

local function demo_watch_pause(handler)
    local pause = tonumber(game:get_ini_var("watch_pause", "5")) or 5
    timersAPI:get():create("demo_watch", pause):setEvent(onAction, handler)
    return pause
end

-- gate.lua's hold.
function demo_watch_begin()
    input.button.onF3 = "demo_watch_call_back"
    local pause = demo_watch_pause("demo_watch_set_out")
    log("Demo watch [", Watchman, "] keeps his post for ", pause, " s")
end

-- His first round: every watchman of the quest sets out, with the journal on.
function demo_watch_set_out()
    local posts = globals:get("watch.posts")
    if not posts:test("caption", posts:height()) then
        log("Demo watch posts without captions")
    end
    quest:add_target(Journal)
    -- The hero's companion leaves him for her resting place (companion.lua).
    if demo_companion_leaves then demo_companion_leaves() end
    if quest:init("round") then
        quest:run()
    else
        log("Demo watch [", Watchman, "] has no round")
    end
end

function demo_watch_round()
    if quest:action(Watchman, "round") then
        quest:run()
    else
        log("Demo watch [", Watchman, "] has no round")
    end
end

-- Quest commands and conditions on the watchman's quest object.
function quest_watch_mode()
    quest:setMode(WatchQuest, quest:object(), quest:arg1())
    log("Demo watch [", quest:object(), "] mode [", quest:getMode(WatchQuest, quest:object()), "]")
    quest:run()
end

function quest_watch_rounds_below()
    return quest:getNumber(WatchQuest, quest:object(), 0) < tonumber(quest:arg1())
end

-- The dialog file that has the label; nil when none has.
local function demo_watch_file(label)
    for i = 1, dlg:count() do
        local file = dlg:name(i)
        for j = 1, dlg:label_count(file) do
            if dlg:label_name(file, j) == label then
                return file
            end
        end
    end
    return nil
end

-- Walks a round: from the phrase of the first argument, of the label of the
-- second (in whichever dialog file has it), its captions on the screen of
-- the third. The stack goes on when the round has ended.
function quest_watch_walk()
    local watchman = quest:object()
    local label = quest:arg2()
    local screen = quest:arg3()
    if screen == "" then
        screen = "watch"
    end
    local file = demo_watch_file(label)
    if not file then
        log("Demo watch [", watchman, "] has no round [", label, "]")
        quest:run()
        return
    end
    local rounds = quest:getNumber(WatchQuest, watchman, 0) + 1
    quest:setNumber(WatchQuest, watchman, 0, rounds)
    local name = file .. "." .. label
    local round = dlg:test(name) and dlg:get(name)
    if not round then
        round = dlg:create(name)
        if not round then
            log("Demo watch [", watchman, "] round not made")
            quest:run()
            return
        end
        -- The dialog's phrases name him "guard".
        round:alias(watchman, "guard", "none")
    end
    round.onPhraseStarted = "demo_watch_phrase"
    round.onFinished = "demo_watch_finished"
    if not round:play(tonumber(quest:arg1())) then
        log("Demo watch [", watchman, "] round not walked")
        quest:run()
        return
    end
    caption_screen = screen
    demo_watch_space("demo_watch_hurry")
    log("Demo watch [", watchman, "] round [", rounds, "] of [", round.phrase + 1, "-", dlg:phrase_count(name), "]")
end

-- Space's handler while he walks or rests; the one before comes back when
-- he stops walking.
function demo_watch_space(handler)
    if hint_before == nil then
        hint_before = input.button.onBtnHint
    end
    input.button.onBtnHint = handler
end

function quest_watch_rest()
    local watchman = quest:object()
    local rounds = quest:getNumber(WatchQuest, watchman, 0)
    quest:setState(WatchQuest, watchman, rounds)
    quest:clear_target()
    local line = "Demo watch [" .. watchman .. "] rests at post [" .. quest:getTag(WatchQuest, watchman) ..
                     "] after [" .. rounds .. "] rounds"
    if quest:defined(WatchQuest, HurryObject) then
        line = line .. ", hurried [" .. quest:getState(WatchQuest, HurryObject) .. "] times"
    end
    log(line)
    demo_watch_text():clear()
    if stillframe:test(Caption) then
        stillframe:delete(Caption .. "_text")
        stillframe:delete(Caption)
    end
    -- His rounds' dialogs are let go.
    for i = dlg:obj_count(), 1, -1 do
        local name = dlg:obj_name(i)
        if string.sub(name, 1, 6) == "watch." then
            dlg:delete(name)
        end
    end
    demo_watch_space("demo_watch_again")
    quest:run()
end

function demo_watch_phrase(name)
    log("Demo watch [", name, "] phrase [", dlg:get(name).phrase, "]")
end

-- Shows the caption of a post, which of the round's posts it is, how far he
-- stands from the hero, and `extra` after it with how often he was hurried on
-- from there; his quest object's tag notes the post.
local function demo_watch_show(post, object, extra)
    local posts = globals:get("watch.posts")
    local row = posts:get("name"):getIndexByValue(post, 1)
    if row == 0 then
        log("Demo watch post [", post, "] has no caption")
        return
    end
    quest:setTag(WatchQuest, object, row)
    -- With the options' captions off the post shows none.
    if not setup:subtitles() then
        if stillframe:test(Caption) then
            stillframe:delete(Caption .. "_text")
            stillframe:delete(Caption)
        end
        log("Demo watch [", object, "] at [", post, "] without a caption")
        return
    end
    -- The caption is the table's second column, in the rain its third.
    local column = 2
    if world.weather == World.Rain and posts:test(3, row) then
        column = 3
    end
    local text = demo_watch_text()
    posts:get(column, row):copy(text)
    text:add(" (")
    text:add(row)
    text:add("/")
    text:add(posts:height())
    text:add("), ")
    text:add(world:distance2object(object, "hero"), 1)
    text:add(" ")
    text:add(globals:get("watch.from_hero"))
    if extra then
        text:add(extra)
        text:add(" (")
        text:add(posts:get("hurried", row).value)
        text:add("x here)")
    end
    if not stillframe:test(Caption) then
        globals:get("screens." .. caption_screen):image_Create()
    end
    stillframe:get(Caption .. "_text"):setText(text)
    log("Demo watch [", object, "] at [", post, "]: ", text.value)
end

-- The phrases' script commands.
function dlg_demo_watch_post(name, resource, post, object)
    demo_watch_show(post, object)
end

function dlg_demo_watch_hurried(name, resource, post, object)
    demo_watch_show(post, object, globals:get("watch.hurried"))
end

-- Space while he walks: on to the next post.
function demo_watch_hurry()
    local round = dlg:test(RoundDialog) and dlg:get(RoundDialog)
    if round and round:isPlay() and round:skip() then
        quest:setState(WatchQuest, HurryObject, quest:getState(WatchQuest, HurryObject) + 1)
        -- Counted at the post he stands at, which his quest object's tag notes.
        local posts = globals:get("watch.posts")
        local row = quest:getTag(WatchQuest, Watchman)
        if posts:test("hurried", row) then
            local hurried = posts:get("hurried", row)
            hurried.value = hurried.value + 1
        end
        log("Demo watch [", Watchman, "] hurries on")
    end
end

-- F3 while he walks: the round stops, which takes him straight to its
-- end phrase, back at his own post; then the quest goes on as after a round.
function demo_watch_call_back()
    local round = dlg:test(RoundDialog) and dlg:get(RoundDialog)
    if round and round:isPlay() and round:stop() then
        log("Demo watch [", Watchman, "] called back to his post")
    end
end

-- Space while he rests: the journal of his rounds walked again, or, once it
-- has been, one more round.
function demo_watch_again()
    if quest:test(Journal) then
        log("Demo watch [", Watchman, "] walks his rounds again")
        quest:push_function(Journal)
    else
        log("Demo watch [", Watchman, "] walks one more round")
        quest:push("watch_walk", "1", "round")
    end
    quest:run()
end

-- A round's end: the commands waiting on the stack go on; with none, he
-- keeps his post a while before the quest picks his next round.
function demo_watch_finished(name)
    input.button.onBtnHint = hint_before or ""
    hint_before = nil
    log("Demo watch [", name, "] walked")
    if quest:test() then
        demo_watch_pause("demo_watch_round")
    else
        quest:run()
    end
end
