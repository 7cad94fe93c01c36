// The script class "GameSetup": the options screens read and change the edited
// record through the global "setup". Index options are 1-based for scripts.

#include <cmath>
#include <string>

#include "core/Logger.h"
#include "script/bind/Bind.h"
#include "story/GameSetup.h"

namespace {


// A yes/no option set from a script's boolean or number (0 is no); a number
// that is not finite is refused.
template <class Store>
void bindSwitch(bind::Class<GameSetup>& cls, const char* name, const char* what, Store store)
{
    // Both overloads go under one script name, each with its own copy of the store, so a switch
    // accepts a boolean or a number. The `what` pointer is captured without copying its text, so
    // the text must outlive the binding, as the string literals passed below do.
    cls.method(name, [store](GameSetup& self, bool on) {
           store(self, on);
           return true;
       })
        .method(name, [store, what](GameSetup& self, double on) {
            // NaN compares unequal to 0.0, so without this test it would switch the option on.
            // Returning here leaves the record as it was.
            if (!std::isfinite(on))
                return engineLog().error("Can't set %s: value is not a finite number", what);
            // Zero of either sign is off and every other finite number is on: 0.5 and -1 both
            // store true.
            store(self, on != 0.0);
            return true;
        });
}

// Each setter turns the yes/no into the code its field uses, and the getter must decode the same
// code. Only the edited record changes here; nothing is previewed or saved until a script calls
// something that does so.
void bindVideoSwitches(bind::Class<GameSetup>& cls)
{
    // One store serves two script names, setVDepth and setVDeph, so both spellings stay in step.
    // Scripts may use either, so removing one would break its callers.
    const auto depth = [](GameSetup& self, bool on) { self.edited.video.bits = on ? 1 : 0; };
    bindSwitch(cls, "setVDepth", "depth", depth);
    bindSwitch(cls, "setVDeph", "depth", depth);
    // Vertical sync is stored as 2 for on and 1 for off, not as 1 and 0. The VSync getter tests
    // for "not 1", so a stored 0 also reads as on.
    bindSwitch(cls, "setVSync", "vertical sync", [](GameSetup& self, bool on) { self.edited.video.vSync = on ? 2 : 1; });
    bindSwitch(cls, "setGReflection", "water reflection",
               [](GameSetup& self, bool on) { self.edited.video.waterReflection = on ? 1 : 0; });
    // Shared by setGDepth and setGDeph in the same way. This is the post-processing field ppDepth,
    // separate from the bits field that setVDepth changes.
    const auto ppDepth = [](GameSetup& self, bool on) { self.edited.video.ppDepth = on ? 1 : 0; };
    bindSwitch(cls, "setGDepth", "depth of field", ppDepth);
    bindSwitch(cls, "setGDeph", "depth of field", ppDepth);
    bindSwitch(cls, "setGBloom", "bloom", [](GameSetup& self, bool on) { self.edited.video.ppBloom = on ? 1 : 0; });
    bindSwitch(cls, "setInvertCamera", "camera inversion", [](GameSetup& self, bool on) { self.edited.invertCamera = on; });
    bindSwitch(cls, "setSubtitles", "subtitles", [](GameSetup& self, bool on) { self.edited.subtitles = on; });

    // These getters report on only for exactly 1, while GReflection below reports on for any
    // non-zero value. The difference matters if a field ever holds something other than 0 or 1.
    const auto bitsOn = [](GameSetup& self) { return self.edited.video.bits == 1; };
    const auto ppDepthOn = [](GameSetup& self) { return self.edited.video.ppDepth == 1; };
    cls.method("VDepth", bitsOn)
        .method("VDeph", bitsOn)
        .method("VSync", [](GameSetup& self) { return self.edited.video.vSync != 1; })
        .method("GReflection", [](GameSetup& self) { return self.edited.video.waterReflection != 0; })
        .method("GDepth", ppDepthOn)
        .method("GDeph", ppDepthOn)
        .method("GBloom", [](GameSetup& self) { return self.edited.video.ppBloom == 1; })
        .method("invertCamera", [](GameSetup& self) { return self.edited.invertCamera; })
        .method("subtitles", [](GameSetup& self) { return self.edited.subtitles; });
}

// The getters convert stored values to what scripts expect, while most setters pass the script's
// number on unchanged and leave conversion and refusal to the GameSetup method. A new index option
// needs both directions to agree, or a screen that reads a value and sets it again would shift it.
void bindVideoIndices(bind::Class<GameSetup>& cls)
{
    // Builds a getter for one video field: a stored 0 reads as 1, a stored 3 as 4. The sum is done
    // in double, so even the largest uint32_t gains one instead of wrapping to 0.
    const auto oneBased = [](uint32_t VideoSettings::*field) {
        return [field](GameSetup& self) { return static_cast<double>(self.edited.video.*field) + 1.0; };
    };
    // Not every getter here is shifted by one: VResIndex returns resolutionIndex() as it comes.
    // VGamma maps the stored gamma to a percentage, so 0 reads as 50 and 0.5 as 0.5 * 100 + 50 =
    // 100.
    cls.method("VResCount", [](GameSetup& self) { return self.resolutionCount(); })
        .method("VResName", [](GameSetup& self, int index) { return self.resolutionName(index); })
        .method("VResIndex", [](GameSetup& self) { return self.resolutionIndex(); })
        .method("setVResIndex", [](GameSetup& self, double index) { return self.setVResIndex(index); })
        .method("VAA", oneBased(&VideoSettings::aa))
        .method("setVAA", [](GameSetup& self, double index) { return self.setVAA(index); })
        .method("VAniso", oneBased(&VideoSettings::texture))
        .method("setVAniso", [](GameSetup& self, double index) { return self.setVAniso(index); })
        .method("VGamma", [](GameSetup& self) { return static_cast<double>(self.edited.video.gamma) * 100.0 + 50.0; })
        .method("setVGamma", [](GameSetup& self, double percent) { return self.setVGamma(percent); })
        .method("getMonitorMode", [](GameSetup& self) { return self.edited.monitorMode; })
        .method("setMonitorMode", [](GameSetup& self, double mode) { return self.setMonitorMode(mode); })
        .method("VFreq", oneBased(&VideoSettings::frequency))
        .method("setVFreq", [](GameSetup& self, double index) { return self.setVFreq(index); })
        .method("maxVFreq", [](GameSetup&) { return 8; })
        .method("getDefaultFov", [](GameSetup& self) { return self.edited.video.fov == 60 ? 1 : 2; })
        .method("setDefaultFov",
                [](GameSetup& self, double mode) {
                    // NaN is not equal to 1.0, so without this test it would quietly select the 70
                    // setting.
                    if (!std::isfinite(mode))
                        return engineLog().error("Can't set %s: value is not a finite number", "field of view");
                    // Only 1 selects 60; any other finite number selects 70. getDefaultFov
                    // reverses this, so a script that sets 3 stores 70 and reads back 2.
                    self.edited.video.fov = mode == 1.0 ? 60 : 70;
                    return true;
                })
        .method("GDetails", oneBased(&VideoSettings::details))
        .method("setGDetails", [](GameSetup& self, double index) { return self.setGDetails(index); })
        .method("maxGDetails", [](GameSetup& self) { return self.maxGDetails(); })
        .method("GTexture", oneBased(&VideoSettings::quality))
        .method("setGTexture", [](GameSetup& self, double index) { return self.setGTexture(index); })
        .method("GNMap", oneBased(&VideoSettings::nmap))
        .method("setGNMap", [](GameSetup& self, double index) { return self.setGNMap(index); })
        .method("GWater", oneBased(&VideoSettings::water))
        .method("setGWater", [](GameSetup& self, double index) { return self.setGWater(index); })
        .method("GShadows", [](GameSetup& self) { return static_cast<int32_t>(self.edited.video.shadows); })
        .method("setGShadows", [](GameSetup& self, double value) { return self.setGShadows(value); });
}

} // namespace

void registerGameSetupScript(lua_State* state, GameSetup& setup)
{
    bind::Class<GameSetup> cls(state, "GameSetup");
    cls.method("classof", [](GameSetup&) { return std::string("GameSetup"); })
        .method("init", [](GameSetup& self) { self.init(); })
        .method("cancel", [](GameSetup& self) { self.cancel(); })
        .method("apply", [](GameSetup& self) { return self.apply(); });
    // Makes one script function per group of defaults. The flags are captured by value because the
    // functions run long after this call returns. The edited record is reset first so that
    // applyVideo() previews the new values; it runs whichever group was asked for.
    const auto defaults = [](uint32_t flags) {
        return [flags](GameSetup& self) {
            self.setDefaults(self.edited, flags);
            self.applyVideo();
        };
    };
    // SETUP_DEFAULT_ALL is the four group bits combined, 0x1E00000, so "default" covers what the
    // four functions after it cover one by one.
    cls.method("default", defaults(SETUP_DEFAULT_ALL))
        .method("default_keys", defaults(SETUP_DEFAULT_KEYS))
        .method("default_video", defaults(SETUP_DEFAULT_VIDEO))
        .method("default_sound", defaults(SETUP_DEFAULT_SOUND))
        .method("default_game", defaults(SETUP_DEFAULT_GAME));
    bindVideoIndices(cls);
    bindVideoSwitches(cls);
    // These setters take double rather than int so that NaN and infinity reach the GameSetup
    // method, which refuses them. The plain getters read the edited record, so a screen shows its
    // own unsaved changes.
    cls.method("volume", [](GameSetup& self, int channel) { return self.volume(channel); })
        .method("setVolume", [](GameSetup& self, double channel, double percent) { return self.setVolume(channel, percent); })
        .method("mouse", [](GameSetup& self) { return self.edited.mouseSense; })
        .method("setMouse", [](GameSetup& self, double value) { return self.setMouse(value); })
        .method("camera", [](GameSetup& self) { return self.edited.cameraSense; })
        .method("setCamera", [](GameSetup& self, double value) { return self.setCamera(value); })
        .method("crosshair", [](GameSetup& self) { return self.edited.crosshair; })
        .method("setCrosshair", [](GameSetup& self, double value) { return self.setCrosshair(value); })
        .method("crosshairTransparency",
                [](GameSetup& self) { return self.crosshairTransparencyIndex(); })
        .method("setCrosshairTransparency", [](GameSetup& self, double value) { return self.setCrosshairTransparency(value); });
    // The global gets the address of the caller's object, as GameSetup cannot be copied. Scripts
    // therefore work on the same edited record that the C++ side applies or cancels.
    bind::setGlobal(state, "setup", &setup);
}
