// oggtone: writes a mono Ogg Vorbis sine tone, or a melody of several tones in
// turn that loops cleanly (the demo's sounds and music).
//   oggtone <out.ogg> <seconds> <frequency> [<frequency> ...]

#include <cstdio>
#include <cstdlib>

#include "tools/packwriter/OggWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

bool audible(double frequency)
{
    return frequency > 0.0 && frequency < 20000.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: oggtone <out.ogg> <seconds> <frequency> [<frequency> ...]\n"
                             "  several frequencies make a melody: each plays for an equal share of the seconds\n");
        return 2;
    }
    packwriter::OggTone tone;
    tone.seconds = std::atof(argv[2]);
    tone.frequency = std::atof(argv[3]);
    bool valid = tone.seconds > 0.0 && tone.seconds <= 60.0 && audible(tone.frequency);
    if (argc > 4) {
        for (int i = 3; i < argc; ++i) {
            tone.notes.push_back(std::atof(argv[i]));
            valid = valid && audible(tone.notes.back());
        }
    }
    if (!valid) {
        std::fprintf(stderr, "oggtone: seconds 0..60 and frequencies 0..20000 expected\n");
        return 2;
    }
    if (!packwriter::writeFile(argv[1], packwriter::writeOgg(tone))) {
        std::fprintf(stderr, "oggtone: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
