-- The scene's lights: the trigger box "porch" lights what stands in it with
-- the light set "demo_porch" at every time of day, and a moment after the
-- scene begins the lantern over the porch is lit: its beam, hidden until then,
-- throws a round spot of light onto the flagstone below.

local PorchTrigger = "porch"
local PorchLightSet = "demo_porch"
local BeamLight = "demo.beam"
local TimesOfDay = {World.Morning, World.Day, World.Evening, World.Night}

function demo_lights_begin()
    for _, mode in ipairs(TimesOfDay) do
        if not world:setTriggerLightSet(PorchTrigger, PorchLightSet, mode) then
            log("Demo porch light set [", PorchLightSet, "] not set for time of day [", mode, "]")
            return
        end
    end
    log("Demo porch lit by [", PorchLightSet, "]")
    timersAPI:get():create("demo_beam", 1.0):setEvent(onAction, "demo_beam_on")
end

function demo_beam_on()
    local beam = world:light(BeamLight)
    if beam and beam:classof() == "Light" then
        beam:show()
        log("Demo light [", BeamLight, "] shown")
    else
        log("Demo light [", BeamLight, "] not found")
    end
end
