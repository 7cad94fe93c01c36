-- The lab screen, opened by "demo_lab_show" (the menu's Lab) and closed by
-- "demo_lab_close": a title in the text style "demo_lab.title", a list of rows
-- that scrolls inside its view, an item with a looping particle, a movie that
-- plays again each time it ends, with its caption in the style
-- "demo_lab.caption", and the physics items of "screens.lab" (a box and a ball
-- that fall onto a floor traced from a mask; the box comes to rest in a
-- trigger zone, which lights up with flames while it holds something), with the moving pictures of lab_effects.lua and the panel of
-- lab_frames.lua. Each handler logs what it saw.

local LabRows = 8
local LabItems = {"lab_title", "lab_list", "lab_list_bar", "lab_spark", "lab_movie", "lab_movie_caption"}
local LabMovie = "demo_reel"

local function lab_row_name(i)
    return "lab_row" .. i
end

-- A new item at (x, y) of the given size and order; with a picture name it
-- shows that picture. The lab's other files build their items with it too.
function demo_lab_item(name, x, y, width, height, order, picture)
    local item = stillframe:create(name)
    item.x = x
    item.y = y
    item.width = width
    item.height = height
    item.order = order
    if picture then
        item:set(picture)
    end
    return item
end

local function lab_title()
    local title = demo_lab_item("lab_title", 112, 40, 600, 0, 20)
    title:setText("STILL FRAME LAB", 3, "console")
    if title:setStyle("demo_lab.title") then
        log("Demo lab title [", title:getName(), "] styled")
    else
        log("Demo lab title not styled")
    end
end

-- A view of 200 x 120 over eight rows of 30: a scroll bar at its right.
local function lab_list()
    local view = demo_lab_item("lab_list", 700, 150, 200, 120, 10, "demo_button")
    view.color.a = 0.2
    demo_lab_item("lab_list_bar", 904, 150, 12, 30, 11, "demo_button")
    for i = 1, LabRows do
        local row = demo_lab_item(lab_row_name(i), 704, 150 + (i - 1) * 30, 192, 0, 12)
        row:setText("ROW " .. i, 2, "console")
        row:attachImage(view)
    end
    view:setEvent(18, "demo_lab_list_shown")
    view:setEvent(22, "demo_lab_list_limit")
    if not view:setupScroll("", "lab_list_bar", "") then
        log("Demo lab list has no scroll bar")
    end
    demo_lab_stripe_rows(view)
end

-- A transparent item whose particle is still drawn, the flames rising from
-- near its foot rather than its middle.
local function lab_spark()
    local spark = demo_lab_item("lab_spark", 720, 400, 64, 64, 10, "demo_button")
    spark.color.a = 0
    if spark:setParticle("campfire") then
        spark.particle_x = 32
        spark.particle_y = 60
        log("Demo lab particle [campfire] set on [", spark:getName(), "]")
    else
        log("Demo lab particle not set")
    end
end

-- Plays the movie on its item from the start. The item takes the size of the
-- movie's texture; it is shown at the movie's own size of 160 x 120.
local function lab_play_movie(movie)
    local playing = movie:setVideo(LabMovie)
    movie.width = 160
    movie.height = 120
    return playing
end

-- The movie, with its caption below it.
local function lab_movie()
    local movie = demo_lab_item("lab_movie", 112, 150, 0, 0, 10)
    movie:setEvent(6, "demo_lab_movie_ended")
    if lab_play_movie(movie) then
        log("Demo lab movie [", LabMovie, "] playing")
    else
        log("Demo lab movie [", LabMovie, "] not played")
    end
    local caption = demo_lab_item("lab_movie_caption", 112, 278, 160, 0, 12)
    caption:setText("THE REEL", 2, "console")
    if not caption:setStyle("demo_lab.caption") then
        log("Demo lab caption not styled")
    end
end

function demo_lab_show()
    stillframe.onTriggerEnter = "demo_lab_entered"
    stillframe.onTriggerLeave = "demo_lab_left"
    if not globals:get("screens.lab"):image_Create() then
        log("Demo screen [lab] not fully built")
    end
    -- The zone's flames wait, low in it, for something to land there.
    local goal = stillframe:get("lab_goal")
    if goal then
        goal.particle_y = 90
        goal:pauseParticle(true)
    end
    -- Down the screen: the world's default gravity lies along its depth. The
    -- gravity turns the world the items' actors made.
    stillframe:setGravity(0, -500)
    lab_title()
    lab_list()
    lab_spark()
    lab_movie()
    demo_lab_effects_show()
    demo_lab_frames_show()
    log("Demo lab shown")
end

function demo_lab_close()
    local names = globals:get("screens.lab.sf.name")
    local i = 1
    while names:test(i) do
        stillframe:delete(names:get(i).id)
        i = i + 1
    end
    for n = 1, LabRows do
        stillframe:delete(lab_row_name(n))
    end
    for _, name in ipairs(LabItems) do
        stillframe:delete(name)
    end
    demo_lab_effects_close()
    demo_lab_frames_close()
    log("Demo lab closed")
end

-- The list overflows its view: it scrolls to its end once.
function demo_lab_list_shown(view)
    log("Demo lab list [", view:getName(), "] can scroll")
    view.scrollY = 1
end

function demo_lab_list_limit(view)
    log("Demo lab list [", view:getName(), "] at a limit")
end

-- The movie ended (its item lets it go): it starts again from a queued
-- event, outside the item's own update.
function demo_lab_movie_ended(movie)
    log("Demo lab movie [", movie:getName(), "] ended")
    sendEvent("demo_lab_movie_again")
end

function demo_lab_movie_again()
    if stillframe:test("lab_movie") then
        lab_play_movie(stillframe:get("lab_movie"))
    end
end

-- The zone lights up while something is in it, its flames burning (the
-- screen's description ties them to its Show and Hide effects), and fades out
-- when it is left.
function demo_lab_entered(trigger, other)
    log("Demo lab [", other, "] entered [", trigger, "]")
    stillframe:get(trigger):setEffect(Image.Show, 0.5)
end

function demo_lab_left(trigger, other)
    log("Demo lab [", other, "] left [", trigger, "]")
    stillframe:get(trigger):setEffect(Image.Hide, 0.5)
end
