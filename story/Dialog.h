#pragma once
// A dialog of a scene: plays one label of a dialog resource phrase after phrase
// on the game clock, runs each phrase's commands at their offsets, waits for its
// voices and sounds, raises its six script events, and maps the object names of
// its commands to scene objects through its alias table.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "script/bind/Lifetime.h"
#include "story/DialogData.h"
#include "story/DialogDataManager.h"

class Dialog;
class Scene;

// An object name the dialog's commands use, the scene object it stands for and
// where that object looks.
struct DialogAlias {
    enum Look : int32_t { None = 0, Auto = 1, Target = 2 };

    std::string alias;
    std::string object;
    ObjectHandle handle;
    int32_t look = None;
    // The object looked at (look Target), lower case.
    std::string target;
};

// The phrase that runs: copies of its commands with their run-time states.
class DialogProgram {
public:
    static constexpr double Pending = 10000000.0;

    explicit DialogProgram(Dialog& owner) : owner_(owner) {}

    // Takes copies of the commands; timed at the next update.
    void start(const std::vector<DialogCommand>& list, std::string_view phraseId, float delay);
    // Runs the commands that are due and ends the phrase its delay after the
    // last one completed.
    void update(const CurrentTime& time);
    // Completes the running commands at once and runs the others in skip mode.
    void stop(const CurrentTime& time);
    bool running() const { return startedAt >= 0.0; }
    void release();

    std::string id;
    // Game time of the phrase's start: -1 idle, 0 started but not yet timed.
    double startedAt = -1.0;
    // The phrase's delay, -1 once applied.
    double duration = -1.0;
    // Elapsed time at which the phrase ends; Pending while commands run.
    double end = 0.0;
    std::vector<DialogCommand> commands;

private:
    Dialog& owner_;
};

class Dialog : public GameObject, public bind::Lifetime {
public:
    static constexpr uint32_t PushedBit = 0x1;
    static constexpr uint32_t EndProgramBit = 0x400;
    static constexpr uint32_t CameraChangedBit = 0x8000;
    static constexpr uint32_t DontRestoreCameraBit = 0x10000;
    // Phrase values besides the playing ones.
    static constexpr int32_t Idle = -1;
    static constexpr int32_t Finished = -2;
    static constexpr int32_t Stopping = -100;
    // Longest handler name a record or a script may give.
    static constexpr std::size_t MaxHandlerName = 2047;

    enum Event { OnStarted, OnFinished, OnPhraseStarted, OnPhraseFinished, OnSubtitleStarted, OnSubtitleFinished };
    static constexpr std::array<const char*, 6> EventNames = {"Dialog.onStarted",         "Dialog.onFinished",
                                                              "Dialog.onPhraseStarted",   "Dialog.onPhraseFinished",
                                                              "Dialog.onSubtitleStarted", "Dialog.onSubtitleFinished"};

    // A dialog of the slot's label for the scene; null (reported) when the slot is
    // invalid.
    static std::unique_ptr<Dialog> create(DialogSlot& slot, DialogDataManager& manager, Scene& scene,
                                          std::string_view label);
    Dialog(DialogSlot& slot, DialogDataManager& manager, Scene& scene, std::string_view label);
    ~Dialog() override;

    GameObjectKind kind() const override { return GameObjectKind::Dialog; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override;
    bool push() override;
    bool pop(int32_t reason) override;
    // The saved record: phrase, flags, aliases, speakers, handler names.
    int write(DataStream& stream) override;
    // A damaged record is refused whole and leaves the dialog as it was.
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime& time, int32_t) override { return update(time); }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    bool release() override;

    // Starts at phrase `start` (from 1) at the next update; false while playing.
    bool play(int32_t start);
    // Ends the current phrase and plays the end phrase, if any; false when idle
    // or while the end or a skip program runs.
    bool stop();
    // Ends the current phrase, running its skip commands when it has some.
    bool skip();
    bool isPlay() const { return phrase >= 0; }
    // The second update phase: at most one phrase ends and one starts per call.
    bool update(const CurrentTime& time);

    // The commands (DialogCommands.cpp).
    bool executeCommand(const CurrentTime& time, bool skipMode, DialogProgram& program, int index,
                        DialogCommand& command);
    void checkCommand(DialogProgram& program, int index, DialogCommand& command, const CurrentTime& time, bool forced);
    // A running voice the program leaves while its hold lasts: ended at once.
    void cutVoice(DialogProgram& program, DialogCommand& command);
    ObjectHandle resolveCommandObject(const DialogCommand& command);
    // The handle an alias stands for, adding a default alias for a new name.
    // Alias names are cut to Q7DialogData::MaxName characters.
    ObjectHandle resolveAlias(std::string_view aliasName, bool report);
    // The script's "alias": null texts are missing ones.
    void alias(const char* object, const char* aliasName, const char* look);
    // "none", "auto" or an object to look at, for the object of the alias (its
    // name cut as alias names are).
    bool setLook(std::string_view name, std::string_view mode);
    // Where the model looks: the head of its alias's target.
    bool getFocusTarget(Matrix43& out, ObjectHandle model) const;
    // "speaker\line": false (logged) without a backslash, both parts empty.
    static bool splitVoiceName(std::string_view voice, std::string& speaker, std::string& line);
    // The alias record of that name, or null.
    const DialogAlias* findAlias(std::string_view aliasName) const;

    // A handler name over MaxHandlerName is refused (false).
    bool setHandler(Event event, std::string_view handler);
    const std::string& handler(Event event) const { return handlers_[event]; }

    const std::string& label() const { return label_; }
    DialogSlot& slot() const { return slot_; }
    Scene& scene() const { return scene_; }
    const std::vector<DialogAlias>& aliases() const { return aliases_; }
    DialogProgram& program() { return *program_; }

    int32_t phrase = Idle;
    uint32_t flags = 0;
    ObjectHandle speaker;
    ObjectHandle previousSpeaker;

private:
    friend class DialogProgram;

    // One phrase step; false when the dialog finished for want of data.
    bool playLabel(bool skipMode, const CurrentTime& time);
    void finish(const CurrentTime& time);
    // Raises the event with the dialog's name and the extra arguments.
    void raise(Event event, std::string_view speakerName = {}, std::string_view line = {}, bool subtitle = false);
    void restoreCamera(const CurrentTime& time);
    DialogAlias makeDefaultAlias(std::string_view aliasName, bool report) const;
    std::vector<DialogAlias>::iterator aliasPlace(std::string_view aliasName);
    // The starts of the voice, sound and script commands; false on failure.
    bool startVoice(DialogProgram& program, DialogCommand& command, ObjectHandle handle);
    bool startSound(DialogCommand& command, ObjectHandle handle, int index);
    bool callScript(const DialogCommand& command, ObjectHandle handle);
    // The voice's hold while sound is muted; true while it lasts.
    bool voiceHeld(const DialogCommand& command, const std::string& resource, double elapsed) const;
    // Stops the voice of a running voice command, raises onSubtitleFinished and
    // marks it done.
    void completeVoice(DialogCommand& command, ObjectHandle object, const std::string& speakerName,
                       const std::string& line, const std::string& instance);

    std::string label_;
    DialogSlot& slot_;
    DialogDataManager& manager_;
    Scene& scene_;
    std::unique_ptr<DialogProgram> program_;
    std::vector<DialogAlias> aliases_;
    std::array<std::string, 6> handlers_;
};
