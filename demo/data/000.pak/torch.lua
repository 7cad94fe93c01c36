-- The torch at the gate post (its poses follow the post): the evening rain
-- puts it out, its flames and sparks die away and the wet torch smokes; a few
-- seconds later it is lit again from the start, and the smoke stops.

local Torch = "torch"
local TorchSmoke = "torch_smoke"
local RelightDelay = 4

function demo_torch_rain()
    local torch = world:particle(Torch)
    local smoke = world:particle(TorchSmoke)
    if not (torch and smoke) then
        log("Demo torch [", Torch, "] not doused")
        return
    end
    torch.pause = true
    smoke.visible = true
    log("Demo torch [", Torch, "] doused: paused [", tostring(torch.pause), "], smoke shown [",
        tostring(smoke.visible), "]")
    timersAPI:get():create("demo_torch", RelightDelay):setEvent(onAction, "demo_torch_relight")
end

function demo_torch_relight()
    local torch = world:particle(Torch)
    local smoke = world:particle(TorchSmoke)
    if not (torch and smoke) then
        log("Demo torch [", Torch, "] not lit again")
        return
    end
    torch.pause = false
    torch:reset()
    smoke.visible = false
    log("Demo torch [", Torch, "] lit again")
end
