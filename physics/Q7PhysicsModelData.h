#pragma once
// Physics model data: the rigid parts (rigits, six kinds) and joints (nine
// kinds) of one model, read from its header file (".fh4": definitions) and its
// data file (".fx4": geometry). A resource of the physics model repository.

#include <memory>
#include <vector>

#include "physics/Q7PhysicsDataJoint.h"
#include "physics/Q7PhysicsRigit.h"

class DataStream;

class Q7PhysicsModelData {
public:
    Q7PhysicsModelData() = default;
    ~Q7PhysicsModelData();
    Q7PhysicsModelData(const Q7PhysicsModelData&) = delete;
    Q7PhysicsModelData& operator=(const Q7PhysicsModelData&) = delete;

    // The repository's reader of a header file: status is negative when it failed.
    static std::unique_ptr<Q7PhysicsModelData> createFromHeader(DataStream& stream, const char* name, int& status);
    // 1 when the whole header was read, 0 otherwise.
    int readHeader(DataStream& stream);
    // The geometry of the rigits; bytes read or the first negative result.
    int readData(DataStream& stream, int argument = 0, const char* name = nullptr);
    void checkBeforeUnload() const;
    int release(const char* name);
    // The repository's last step before deleting the resource.
    void releaseHeader(const char* name)
    {
        checkBeforeUnload();
        release(name);
    }

    bool inUse = false;
    std::vector<std::unique_ptr<Q7PhysicsRigit>> rigits;  // null: a record that failed
    std::vector<std::unique_ptr<Q7PhysicsDataJoint>> joints;
};
