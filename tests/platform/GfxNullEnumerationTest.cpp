/*
 * Checks what the null backend's API object reports about adapters, modes, caps, formats and video
 * memory, then how it validates device creation and how backends are found by name. Most answers
 * come from the configuration held by `control`, so tests that need a second adapter install
 * `twoAdapters()` before their first query. The others rely on the fixture's own single-adapter
 * setup.
 */
#include "tests/platform/GfxNullSupport.h"

namespace gfxtest {
namespace {

using GfxNullEnumeration = NullFixture;

// Both adapters start from the standard one, and the second then overrides most of its settings.
// The differing values make it visible when a query answers for the wrong adapter.
null::Config twoAdapters() {
    null::Config config;
    config.adapters.push_back(null::standardAdapter("Primary"));
    null::AdapterConfig second = null::standardAdapter("NVIDIA GeForce 6150");
    // Two formats are mixed on purpose, so that counting and indexing per format gives other
    // numbers than the raw list of three.
    second.modes = {{1024, 768, 60, Format::X8R8G8B8}, {640, 400, 70, Format::X8R8G8B8},
                    {800, 600, 60, Format::R5G6B5}};
    second.refCaps = Result::Ok;
    second.swCaps = Result::InvalidDevice;
    // Each pair is a sample count and its number of quality levels: asking for 4 samples reports
    // 3.
    second.multiSamples = {{0, 1}, {4, 3}};
    second.depthFormats = {Format::D16};
    // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB.
    second.videoMemory = std::int64_t{64} << 20;
    config.adapters.push_back(second);
    return config;
}

TEST_F(GfxNullEnumeration, ListsAdaptersAndModesPerFormatFromTheConfiguration) {
    control->config() = twoAdapters();
    ASSERT_EQ(api->adapterCount(), 2u);
    AdapterIdentifier id;
    ASSERT_EQ(api->adapterIdentifier(1, id), Result::Ok);
    EXPECT_EQ(id.description, "NVIDIA GeForce 6150");
    EXPECT_EQ(api->adapterIdentifier(2, id), Result::InvalidCall);

    ASSERT_EQ(api->adapterModeCount(1, Format::X8R8G8B8), 2u);
    EXPECT_EQ(api->adapterModeCount(1, Format::R5G6B5), 1u);
    // Both a format without modes and an adapter index out of range give 0, since this call
    // returns a count and has no error result.
    EXPECT_EQ(api->adapterModeCount(1, Format::A8R8G8B8), 0u);
    EXPECT_EQ(api->adapterModeCount(5, Format::X8R8G8B8), 0u);
    DisplayMode mode;
    // The index counts within the requested format. Index 1 is the 640x400 mode, and index 2 is
    // refused even though the adapter lists three modes in total.
    ASSERT_EQ(api->enumAdapterModes(1, Format::X8R8G8B8, 1, mode), Result::Ok);
    EXPECT_EQ(mode, (DisplayMode{640, 400, 70, Format::X8R8G8B8}));
    EXPECT_EQ(api->enumAdapterModes(1, Format::X8R8G8B8, 2, mode), Result::InvalidCall);
    ASSERT_EQ(api->adapterDisplayMode(0, mode), Result::Ok);
    EXPECT_EQ(mode, (DisplayMode{1280, 1024, 60, Format::X8R8G8B8}));
}

TEST_F(GfxNullEnumeration, DeviceTypesAnswerTheirConfiguredResults) {
    control->config() = twoAdapters();
    Caps caps;
    struct Case {
        std::uint32_t adapter;
        DeviceType type;
        Result expected;
    };
    // Adapter 2 does not exist and gives `InvalidCall`, which keeps a bad index distinct from a
    // device type that is merely unavailable. REF differs between adapters 0 and 1 because only
    // the second overrides it.
    for (const Case& c : {Case{0, DeviceType::HAL, Result::Ok}, Case{0, DeviceType::REF, Result::NotAvailable},
                          Case{1, DeviceType::REF, Result::Ok}, Case{1, DeviceType::SW, Result::InvalidDevice},
                          Case{2, DeviceType::HAL, Result::InvalidCall}}) {
        EXPECT_EQ(api->deviceCaps(c.adapter, c.type, caps), c.expected)
            << c.adapter << " " << static_cast<int>(c.type);
    }
    // The loop's last query failed, so the caps are fetched again before their fields are read.
    // They must name the type and adapter asked for.
    ASSERT_EQ(api->deviceCaps(1, DeviceType::REF, caps), Result::Ok);
    EXPECT_EQ(caps.deviceType, DeviceType::REF);
    EXPECT_EQ(caps.adapterOrdinal, 1u);
}

TEST_F(GfxNullEnumeration, StandardCapsOfferTheFixedPipelineOnly) {
    Caps caps;
    ASSERT_EQ(api->deviceCaps(0, DeviceType::HAL, caps), Result::Ok);
    // The shader test in the call suite depends on this limit: it expects a 2.0 vertex shader to
    // be refused until the caps are raised.
    EXPECT_LT(shaderMajor(caps.vertexShaderVersion), 2u);
    EXPECT_LT(shaderMajor(caps.pixelShaderVersion), 2u);
    EXPECT_EQ(caps.maxActiveLights, 8u);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_GE(caps.maxTextureWidth, 2048u);
    EXPECT_TRUE(caps.devCaps & caps::DEVCAPS_HWTRANSFORMANDLIGHT);
}

TEST_F(GfxNullEnumeration, FormatChecksFollowTheAdapterLists) {
    control->config() = twoAdapters();
    EXPECT_EQ(api->checkDeviceType(1, DeviceType::HAL, Format::X8R8G8B8, Format::A8R8G8B8, false), Result::Ok);
    EXPECT_EQ(api->checkDeviceType(1, DeviceType::HAL, Format::X8R8G8B8, Format::R5G6B5, false),
              Result::NotAvailable);
    // A8R8G8B8 was accepted above as a back buffer format, but it is refused as the display
    // format.
    EXPECT_EQ(api->checkDeviceType(1, DeviceType::HAL, Format::A8R8G8B8, Format::A8R8G8B8, false),
              Result::NotAvailable);
    EXPECT_EQ(api->checkDepthStencilMatch(1, DeviceType::HAL, Format::X8R8G8B8, Format::X8R8G8B8, Format::D16),
              Result::Ok);
    // The second adapter's depth list holds D16 alone, while D24S8 is accepted on adapter 0 below.
    EXPECT_EQ(api->checkDepthStencilMatch(1, DeviceType::HAL, Format::X8R8G8B8, Format::X8R8G8B8, Format::D24S8),
              Result::NotAvailable);
    EXPECT_EQ(api->checkDeviceFormat(0, DeviceType::HAL, Format::X8R8G8B8, usage::DEPTHSTENCIL,
                                     ResourceType::SURFACE, Format::D24S8),
              Result::Ok);
    EXPECT_EQ(api->checkDeviceFormat(0, DeviceType::HAL, Format::X8R8G8B8, 0, ResourceType::TEXTURE, Format::DXT5),
              Result::Ok);
    // The usage decides here: compressed formats such as DXT5 pass as plain textures, but DXT1 is
    // refused as a render target.
    EXPECT_EQ(api->checkDeviceFormat(0, DeviceType::HAL, Format::X8R8G8B8, usage::RENDERTARGET,
                                     ResourceType::TEXTURE, Format::DXT1),
              Result::NotAvailable);

    std::uint32_t quality = 0;
    EXPECT_EQ(api->checkDeviceMultiSampleType(1, DeviceType::HAL, Format::X8R8G8B8, false, 4, &quality), Result::Ok);
    EXPECT_EQ(quality, 3u);
    // The configured sample types are 0 and 4, so 2 is not offered.
    EXPECT_EQ(api->checkDeviceMultiSampleType(1, DeviceType::HAL, Format::X8R8G8B8, false, 2, &quality),
              Result::NotAvailable);
}

TEST_F(GfxNullEnumeration, DisplayDevicesReportTheConfiguredVideoMemory) {
    control->config() = twoAdapters();
    const auto devices = api->displayDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].description, "NVIDIA GeForce 6150");
    EXPECT_EQ(devices[1].localVideoMemory, std::int64_t{64} << 20);
}

TEST_F(GfxNullEnumeration, DeviceCreationChecksThePresentParameters) {
    PresentParameters full = windowedParams();
    full.windowed = false;
    full.swapEffect = SwapEffect::DISCARD;
    full.backBufferWidth = 800;
    full.backBufferHeight = 600;
    // Full-screen creation compares the refresh rate with the adapter's modes: 800x600 is accepted
    // at 75 and refused at 85.
    full.fullScreenRefreshRate = 75;
    std::unique_ptr<Device> device;
    EXPECT_EQ(api->createDevice(0, DeviceType::HAL, nullptr, create::HARDWARE_VERTEXPROCESSING, full, device),
              Result::Ok);
    // Emptied first, so that the later check for a null `device` shows the refused creation
    // produced nothing.
    device.reset();

    full.fullScreenRefreshRate = 85;  // no such mode
    EXPECT_EQ(api->createDevice(0, DeviceType::HAL, nullptr, create::HARDWARE_VERTEXPROCESSING, full, device),
              Result::InvalidCall);
    EXPECT_FALSE(device);

    PresentParameters windowed = windowedParams();
    // A zero size asks for the desktop's size, which a successful creation writes back into the
    // parameters.
    windowed.backBufferWidth = windowed.backBufferHeight = 0;
    // Hardware and software vertex processing exclude each other. The same parameters succeed
    // below with just one of them.
    EXPECT_EQ(api->createDevice(0, DeviceType::HAL, nullptr,
                                create::HARDWARE_VERTEXPROCESSING | create::SOFTWARE_VERTEXPROCESSING, windowed,
                                device),
              Result::InvalidCall);
    ASSERT_EQ(api->createDevice(0, DeviceType::HAL, nullptr,
                                create::SOFTWARE_VERTEXPROCESSING | create::DISABLE_DRIVER_MANAGEMENT, windowed,
                                device),
              Result::Ok);
    EXPECT_EQ(windowed.backBufferWidth, 1280u);  // the desktop's size
    EXPECT_EQ(device->backBuffer(0, 0)->desc().height, 1024u);
    EXPECT_EQ(api->createDevice(0, DeviceType::REF, nullptr, create::SOFTWARE_VERTEXPROCESSING, windowed, device),
              Result::NotAvailable);
}

TEST_F(GfxNullEnumeration, BackendsAreCreatedByRegisteredName) {
    // The API created by name shares this `control`, so its calls appear in the same log.
    null::registerBackend(control);
    auto named = createApi("null");
    ASSERT_TRUE(named);
    control->clearLog();
    EXPECT_EQ(named->adapterCount(), 1u);
    EXPECT_TRUE(control->logged("GetAdapterCount()"));
    EXPECT_FALSE(createApi("no-such-backend"));
    // Once removed, the name behaves like one that was never registered.
    unregisterBackend("null");
    EXPECT_FALSE(createApi("null"));
}

}  // namespace
}  // namespace gfxtest
