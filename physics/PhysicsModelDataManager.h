#pragma once
// The repository of physics model data: one slot per model name, its ".fh4"
// header and ".fx4" data loaded on demand through the resource template.

#include "core/Q7ResourceManager.h"
#include "physics/Q7PhysicsModelData.h"

class PhysicsModelDataManager final : public Q7ResourceManager<Q7PhysicsModelData, 17, 17> {
public:
    explicit PhysicsModelDataManager(const ResourceServices& services)
        : Q7ResourceManager(resourcekinds::PhysicsModel, services)
    {
    }
};
