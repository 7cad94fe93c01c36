/*
 * Loads an animation from a binary stream and samples its tracks. The channels of all tracks point
 * into one shared pool of floats, so read checks each channel against the pool once, and sampling
 * afterwards indexes it without further checks. Events come from the stream, where their ranges
 * are repaired, and from an optional text file that is parsed line by line. Stream errors travel
 * as a negative status, while damaged contents are thrown as Damaged and turned into -1 inside
 * read.
 */
#include "model/animation/Q7AnimData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"

namespace {

// Size of a stored track without its name bytes.
constexpr std::size_t StoredTrackSize = 36 + 48 + 36 + 12 + 2 + 2;
// One byte is kept back so that a name of full length still ends in a terminator.
constexpr int MaxTrackName = AnimationTrack::NameSize - 1;

// Marks a file whose contents cannot be taken (a count larger than the bytes left,
// a channel outside the value pool, an over-long or unterminated name).
struct Damaged {};

std::size_t animationBytesLeft(const DataStream& stream)
{
    const int left = stream.size() - stream.tell();
    // A position beyond the end counts as nothing left; converting the negative difference
    // directly would give a huge size.
    return left > 0 ? static_cast<std::size_t>(left) : 0;
}

// Reads the stored fields of the stream in order; a negative stream result is kept
// in `status` and ends every later step.
class AnimFieldReader {
public:
    explicit AnimFieldReader(DataStream& stream) : stream_(stream) {}

    template <class T>
    bool field(T& value)
    {
        return streamio::accumulate(status_, streamio::read(stream_, value));
    }

    bool channel(AnimationChannel& c) { return field(c.startFrame) && field(c.firstIndex) && field(c.lastIndex); }

    // A count of records of `recordSize` bytes: one the bytes left cannot hold is damaged.
    bool count(uint32_t& n, std::size_t recordSize)
    {
        if (!field(n))
            return false;
        // The product is formed in 64 bits because in 32 bits 0x10000000 records of 16 bytes would
        // wrap to 0 and pass. Checking before the caller resizes also keeps a corrupt count from
        // asking for a huge allocation.
        if (static_cast<uint64_t>(n) * recordSize > animationBytesLeft(stream_))
            throw Damaged{};
        return true;
    }

    template <class Record>
    bool records(std::vector<Record>& out)
    {
        uint32_t n = 0;
        // The size in memory serves as the stored size, so padding added to one of the record
        // types could make a valid count look too large.
        if (!count(n, sizeof(Record)))
            return false;
        out.resize(n);
        for (Record& record : out) {
            if (!field(record))
                return false;
        }
        return true;
    }

    bool name(char (&out)[AnimationTrack::NameSize])
    {
        uint16_t length = 0;
        if (!field(length))
            return false;
        // Must come before the read, which writes length bytes into the fixed field.
        if (length > MaxTrackName)
            throw Damaged{};
        // The stored bytes are followed by zeros, so the name is terminated whatever the field
        // held before.
        std::memset(out, 0, sizeof out);
        const int got = stream_.read(out, length);
        // A short read without an error code of its own is recorded as -1, so a truncated file
        // does not pass as a success.
        if (got != length)
            return streamio::accumulate(status_, got < 0 ? got : -1);
        return streamio::accumulate(status_, got);
    }

    int status() const { return status_; }

private:
    DataStream& stream_;
    int status_ = 0;
};

bool terminated(const char (&name)[AnimationEvent::NameSize])
{
    // Event names arrive as raw bytes of a fixed size, and later code prints them as C strings, so
    // a name that fills the field without a terminator must be caught.
    return std::memchr(name, '\0', sizeof name) != nullptr;
}

// Digits as a decimal number, held at the largest int32.
int32_t decimal(std::string_view digits)
{
    int64_t value = 0;
    // Holding the value at every digit keeps the next multiplication by ten well inside 64 bits,
    // however long the digits run. "3000000000" reaches 300000000 and then stops at 2147483647.
    for (char c : digits)
        value = std::min<int64_t>(value * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}


// The event of one side-file line (without its line feed), when it matches.
bool parseEventLine(std::string_view line, AnimationEvent& out)
{
    // Accepts lines such as "12..30 step", which gives from 12, to 30 and the name "step". The
    // index moves through the line once, and out is written only after the whole form has matched.
    std::size_t at = 0;
    const auto digits = [&]() {
        const std::size_t begin = at;
        while (at < line.size() && isAsciiDigit(line[at]))
            ++at;
        return line.substr(begin, at - begin);
    };
    const std::string_view from = digits();
    if (from.empty() || line.substr(at, 2) != "..")
        return false;
    at += 2;
    const std::string_view to = digits();
    if (to.empty() || at >= line.size() || line[at] != ' ')
        return false;
    ++at;
    // Exactly one space separates the range from the name; a second space, or nothing after the
    // first, rejects the line.
    if (at >= line.size() || static_cast<unsigned char>(line[at]) <= ' ')
        return false;
    std::size_t end = at;
    // Spaces inside the name are kept, while a control character such as the carriage return of a
    // Windows line end stops it. The unsigned cast keeps bytes from 128 up from looking negative
    // and ending the name early.
    while (end < line.size() && static_cast<unsigned char>(line[end]) >= ' ')
        ++end;
    out = AnimationEvent{};
    copyToField(out.name, line.substr(at, end - at));
    out.from = decimal(from);
    out.to = decimal(to);
    return true;
}

// Local frame of a track, in 64 bits so that no stored frame overflows.
int64_t localFrame(const AnimationTrack& track, int32_t frame)
{
    // For a track from frame 10 to 20, frame 5 gives 0, frame 14 gives 4 and frame 30 gives 10, so
    // the track holds its ends outside its range.
    if (frame < track.firstFrame)
        return 0;
    return static_cast<int64_t>(std::min(frame, track.lastFrame)) - track.firstFrame;
}

float channelValue(const std::vector<float>& values, const AnimationChannel& c, int64_t local)
{
    // A channel holds its first value before startFrame and its last value after its data runs
    // out. With startFrame 3 and indices 40 to 42, local frame 1 reads value 40, frame 4 reads 41
    // and frame 9 reads 42.
    const int64_t d = local - c.startFrame;
    const int64_t index = d < 0 ? c.firstIndex : std::min<int64_t>(c.firstIndex + d, c.lastIndex);
    return values[static_cast<std::size_t>(index)];
}

} // namespace

std::unique_ptr<Q7AnimData> Q7AnimData::createFromHeader(DataStream& stream, const char* name, int& status,
                                                         FilePackageSystem& packages)
{
    std::unique_ptr<Q7AnimData> data;
    status = readAnimData(data, name, stream, &packages);
    return data;
}

int readAnimData(std::unique_ptr<Q7AnimData>& out, const char* name, DataStream& stream,
                 FilePackageSystem* packages)
{
    // The object is made before anything is read and stays in out after a failure, perhaps half
    // filled, so the returned status and not the pointer tells whether the load worked.
    out = std::make_unique<Q7AnimData>();
    return out->read(stream, name, packages);
}

int Q7AnimData::read(DataStream& stream, const char* name, FilePackageSystem* packages)
{
    const char* shown = name ? name : "";
    AnimFieldReader in(stream);
    try {
        uint32_t trackCount = 0;
        if (!in.field(frameCount) || !in.field(flags))
            return in.status();
        if (flags > MaxFlags) {
            engineLog().resourceError("Animation flags format invalid. Please re-export this animation");
            return -1;
        }
        // The size leaves out the name bytes, which vary, so this is a lower bound: it rejects
        // impossible counts, and tracks cut short are still caught field by field.
        if (!in.count(trackCount, StoredTrackSize))
            return in.status();
        tracks.resize(trackCount);
        for (AnimationTrack& track : tracks) {
            for (AnimationChannel& c : track.translation) {
                if (!in.channel(c))
                    return in.status();
            }
            for (AnimationChannel& c : track.rotation) {
                if (!in.channel(c))
                    return in.status();
            }
            for (AnimationChannel& c : track.scale) {
                if (!in.channel(c))
                    return in.status();
            }
            if (!in.field(track.rangeValue) || !in.field(track.firstFrame) || !in.field(track.lastFrame) ||
                !in.name(track.name) || !in.field(track.trackValue))
                return in.status();
        }
        // The fields have no tags, so the order of these calls is the file format itself; swapping
        // two of them would misread everything that follows.
        if (!in.records(values) || !in.records(extraRecords) || !in.records(events) || !in.records(particles) ||
            !in.records(attachments2))
            return in.status();
        // Only possible now, because the pool the channels point into is stored after the tracks.
        if (!channelsFit() || !std::all_of(events.begin(), events.end(),
                                           [](const AnimationEvent& e) { return terminated(e.name); }))
            throw Damaged{};
    } catch (...) {
        // Damaged contents or an allocation a corrupt count made impossible.
        engineLog().resourceError("Invalid animation file [%s] data format. please re-export this animation", shown);
        return -1;
    }
    // Comes after the terminator check, since the repair message prints the event name as a
    // string.
    repairEventRanges(shown);

    MemoryStream side;
    const uint32_t sideFile = packages ? packages->database().find(".events", shown, "") : 0;
    if (sideFile != 0 && packages->loadHandle(sideFile, side))
        readEvents(std::string_view(reinterpret_cast<const char*>(side.data()), static_cast<std::size_t>(side.size())));
    // The side file is optional: if it is absent or cannot be loaded, the status of the main
    // stream is returned unchanged.
    return in.status();
}

bool Q7AnimData::channelsFit() const
{
    const int64_t count = static_cast<int64_t>(values.size());
    const auto fits = [count](const AnimationChannel& c) {
        // Both ends are tested because channelValue can return either: firstIndex before the
        // start, lastIndex as the cap. Anything between them then lies in the pool too. Absent
        // channels are never looked up, so their indices do not matter.
        return !c.present() || (c.firstIndex < count && c.lastIndex >= 0 && c.lastIndex < count);
    };
    return std::all_of(tracks.begin(), tracks.end(), [&](const AnimationTrack& t) {
        return std::all_of(std::begin(t.translation), std::end(t.translation), fits) &&
               std::all_of(std::begin(t.scale), std::end(t.scale), fits) &&
               std::all_of(std::begin(t.rotation), std::end(t.rotation), fits);
    });
}

void Q7AnimData::repairEventRanges(const char* name)
{
    const int32_t last = static_cast<int32_t>(frameCount) - 1;
    for (std::size_t k = 0; k < events.size(); ++k) {
        AnimationEvent& event = events[k];
        // Both ends get the same clamp through a pointer to the field. In an animation of 30
        // frames, from = -3 becomes 0 and to = 45 becomes 29, each with its own message; values in
        // range are passed over silently.
        for (auto [field, label] : {std::pair{&event.from, "from"}, std::pair{&event.to, "to"}}) {
            const int32_t old = *field;
            if (old < 0)
                *field = 0;
            else if (old > last)
                *field = last;
            else
                continue;
            engineLog().resourceError(
                "Invalid animation event range [%s][%i:%s] range: %s=%i, but must be in range [0..%i]. Changed to %i",
                name, static_cast<int>(k), event.name, label, old, last, *field);
        }
    }
}

void Q7AnimData::readEvents(std::string_view text)
{
    std::size_t begin = 0;
    // A line counts only when a line feed ends it. Lines that do not match the event form are
    // skipped without a message, and matching ones are appended behind the events already there.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', begin)) {
        AnimationEvent event;
        if (parseEventLine(text.substr(begin, end - begin), event))
            events.push_back(event);
        begin = end + 1;
    }
}

void Q7AnimData::sampleTrack(int32_t frame, int32_t trackIndex, BoneTransform& out) const
{
    // Absent rotation channels fall back to the identity, but absent translation and scale
    // channels leave what the caller put in out, so the caller must fill those in first. The track
    // index is not checked.
    out.rotation = identityQuaternion();
    const AnimationTrack& track = tracks[static_cast<std::size_t>(trackIndex)];
    const int64_t local = localFrame(track, frame);
    for (int i = 0; i < 3; ++i) {
        if (track.translation[i].present())
            out.translation[i] = channelValue(values, track.translation[i], local);
    }
    // The order of this table ties rotation channels 0 to 3 to x, y, z and w.
    float* rotation[4] = {&out.rotation.x, &out.rotation.y, &out.rotation.z, &out.rotation.w};
    for (int i = 0; i < 4; ++i) {
        if (track.rotation[i].present())
            *rotation[i] = channelValue(values, track.rotation[i], local);
    }
    for (int i = 0; i < 3; ++i) {
        if (track.scale[i].present())
            out.scale[i] = channelValue(values, track.scale[i], local);
    }
}

int32_t Q7AnimData::findTrack(std::string_view name) const
{
    // Bisection needs the tracks in byte order of their names. read keeps them as stored and does
    // not sort, so the file has to supply that order.
    const auto place = std::lower_bound(tracks.begin(), tracks.end(), name,
                                        [](const AnimationTrack& t, std::string_view n) {
                                            return std::string_view(t.name) < n;
                                        });
    // lower_bound gives the first track not less than the name, which may be a different one, so
    // equality is tested separately.
    if (place == tracks.end() || std::string_view(place->name) != name)
        return -1;
    return static_cast<int32_t>(place - tracks.begin());
}

bool Q7AnimData::rootTransform(Matrix43& out, bool required) const
{
    const int32_t root = findTrack("root");
    // Without a root track out is left untouched; required only decides whether that is logged.
    if (root < 0) {
        if (required)
            engineLog().resourceError("Required root bone for animation");
        return false;
    }
    BoneTransform pose;
    // The root is taken at frame 0, which localFrame moves to the track's first frame if the track
    // starts later.
    sampleTrack(0, root, pose);
    out = poseMatrix(pose);
    return true;
}
