#include "model/animation/ModelAnimation.h"

#include "model/Model.h"

bool ModelAnimation::isPlaying(const Model& model)
{
    return model.finiteAnimations > 0;
}

int ModelAnimation::write(const Model&, DataStream&)
{
    return 0;
}

int ModelAnimation::read(Model&, DataStream&)
{
    return 0;
}
