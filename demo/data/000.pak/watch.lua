-- The watchman's rounds. Held at his post (gate.lua), he keeps it for the
-- seconds of the game's script setting "watch_pause"; then the story's quest
-- picks his round by his mode: without one he sets out, walking he goes
-- round again until two rounds are done, and then he rests. A round is the
-- dialog "watch.round": at the east post, at the west post and back at his
-- own post (its end phrase), each phrase sets him down there, turns him
-- about, rings the chime where he stands at the outer posts and shows the
-- post's caption (from the global variables) with how far he stands from the
-- hero. Space hurries him on to the next post.
--
-- His mode and rounds live on his quest object, so a restored game knows them.

local WatchQuest = "demo"
local Watchman = "watchman"
local RoundDialog = "watch.round"
local Caption = "watch_caption"
-- Space's handler before a round took it.
local hint_before = nil

-- The text the caption strip shows; no part of the saved variables.
local function demo_watch_text()
    return locales_temp3
end

-- gate.lua's hold.
function demo_watch_begin()
    local pause = tonumber(game:get_ini_var("watch_pause", "5")) or 5
    timersAPI:get():create("demo_watch", pause):setEvent(onAction, "demo_watch_round")
    log("Demo watch [", Watchman, "] keeps his post for ", pause, " s")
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

-- Walks a round from the phrase given; the stack goes on when it has ended.
function quest_watch_walk()
    local watchman = quest:object()
    local rounds = quest:getNumber(WatchQuest, watchman, 0) + 1
    quest:setNumber(WatchQuest, watchman, 0, rounds)
    local round = dlg:test(RoundDialog) and dlg:get(RoundDialog) or dlg:create(RoundDialog)
    if not round then
        log("Demo watch [", watchman, "] round not made")
        quest:run()
        return
    end
    -- The dialog's phrases name him "guard".
    round:alias(watchman, "guard", "none")
    round.onPhraseStarted = "demo_watch_phrase"
    round.onFinished = "demo_watch_finished"
    if not round:play(tonumber(quest:arg1())) then
        log("Demo watch [", watchman, "] round not walked")
        quest:run()
        return
    end
    hint_before = input.button.onBtnHint
    input.button.onBtnHint = "demo_watch_hurry"
    log("Demo watch [", watchman, "] round [", rounds, "] of [", round.phrase + 1, "-",
        dlg:phrase_count(RoundDialog), "]")
end

function quest_watch_rest()
    local watchman = quest:object()
    local rounds = quest:getNumber(WatchQuest, watchman, 0)
    quest:setState(WatchQuest, watchman, rounds)
    log("Demo watch [", watchman, "] rests after [", rounds, "] rounds")
    if stillframe:test(Caption) then
        stillframe:delete(Caption .. "_text")
        stillframe:delete(Caption)
    end
    quest:run()
end

function demo_watch_phrase(name)
    log("Demo watch [", name, "] phrase [", dlg:get(name).phrase, "]")
end

-- Shows the caption of a post, which of the round's posts it is, how far he
-- stands from the hero, and `extra` after it.
local function demo_watch_show(post, object, extra)
    local posts = globals:get("watch.posts")
    local row = posts:get("name"):getIndexByValue(post, 1)
    if row == 0 then
        log("Demo watch post [", post, "] has no caption")
        return
    end
    local text = demo_watch_text()
    posts:get("caption", row):copy(text)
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
    end
    if not stillframe:test(Caption) then
        globals:get("screens.watch"):image_Create()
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

-- Space: on to the next post.
function demo_watch_hurry()
    local round = dlg:test(RoundDialog) and dlg:get(RoundDialog)
    if round and round:isPlay() and round:skip() then
        log("Demo watch [", Watchman, "] hurries on")
    end
end

function demo_watch_finished(name)
    input.button.onBtnHint = hint_before or ""
    log("Demo watch [", name, "] walked")
    local pause = tonumber(game:get_ini_var("watch_pause", "5")) or 5
    timersAPI:get():create("demo_watch", pause):setEvent(onAction, "demo_watch_round")
    quest:run()
end
