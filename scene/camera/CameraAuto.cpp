// The automatic camera's state and stored form.

#include "scene/camera/CameraAuto.h"

#include "core/StreamIO.h"
#include "scene/camera/CameraConfig.h"

namespace {

constexpr std::size_t GroupNameLimit = 127;

// The fields in stored order, for both directions.
template <class Stream, class Self>
int transferAuto(Stream& io, Self& self)
{
    (void)(io.field(self.flags) && io.object(self.poseA) && io.object(self.poseB) &&
           io.string16(self.groupName) && io.object(self.lookSmoother) && io.object(self.positionSmoother) &&
           io.object(self.flyerSmoother) && io.field(self.lastPosition) && io.string16(self.candidateGroup) &&
           io.field(self.index) && io.field(self.distance) && io.field(self.value) && io.field(self.kind) &&
           io.object(self.chosenA) && io.object(self.chosenB));
    return io.total();
}

// streamio's Writer and Reader with the poses' own write and read, the
// smoothers' save and load, and names of a 16-bit length.
class AutoWriter {
public:
    explicit AutoWriter(DataStream& stream) : stream_(stream) {}
    template <class T>
    bool field(const T& v) { return streamio::accumulate(total_, streamio::write(stream_, v)); }
    bool object(const Q7Pose& pose) { return streamio::accumulate(total_, pose.write(stream_)); }
    bool object(const SmoothVector& smoother) { return streamio::accumulate(total_, smoother.save(stream_)); }
    bool string16(const std::string& text) { return streamio::accumulate(total_, streamio::writeString16(stream_, text)); }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

class AutoReader {
public:
    explicit AutoReader(DataStream& stream) : stream_(stream) {}
    template <class T>
    bool field(T& v) { return streamio::accumulate(total_, streamio::read(stream_, v)); }
    bool object(Q7Pose& pose) { return streamio::accumulate(total_, pose.read(stream_)); }
    bool object(SmoothVector& smoother) { return streamio::accumulate(total_, smoother.load(stream_)); }
    bool string16(std::string& text)
    {
        return streamio::accumulate(total_, streamio::readString16(stream_, text, GroupNameLimit));
    }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

} // namespace

CameraAuto::CameraAuto(CameraCore& owner) : camera(owner)
{
    const CameraConfig& config = cameraConfig();
    for (SmoothVector* smoother : {&lookSmoother, &positionSmoother, &flyerSmoother})
        smoother->resize(config.smoothCount, config.smoothDelay, config.smoothStep);
}

CameraAuto::~CameraAuto()
{
    for (SmoothVector* smoother : {&lookSmoother, &positionSmoother, &flyerSmoother})
        smoother->resize(0, 0.0f, 0.0f);
}

bool CameraAuto::update(Matrix43&, const CurrentTime&)
{
    return false;
}

void CameraAuto::restart()
{
    group.clear();
    groupName.clear();
    flags |= Changed;
}

int CameraAuto::write(DataStream& stream) const
{
    AutoWriter writer(stream);
    return transferAuto(writer, *this);
}

int CameraAuto::read(DataStream& stream)
{
    group.clear();
    groupName.clear();
    AutoReader reader(stream);
    return transferAuto(reader, *this);
}
