// The demo's scene on the null device, with its models, its particles (the
// campfire) and its sprite (the backdrop), across a device that is lost and
// made again in the middle of it: with the clocks standing still, a frame
// after the re-creation draws what a frame before it drew.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"

namespace {

// The calls of a frame that draw or say what is drawn with, the device's
// objects renamed by their first use in the frame: objects made again after a
// re-creation take new ids, the picture does not change with them.
std::vector<std::string> drawing(const std::vector<std::string>& log)
{
    static const char* const Kinds[] = {"Draw", "SetTexture(", "SetStreamSource", "SetIndices",
                                        "SetVertexShader",      "SetPixelShader", "SetVertexDeclaration",
                                        "SetVertexShaderConstantF", "SetPixelShaderConstantF"};
    std::map<std::string, std::string> names;
    std::vector<std::string> out;
    for (const std::string& line : log) {
        bool kept = false;
        for (const char* kind : Kinds)
            kept = kept || line.rfind(kind, 0) == 0;
        if (!kept)
            continue;
        std::string renamed;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] != '#') {
                renamed += line[i++];
                continue;
            }
            std::size_t end = i + 1;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
                ++end;
            const std::string id = line.substr(i, end - i);
            auto [place, added] = names.emplace(id, "@" + std::to_string(names.size()));
            renamed += place->second;
            i = end;
        }
        out.push_back(renamed);
    }
    return out;
}

// The demo at a details level, reset in the middle of its scene.
class DemoDeviceReset : public apptest::DemoOnNullDevice, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoDeviceReset, AFrameAfterTheDeviceWasMadeAgainDrawsWhatAFrameBeforeDrew)
{
    apptest::CounterClocks clocks;
    startDemo(std::string("details=") + GetParam() + "\r\npp_bloom=no\r\npp_depth=no\r\n");
    if (IsSkipped() || HasFatalFailure())
        return;
    clocks.install();
    // The scene comes up: the models are pushed, the campfire burns.
    for (int i = 0; i < 20; ++i) {
        clocks.advance(0.05);
        frame();
    }
    // From here the clocks stand: every frame draws the same picture.
    frame();
    const std::vector<std::string> before = drawing(frame());
    ASSERT_EQ(drawing(frame()), before);
    std::size_t draws = 0;
    for (const std::string& call : before)
        draws += call.rfind("Draw", 0) == 0 ? 1 : 0;
    ASSERT_GE(draws, 5u);

    // Lost in the middle of the scene: the frame that finds it lost lets every
    // device object go and makes the device and the render objects again.
    control->loseDevices();
    const std::vector<std::string> lost = frame();
    ASSERT_FALSE(lost.empty());
    EXPECT_EQ(lost.front(), "TestCooperativeLevel() = DeviceLost");
    EXPECT_EQ(control->callCount("CreateDevice"), 1u);
    control->allowRecreate();
    // The first frame after it sends every state again.
    frame();
    const std::vector<std::string> after = frame();
    EXPECT_EQ(control->callCount("Present"), 1u);
    EXPECT_EQ(drawing(after), before);
}

INSTANTIATE_TEST_SUITE_P(Details, DemoDeviceReset, ::testing::Values("high", "minimum"));

} // namespace
