#pragma once
// A model's two animation stacks, as far as others ask of them so far: whether
// one plays a finite animation (a door that opens or closes).

class Model;

class ModelAnimation {
public:
    // True while either stack of the model plays a finite animation.
    static bool isPlaying(const Model& model);
};
