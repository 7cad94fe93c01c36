-- The helm: in the scene the key 3 gives the player the boat "boat". The
-- hero boards it and rides along, swaying while it moves; the boat becomes
-- the main character and the camera looks out from its deck; the move keys
-- push it over the pond the way the player looks (the run keys change
-- nothing: a boat has no faster stroke). The key again brings the boat back
-- to its mooring, where it lies still, sets the hero down at the gate and
-- gives the player the hero again, seen from the observer's camera.
--
-- While the player holds the boat its scripts (harbour.lua, castoff.lua)
-- send it nowhere; a quest object's state says so, kept in a saved game.

local BoatName = "boat"
local HeroName = "hero"
local Mooring = "boat_2"
-- Where the hero is set down when he leaves the boat.
local Landing = "gate"
local HelmQuest = "demo"
local HelmObject = "action.helm"   -- state: 1 while the player holds the boat
-- The boat's force and torque factors, as its launch sets them.
local BoatForce = 80
local BoatTorque = 20

function demo_helm_begin()
    input.button.onHot3 = "demo_helm_toggle"
end

function demo_helm_holds()
    return quest:defined(HelmQuest, HelmObject) and quest:getState(HelmQuest, HelmObject) == 1
end

function demo_helm_toggle()
    -- Not over the menu's screens.
    if demo_screen ~= nil then
        return
    end
    if demo_helm_holds() then
        demo_helm_leave()
    else
        demo_helm_take()
    end
end

function demo_helm_take()
    local boat = world:object(BoatName)
    if not boat then
        log("Demo helm: no boat [", BoatName, "]")
        return
    end
    if not boat:control() then
        if not boat:add_control("boat") then
            log("Demo helm: boat [", BoatName, "] takes no control")
            return
        end
        boat:control():setCharacterSpeed(0, BoatForce)
        boat:control():setCharacterSpeed(2, BoatTorque)
    end
    -- As the main character the boat stays: its move command ends.
    if not world:setMainCharacter(BoatName) then
        log("Demo helm: boat [", BoatName, "] not taken")
        return
    end
    quest:setState(HelmQuest, HelmObject, 1)
    local hero = world:object(HeroName)
    if hero and hero:link_object(BoatName) then
        log("Demo helm: [", HeroName, "] boards [", BoatName, "]")
    end
    world.camera = World.Game
    log("Demo helm: the player takes [", BoatName, "]")
end

function demo_helm_leave()
    local boat = world:object(BoatName)
    -- Brought to its mooring: whatever it was doing ends there.
    if boat then
        boat:teleport(Mooring, 0)
    end
    quest:setState(HelmQuest, HelmObject, 0)
    local hero = world:object(HeroName)
    if hero then
        hero:unlink()
        hero:teleport(Landing, 0)
    end
    world:setMainCharacter(HeroName)
    world.camera = World.Observer
    log("Demo helm: [", BoatName, "] moored at [", Mooring, "], the player has [", HeroName, "] at [", Landing, "]")
end
