// The check a saved body passes before it is written or restored leaves no
// trace over the demo game: no texture registered, nothing in the log, for an
// intact body and for a damaged one; a restore refused by it logs only its
// verdict.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "render/textures/DXFileTextureHandler.h"
#include "story/SaveGame.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/support/LogWatch.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes savedBody()
{
    MemoryStream stream(true);
    EXPECT_GT(GameCore::instance().save_all(stream), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool checked(const Bytes& body)
{
    return GameCore::instance().checkSavedGame(body.data(), body.size());
}

std::vector<std::string> textureNames()
{
    TextureManager& textures = GameCore::instance().render().textures();
    std::vector<std::string> names;
    for (int32_t i = 0; i < textures.count(); ++i)
        names.emplace_back(textures.handler(i).name());
    return names;
}

class GameSaveCheck : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override { startDemo(""); }
};

TEST_F(GameSaveCheck, TheCheckRegistersNoTextureAndLogsNothing)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    const Bytes body = savedBody();
    // Everything the body names is new: no object holds a texture, and the
    // textures nothing holds are gone.
    ASSERT_TRUE(core.saveGame().reset());
    modelDataManager(core.render())->releaseUnreferenced();
    // Back to a mark without the packaged pictures: those nothing holds go,
    // the procedural textures and render targets stay.
    TextureManager& textures = core.render().textures();
    TextureManager::Mark procedural;
    for (int32_t i = 0; i < textures.count(); ++i) {
        const DXTextureHandler& handler = textures.handler(i);
        if (!dynamic_cast<const DXPackedTextureHandler*>(&handler) &&
            !dynamic_cast<const DXCompressedPackedTextureHandler*>(&handler))
            procedural.handlers.emplace_back(handler.name(), handler.hasTexture());
    }
    textures.restoreMark(procedural);
    const std::vector<std::string> before = textureNames();

    const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() - body.size() / 4));
    for (const Bytes* tried : {&body, &cut}) {
        testsupport::LogWatch log;
        EXPECT_EQ(checked(*tried), tried == &body);
        EXPECT_EQ(log.texts(), std::vector<std::string>{});
        EXPECT_EQ(textureNames(), before);
    }
    // The restore after the check still makes all it needs.
    MemoryStream stream(const_cast<uint8_t*>(body.data()), static_cast<int>(body.size()));
    EXPECT_GT(core.load_all(stream), 0);
    EXPECT_NE(core.saveGame().currentScene(), nullptr);
    // It registers the pictures the check made and let go of.
    EXPECT_GT(textureNames().size(), before.size());
}

TEST_F(GameSaveCheck, ARestoreRefusedByTheCheckLogsOnlyItsVerdict)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    SaveGame& session = core.saveGame();
    // A save whose body lost its last quarter, written past the check.
    SaveGame::SaveSteps steps;
    steps.writeBody = [&core](DataStream& out) {
        MemoryStream whole(true);
        const int written = core.save_all(whole);
        const int kept = written - written / 4;
        return out.write(whole.data(), kept) == kept ? kept : -1;
    };
    steps.check = [](MemoryStream&) { return true; };
    session.setSaveSteps(steps);
    ASSERT_TRUE(session.save("damaged", nullptr));
    session.setSaveSteps({});
    std::string path;
    ASSERT_TRUE(savePathOf(session.saveFolder(), "damaged", path));
    Scene* scene = session.currentScene();

    testsupport::LogWatch log;
    session.flags |= SaveGame::QueuedCallBit;
    session.restoreGame("damaged");
    session.flags &= ~SaveGame::QueuedCallBit;
    EXPECT_FALSE(session.flags & SaveGame::LoadedBit);
    // Besides the demo script's own lines, from the events run before the restore.
    std::vector<std::string> texts;
    for (const std::string& text : log.texts())
        if (text.rfind("log():", 0) != 0)
            texts.push_back(text);
    EXPECT_EQ(texts, std::vector<std::string>{"Fail to load game from file [" + path + "]"});
    EXPECT_EQ(session.currentScene(), scene);
}

} // namespace
