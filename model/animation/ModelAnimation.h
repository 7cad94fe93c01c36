#pragma once
// A model's two animation stacks, as far as others ask of them so far: whether
// one plays a finite animation (a door that opens or closes), and the block the
// model's saved record keeps for them, which holds nothing of its own yet.

#include <cstdint>

class DataStream;
class Model;

class ModelAnimation {
public:
    // True while either stack of the model plays a finite animation.
    static bool isPlaying(const Model& model);
    // The model's animation block; bytes moved or the first negative result.
    static int write(const Model& model, DataStream& stream);
    static int read(Model& model, DataStream& stream);
};
