#include "model/animation/ModelAnimation.h"

#include "model/Model.h"

bool ModelAnimation::isPlaying(const Model& model)
{
    return model.finiteAnimations > 0;
}
