// The head and eye places of a pushed model with its skeleton built from a
// written mesh: the head bone's world matrix, a character's eye height from its
// eye bone (else its head bone), and the box height for every other model.

#include <gtest/gtest.h>

#include "input/ModelController.h"
#include "model/Model.h"
#include "model/Q7ModelDefault.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace skeletontest;
using testsupport::LogWatch;

class ModelEyes : public SkeletonTest {
protected:
    // A neck at (0, 1, 0) carrying a head 0.5 above it; with `eye`, an eye 0.25
    // above the head.
    void packHead(const char* name, bool eye)
    {
        // Parents by their place in the list, counted from 1 (0: none).
        std::vector<packwriter::BoneRecord> bones = {bone("bip01 head", word(0, 2), pose({}, {0, 0.5f, 0})),
                                                     bone("bip01 neck", word(0, 0), pose({}, {0, 1, 0}))};
        if (eye)
            bones.push_back(bone("eyel", word(0, 1), pose({}, {0, 0.25f, 0})));
        addModel(name, meshOf(bones));
    }
    // The tracker map every skeleton is built with.
    void packMap() { addMap("default", {{"bip01 head", {1, 1, 1, 0, 0}}}); }
    Model& posedAt(const char* data, const char* name, float yScale)
    {
        Model& model = make(data, name);
        Matrix43 placed = Matrix43::identity();
        placed.translation() = {3.0f, 0.0f, 0.0f};
        placed.axis(1) *= yScale;
        model.setTransform(placed);
        model.flags |= modelflag::ForceAnimationUpdate;
        model.animation.evaluate(step(0.0), false, false);
        return model;
    }
    static Vector headAt(Model& model)
    {
        Matrix43 head;
        model.getHeadMatrix(head);
        return head.translation();
    }
};

TEST_F(ModelEyes, TheHeadIsTheHeadBoneInTheWorldElseTheModelsOwnPlace)
{
    packMap();
    packHead("man", false);
    addModel("crate", modeltest::simpleMesh());
    start();
    Model& man = posedAt("man", "hero", 1.0f);
    const Vector head = headAt(man);
    EXPECT_NEAR(head.x, 3.0f, 1e-5f);
    EXPECT_NEAR(head.y, 1.5f, 1e-5f);
    Model& crate = posedAt("crate", "crate", 1.0f);
    EXPECT_EQ(headAt(crate), (Vector{3.0f, 0.0f, 0.0f}));
}

TEST_F(ModelEyes, ACharactersEyeHeightComesFromItsEyeBoneElseItsHeadAndOtherwiseFromTheBox)
{
    packMap();
    packHead("man", true);
    packHead("bald", false);
    start();
    struct Case {
        const char* what;
        const char* data;
        int32_t controller;
        float yScale;
        float height;
    };
    const float box = fixture.load("man", false)->boxSize().y;
    const Case cases[] = {
        {"a character's eye, scaled", "man", ModelController::CharacterType, 2.0f, 1.75f * 2.0f + 0.15f},
        {"a character's head without an eye", "bald", ModelController::CharacterType, 1.0f, 1.5f + 0.15f},
        {"a position controller: the box", "man", ModelController::PositionControllerType, 1.0f, box},
        {"no controller: the box", "man", -1, 1.0f, box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = posedAt(c.data, c.what, c.yScale);
        model.setController(c.controller);
        EXPECT_NEAR(model.getEyeHeight(false), c.height, 1e-4f);
        model.releaseController();
    }
}

TEST_F(ModelEyes, AnEyePositionNeedsAControllerThatGivesItsEye)
{
    packHead("man", true);
    start();
    Model& model = posedAt("man", "hero", 1.0f);
    Vector eye{7, 7, 7};
    EXPECT_FALSE(model.getEyePosition(eye));
    model.setController(ModelController::PositionControllerType);
    LogWatch log;
    EXPECT_FALSE(model.getEyePosition(eye));
    EXPECT_TRUE(log.asError("Controller NOT support EyeGET method()"));
    EXPECT_EQ(eye, (Vector{7, 7, 7}));
}

} // namespace
