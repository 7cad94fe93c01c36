#pragma once
// A repository of device resources that a higher layer defines (the model data)
// and the render core owns: its device objects go with the device and come back
// with it, its idle ones are freed by the frame's idle pass, what nothing uses
// is freed a few at a time by the cache update, and it is emptied with the core.

class RenderResourceRepository {
public:
    virtual ~RenderResourceRepository() = default;
    // Frees the device objects of resources not drawn for the cache time.
    virtual void tickAllocated() = 0;
    // The time-sliced walk of the frame: frees resources nothing refers to.
    virtual void collectGarbage() = 0;
    // Allocates every resource something refers to; false when one failed.
    virtual bool allocateAll() = 0;
    // Frees every device object (the device is going); resources reload on use.
    virtual void deallocateAll() = 0;
    // Frees every resource.
    virtual void releaseAll() = 0;
    // Frees at once every allocated resource nothing refers to.
    virtual void releaseUnreferenced() = 0;
};
