// oggtone: writes a mono Ogg Vorbis sine tone (the demo's sounds).
//   oggtone <out.ogg> <seconds> <frequency>

#include <cstdio>
#include <cstdlib>

#include "tools/packwriter/OggWriter.h"
#include "tools/packwriter/PackWriter.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: oggtone <out.ogg> <seconds> <frequency>\n");
        return 2;
    }
    packwriter::OggTone tone;
    tone.seconds = std::atof(argv[2]);
    tone.frequency = std::atof(argv[3]);
    if (!(tone.seconds > 0.0 && tone.seconds <= 60.0) || !(tone.frequency > 0.0 && tone.frequency < 20000.0)) {
        std::fprintf(stderr, "oggtone: seconds 0..60 and a frequency 0..20000 expected\n");
        return 2;
    }
    if (!packwriter::writeFile(argv[1], packwriter::writeOgg(tone))) {
        std::fprintf(stderr, "oggtone: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
