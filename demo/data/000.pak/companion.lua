-- The hero's companion. From the scene's entry she follows the main
-- character, the hero, by her walk distance: she keeps up with him as he
-- walks and stops near him when he stops. When the watchman sets out on his
-- round (watch.lua) she leaves the hero for her resting place by the
-- campfire; the action trigger of its model pose sends her straight on to
-- it, where she bows; then she paces beside the fire (her trajectory) and
-- comes back to bow again.

local Companion = "companion"
-- Followed by walk distance, she walks up to the hero once farther than a
-- quarter of it ("distance_walk_companion_coeff") from him.
local FollowDistance = 16
local RestPlace = "[hero_rest]"

function demo_companion_begin()
    local companion = world:object(Companion)
    if not (companion and companion:control()) then
        log("Demo companion [", Companion, "] does not follow: no walking character")
        return
    end
    companion.walk_distance = FollowDistance
    log("Demo companion [", Companion, "] follows at [", companion.walk_distance, "]")
end

-- She stops following and heads for her resting place.
function demo_companion_leaves()
    local companion = world:object(Companion)
    local control = companion and companion:control()
    if not control then
        return
    end
    companion.walk_distance = -1
    if control:go2waypoint(RestPlace) then
        log("Demo companion [", Companion, "] leaves for [", RestPlace, "]")
    else
        log("Demo companion [", Companion, "] stays: no waypoint [", RestPlace, "]")
    end
end
