// The session's saves and restores over a loaded scene: a save whose steps
// fail one at a time (picture, body, picture encoding, body check, file steps)
// keeps the older save byte for byte and leaves no other file; a save without
// a scene is refused; damaged and refused files are turned away before the
// running game is reset; a good file passes its checks and goes on to the
// restore; deleting and listing the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/PathTable.h"
#include "platform/crash/Crash.h"
#include "platform/system/System.h"
#include "story/SessionRecord.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/SaveWriter.h"

namespace {

using sessiontest::session;
using testsupport::FailingFileCalls;
using testsupport::LogWatch;

// Opened as binary so that two saves can be compared byte for byte. A file that cannot be opened
// reads as an empty string, so callers check that the first reading is not empty.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 64 x 48 picture of noise.
ImageBuffer noisePicture()
{
    ImageBuffer image;
    image.setSize(false, 48, 64);
    // A fixed start gives the same picture at each call.
    uint32_t state = 0x9E3779B9u;
    // Three bytes for each pixel: 64 * 48 * 3 = 9216 in all.
    for (int i = 0; i < 64 * 48 * 3; ++i) {
        // The unsigned product wraps at 32 bits by design. The top byte is taken because the low
        // bits of such a generator repeat after a few steps.
        state = state * 1664525u + 1013904223u;
        image.pixels()[i] = static_cast<uint8_t>(state >> 24);
    }
    image.rebuildHeader();
    return image;
}

// The session record stands for the whole body here (the engine's own body
// needs a started game): the check reads it whole.
bool sessionRecordCheck(MemoryStream& body)
{
    SessionRecord record;
    // The record has to end exactly where the body ends, so a body with bytes left over is refused
    // as well as one cut short.
    return record.read(body) == body.size();
}

// Replaces the steps of a save that would need a running game. The member "steps" holds a working
// set; a test copies it, changes what it wants to fail and installs the copy, so the working set
// stays whole.
class SessionSave : public sessiontest::SessionScenes {
protected:
    void SetUp() override
    {
        SessionScenes::SetUp();
        // The base SetUp sets up the path table, so the folder can be read only after it.
        folder = GameCore::instance().paths()[PathTable::UserSaveFolder];
        steps.capture = [](ImageBuffer& image) {
            image = noisePicture();
            return true;
        };
        steps.writeBody = [](DataStream& stream) { return session().write(stream); };
        steps.check = sessionRecordCheck;
        session().setSaveSteps(steps);
    }
    void TearDown() override
    {
        // Tests install steps that refer to their own locals, which are gone by now, so the
        // defaults must be back before anything else uses the session.
        session().setSaveSteps({});
        SessionScenes::TearDown();
    }

    // The body saved here: the session's record.
    static packwriter::Bytes recordBody()
    {
        MemoryStream body(true);
        EXPECT_GT(session().write(body), 0);
        return packwriter::Bytes(body.data(), body.data() + body.size());
    }

    // Does not change the case of the name, while a save does: "Slot" is stored as slot.jpg.
    // Callers therefore pass the lower-case name.
    std::string pathOf(const char* name) const { return folder + "/" + name + ".jpg"; }

    std::string folder;
    SaveGame::SaveSteps steps;
};

TEST_F(SessionSave, ASaveNeedsACurrentScene)
{
    LogWatch log;
    // No scene was loaded in this test, which is the sole reason for the refusal: the name itself
    // is a good one.
    EXPECT_FALSE(session().save("first", nullptr));
    EXPECT_FALSE(platform::system::isFile(pathOf("first")));
}

TEST_F(SessionSave, EachFailingStepKeepsTheOlderSaveAndLeavesNoOtherFile)
{
    ASSERT_NE(session().loadScene("inn"), nullptr);
    const std::u16string older = u"Older";
    ASSERT_TRUE(session().save("Slot", &older));
    const std::string before = readWhole(pathOf("slot"));
    ASSERT_FALSE(before.empty());
    using Step = FailingFileCalls::Step;
    // A case fails either through "damage", which changes the replaced steps, or through
    // "fileStep", which makes one file call fail. A null message means that no log line is
    // checked.
    struct Case {
        const char* name;
        std::function<void(SaveGame::SaveSteps&)> damage;
        Step fileStep;
        const char* message;
    };
    const std::string path = pathOf("slot");
    const Case cases[] = {
        {"capture", [](SaveGame::SaveSteps& s) { s.capture = [](ImageBuffer&) { return false; }; }, Step::None,
         nullptr},
        {"save_all", [](SaveGame::SaveSteps& s) { s.writeBody = [](DataStream&) { return -1; }; }, Step::None,
         "Fail to save game data"},
        {"jpeg",
         [](SaveGame::SaveSteps& s) {
             // Reports success with an empty picture, so the save gets past the capture and fails
             // only when the picture is encoded.
             s.capture = [](ImageBuffer& image) {
                 image.clear();
                 return true;
             };
         },
         Step::None, "Screen shot is invalid. Need insert invalid image"},
        {"body check", [](SaveGame::SaveSteps& s) { s.check = [](MemoryStream&) { return false; }; }, Step::None,
         "Fail to save game data"},
        {"temporary file", nullptr, Step::Create, "Fail to create file [%s]"},
        {"header write", nullptr, Step::Write, "Can't save game header to file [%s]"},
        {"fsync", nullptr, Step::Sync, "Fail to create file [%s]"},
        {"rename", nullptr, Step::Rename, "Fail to create file [%s]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the damage of one does not reach the next.
        SaveGame::SaveSteps changed = steps;
        if (c.damage)
            c.damage(changed);
        // The steps keep only a pointer to this object, so it has to live until the save is over.
        FailingFileCalls calls(c.fileStep);
        changed.calls = &calls;
        session().setSaveSteps(changed);
        LogWatch log;
        const std::u16string newer = u"Newer";
        EXPECT_FALSE(session().save("slot", &newer));
        if (c.message) {
            std::string message = c.message;
            // The log names the final file, slot.jpg, even when it was the temporary one that
            // failed: "[%s]" becomes "[" + path + "]".
            if (const std::size_t at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, path);
            EXPECT_TRUE(log.saw(message)) << message;
        }
        EXPECT_EQ(readWhole(path), before);
        // Shows that no temporary file stays behind, which the comparison of slot.jpg alone would
        // miss.
        EXPECT_EQ(testsupport::folderNames(folder), std::vector<std::string>{"slot.jpg"});
    }
    // A failed folder sync after the rename keeps the whole new save.
    FailingFileCalls calls(Step::SyncFolder);
    SaveGame::SaveSteps changed = steps;
    changed.calls = &calls;
    session().setSaveSteps(changed);
    const std::u16string newer = u"Newer";
    EXPECT_TRUE(session().save("slot", &newer));
    EXPECT_NE(readWhole(path), before);
    // Lists the folder from the disk, so the title below is read back from the new file.
    session().buildSaveSlots();
    ASSERT_EQ(session().saveSlots().count(), 1);
    EXPECT_EQ(session().saveSlots().at(0)->header.title, u"Newer");
}

TEST_F(SessionSave, DamagedFilesAreRefusedBeforeTheRunningGameIsReset)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    const packwriter::Bytes body = recordBody();
    // Builds a whole, valid file at each call, so each case below differs from a good one in a
    // single respect.
    auto file = [&body] {
        packwriter::SaveFile save;
        save.jpeg = packwriter::gradientJpeg();
        save.body = body;
        save.title = u"Saved";
        return save;
    };
    struct Case {
        const char* name;
        packwriter::Bytes bytes;
        const char* message;
    };
    std::vector<Case> cases;
    const packwriter::Bytes good = packwriter::buildSaveFile(file());
    cases.push_back({"small", packwriter::Bytes(good.begin(), good.begin() + 1000),
                     "Can't load game header [%s]: Save file is broken"});
    // Only the last byte is missing.
    cases.push_back({"cut", packwriter::Bytes(good.begin(), good.end() - 1),
                     "Can't load game header [%s]: Save file is broken"});
    packwriter::SaveFile magic = file();
    magic.lastMagic = 0;
    cases.push_back({"last magic", packwriter::buildSaveFile(magic), "Can't load game header [%s]: Save file is broken"});
    packwriter::SaveFile huge = file();
    // 16 short of 2^32: in 32-bit arithmetic, adding 16 gives 0, so a sum of sizes could wrap and
    // seem to fit the file.
    huge.jpegSize = 0xFFFFFFF0u;
    cases.push_back({"huge J", packwriter::buildSaveFile(huge), "Can't load game header [%s]: Save file is broken"});
    packwriter::SaveFile units = file();
    // At two bytes a unit this claims 0xFFFFFFFE bytes of title, far more than the file holds.
    units.titleUnits = 0x7FFFFFFFu;
    cases.push_back({"huge n", packwriter::buildSaveFile(units), "Can't load game header [%s]: Save file is broken"});
    packwriter::SaveFile mode = file();
    // The header is good here, so the message is the one for the save data and not the one for the
    // header.
    mode.block = packwriter::Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"mode 2", packwriter::buildSaveFile(mode), "Can't read save data"});
    packwriter::SaveFile refused = file();
    // The file is built around the shortened body and is sound in itself; it is the body check
    // that refuses it.
    refused.body.resize(refused.body.size() - 1);
    cases.push_back({"body refused", packwriter::buildSaveFile(refused), "Fail to load game from file [%s]"});
    // No save has made the folder yet, and an ofstream does not create folders.
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream empties the file of the case before and is closed at the end of
        // this statement, so all bytes are written before the restore reads them.
        std::ofstream(pathOf("broken"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        // Set by hand, so that finding it clear below is the work of the restore.
        session().flags |= SaveGame::LoadedBit;
        LogWatch log;
        session().restoreGame("Broken");
        std::string message = c.message;
        if (const std::size_t at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, pathOf("broken"));
        EXPECT_TRUE(log.saw(message)) << message;
        // This line must not appear: the file has to be turned away before the load is announced.
        EXPECT_FALSE(log.saw("----------------------------------- LOAD GAME [Broken] "
                             "---------------------------------------------"));
        EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
        EXPECT_EQ(session().currentScene(), inn);
        EXPECT_TRUE(inn->flags & Scene::PushedBit);
        EXPECT_FALSE(session().loading());
        EXPECT_FALSE(GameCore::instance().scripts().eventsBlocked());
    }
}

TEST_F(SessionSave, NamesThatLeaveTheFolderAreRefusedInSaveRestoreAndDelete)
{
    // With a scene loaded, a refused save can only be due to its name.
    ASSERT_NE(session().loadScene("inn"), nullptr);
    // A step to the parent folder, a subfolder, an empty name, an absolute path and a name with a
    // tab character in it.
    for (const char* name : {"../up", "a/b", "", "/abs", "tab\there"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(session().save(name, nullptr));
        session().restoreGame(name);
        EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
        EXPECT_NE(session().currentScene(), nullptr);
        EXPECT_FALSE(session().deleteSave(name));
    }
    EXPECT_TRUE(testsupport::folderNames(folder).empty());
}

TEST_F(SessionSave, ARestoreChecksTheBodyTheSaveWroteBeforeTouchingTheGame)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    // The file gets 6.5 and the session then goes back to 0.0, so anything taken from the file
    // would show as 6.5.
    session().storedValue = 6.5;
    ASSERT_TRUE(session().save("Good", nullptr));
    // Has to be taken while storedValue is still 6.5, or it would differ from the body just saved.
    const packwriter::Bytes written = recordBody();
    session().storedValue = 0.0;
    packwriter::Bytes seen;
    SaveGame::SaveSteps refusing = steps;
    // Keeps a copy of the bytes the restore hands over, then refuses them, so the restore goes no
    // further than its check.
    refusing.check = [&seen](MemoryStream& body) {
        seen.assign(body.data(), body.data() + body.size());
        return false;
    };
    session().setSaveSteps(refusing);
    LogWatch log;
    // Saved as "Good" and asked for as "GOOD": both mean good.jpg.
    session().restoreGame("GOOD");
    EXPECT_EQ(seen, written);
    EXPECT_TRUE(log.saw("Fail to load game from file [" + pathOf("good") + "]"));
    // Refused by the check: nothing of the file was taken.
    EXPECT_EQ(session().storedValue, 0.0);
    EXPECT_EQ(session().currentScene(), inn);
    EXPECT_NE(inn->flags & Scene::PushedBit, 0u);
}

TEST_F(SessionSave, AnExceptionInsideARestoreClearsTheLoadedBit)
{
    ASSERT_NE(session().loadScene("inn"), nullptr);
    ASSERT_TRUE(session().save("good", nullptr));
    SaveGame::SaveSteps throwing = steps;
    std::string phase;
    // The return type has to be written out: a lambda that only throws would be taken to return
    // void and would not fit the step. The phase is copied here because it is wanted as it stands
    // during the check.
    throwing.check = [&phase](MemoryStream&) -> bool {
        const char* current = platform::crash::currentPhase();
        phase = current ? current : "";
        throw std::runtime_error("check lost");
    };
    session().setSaveSteps(throwing);
    session().flags |= SaveGame::LoadedBit;
    LogWatch log;
    // The guarded call catches the exception, so the test runs on and can look at what it left
    // behind.
    GameCore::instance().loadGameGuarded("good");
    EXPECT_EQ(phase, "Exception at load game");
    EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
    EXPECT_TRUE(log.saw("Exception at load game: check lost"));
}

TEST_F(SessionSave, DeletingRemovesTheFileAndListsTheFolderAgain)
{
    ASSERT_NE(session().loadScene("inn"), nullptr);
    ASSERT_TRUE(session().save("one", nullptr));
    ASSERT_TRUE(session().save("two", nullptr));
    session().buildSaveSlots();
    ASSERT_EQ(session().saveSlots().count(), 2);
    // The name is matched without regard to case, and the list is already up to date afterwards,
    // with no call of buildSaveSlots.
    EXPECT_TRUE(session().deleteSave("ONE"));
    ASSERT_EQ(session().saveSlots().count(), 1);
    EXPECT_EQ(session().saveSlots().at(0)->name, "two");
    // A save without a title takes its name as the title.
    EXPECT_EQ(session().saveSlots().at(0)->header.title, u"two");
    LogWatch log;
    // The file is gone by now, so the second call fails and logs the path it looked for.
    EXPECT_FALSE(session().deleteSave("one"));
    EXPECT_TRUE(log.saw("Can't find save file [" + pathOf("one") + "]"));
}

} // namespace
