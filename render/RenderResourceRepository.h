#pragma once
// A repository of device resources that a higher layer defines (the model data)
// and the render core owns: its device objects go with the device, its idle
// ones are freed by the frame's idle pass and it is emptied with the core.

class RenderResourceRepository {
public:
    virtual ~RenderResourceRepository() = default;
    // Frees the device objects of resources not drawn for the cache time.
    virtual void tickAllocated() = 0;
    // Frees every device object (the device is going); resources reload on use.
    virtual void deallocateAll() = 0;
    // Frees every resource.
    virtual void releaseAll() = 0;
};
