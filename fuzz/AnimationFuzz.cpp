// Animations (".ani4"): read whole or refused; every track of an animation that
// reads samples at any frame within its value pool, and the same bytes taken as
// an ".events" text only ever add terminated event names.

#include <climits>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "model/animation/Q7AnimData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    std::unique_ptr<Q7AnimData> animation;
    if (readAnimData(animation, "fuzz", *input, nullptr) >= 0) {
        for (int32_t track = 0; track < static_cast<int32_t>(animation->tracks.size()); ++track) {
            for (int32_t frame : {INT_MIN, -1, 0, 1, static_cast<int32_t>(animation->frameCount), INT_MAX}) {
                BoneTransform pose;
                animation->sampleTrack(frame, track, pose);
            }
        }
        Matrix43 root;
        animation->rootTransform(root, false);
    }
    Q7AnimData events;
    events.readEvents(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const AnimationEvent& event : events.events)
        fuzzsupport::require(std::memchr(event.name, '\0', sizeof event.name) != nullptr, "event name");
    fuzzsupport::endInput();
    return 0;
}
