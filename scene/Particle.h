#pragma once
// A particle effect: a game object (kind 0) showing one effect of the particle
// data, one layer per data layer. Each layer runs an emitter cycle that releases
// points, then moves, ages, colours, sizes, turns and animates them until they
// die. A layer keeps the drawn fields of its points as the quad batch's records
// in one array, and their simulation state beside them in three more of the
// same order: what every step works on, what the steps of some layers read,
// and the rest of the stored state.
// Scene particles register in their scene's visibility table by one box per
// layer; still-frame items own particles of their own outside the scene.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/DenseHeap.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "render/Material.h"
#include "render/QuadBatch.h"
#include "scene/ParticleData.h"
#include "script/Intersection.h"
#include "script/bind/Lifetime.h"

class CameraCore;
class CurrentTime;
class DataStream;
class IniFile;
class Particle;
struct PVSObjectEntry;
class Scene;

// The [particle] settings, read once at start-up.
struct ParticleConfig {
    // Upper limit of one layer's points.
    int32_t maxLayerPoints = 3000;
    // Pre-roll sub-steps per second; below 1 the step is one second.
    float preRollFps = 20.0f;
    // The least size of a layer's box.
    float minAabbSize = 0.05f;
};

// The settings particles use; defaults until read.
ParticleConfig& particleConfig();
void readParticleConfig(IniFile& config, ParticleConfig& out);

// Where a layer's random draws come from: a uniform number from 0 to 1 and an
// integer from 0 to 0x7FFF.
class ParticleRandomSource {
public:
    virtual ~ParticleRandomSource() = default;
    virtual float unit() = 0;
    virtual int32_t integer() = 0;
};

// The game's generators (randomFloat and gameRand).
ParticleRandomSource& gameParticleRandom();

// What plays a particle's sound cue: a still-frame particle's sound effect with
// its blend-in start, a scene particle's event sound at its position.
class ParticleSoundSink {
public:
    virtual ~ParticleSoundSink() = default;
    virtual void playEffect(const char* sound, float blendIn) = 0;
    virtual void playEvent(const char* sound, const Vector& position) = 0;
};

// The sink every particle plays through; none (silent) until the game sets one.
void setParticleSoundSink(ParticleSoundSink* sink);

namespace particleflags {
constexpr uint32_t Shown = 0x1;
constexpr uint32_t Paused = 0x4;
constexpr uint32_t Active = 0x8;
constexpr uint32_t Drawn = 0x10;
constexpr uint32_t RefreshPending = 0x200;
constexpr uint32_t PvsUpdatePending = 0x400;
constexpr uint32_t Pushed = 0x2000;
constexpr uint32_t PositionValid = 0x4000;
constexpr uint32_t BoundsChanged = 0x100000;
constexpr uint32_t SoundPending = 0x200000;
constexpr uint32_t Emitted = 0x400000;
constexpr uint32_t WatchEnd = 0x800000;
constexpr uint32_t HadPoints = 0x1000000;
constexpr uint32_t Finished = 0x2000000;
constexpr uint32_t StillFrame = 0x8000000;
constexpr uint32_t PreRollPending = 0x20000000;
// Taking part in a frame at all.
constexpr uint32_t Live = Shown | Pushed | PositionValid;
constexpr uint32_t Moved = RefreshPending | PvsUpdatePending | BoundsChanged;
} // namespace particleflags

namespace particlelayerflags {
constexpr uint32_t Enabled = 0x1;
constexpr uint32_t VisiblePoints = 0x2;
constexpr uint32_t InView = 0x4;
constexpr uint32_t FollowsEmitter = 0x8;
constexpr uint32_t StillFrameLayer = 0x10;
constexpr uint32_t SourceTexture = 0x20;
} // namespace particlelayerflags

// The simulation state of one point that every step of a frame works on, one
// cache line; its drawn fields (and its vertical mirror) are its
// ParticleRecord, what only the steps of some layers read is its
// ParticlePointTraits, and what only its stored form and world-space layers
// read is its ParticlePointExtra. Hot fields only, so that a frame's passes
// over many points read as little memory as they can: the curve keys follow
// from the age and the bounds take the drawn position, except for points read
// from a saved form until their layer has stepped and placed them.
struct alignas(64) ParticlePointState {
    double ageSeconds = 0.0;
    float invLife = 0.0f;
    // Normalised, 0 to 1.
    float age = 0.0f;
    Vector localPosition;
    Vector velocity;
    float frame = 0.0f;
    float startAngle = 0.0f;
    float rotationDirection = 1.0f;
    float scaleAverage = 0.0f;
    float sizeFactor = 0.0f;
    float spinFactor = 0.0f;
};
static_assert(sizeof(ParticlePointState) == 64);

// What a point is given at emission that only the steps of some layers read:
// the direction of its gravity (layers with gravity) and its running frames
// (frame mode 1).
struct ParticlePointTraits {
    Vector gravityDirection;
    float startFrame = 0.0f;
    float frameDirection = 1.0f;
    float frameRate = 0.0f;
};

// The rest of a point's stored state: its reserved values, the particle's
// scaled matrix at emission, which places the points of a layer that does not
// follow its emitter, and the curve keys and bounds position as a saved form
// gave them (the new point's: the keys of age 0 and the drawn position 0).
struct ParticlePointExtra {
    uint32_t reserved68 = 0;
    double reserved72 = 0.0;
    uint32_t reserved124 = 0;
    uint32_t reserved156 = 0;
    uint32_t reserved268 = 0;
    Matrix43 emitMatrix;
    ParticleCurveKeys keys;
    Vector boundsPosition;
};

// The emitter cycle of a layer, stored as 72 bytes.
struct ParticleEmitterState {
    uint8_t emitting = 0;
    double phase = 0.0;
    // 1 / period of the running cycle; 0 while none runs.
    double invPeriod = 0.0;
    // Points owed and not yet emitted.
    double pending = 0.0;
    double lastCumulative = 0.0;
    float blend = 0.0f;
    // -1 after a reset.
    double period = -1.0;
    ParticleCurveKeys keys;
};

// The visibility test of single points against one view: a sphere along the
// world axes of which only the centre and radius change from point to point,
// so that no matrix is built or inverted per point.
class PointViewTest {
public:
    explicit PointViewTest(const IntersectionFrustum& view);
    // Whether the sphere of `radius` at `at` is in the view.
    bool operator()(const Vector& at, float radius);

private:
    const IntersectionFrustum& view_;
    BoundingSphere shape_;
};

// The passes of a frame over many particles, each of which asks ahead for
// what it reads: the updates, the visibility test and queueing, the drawing.
enum class ParticlePass { Update, Test, Draw };

class ParticleLayer {
public:
    static constexpr int PointStoredSize = 272;
    static constexpr int EmitterStoredSize = 72;
    // How many of its first points a pass over the drawn fields asks for ahead.
    static constexpr std::size_t FirstPointsAhead = 8;
    // The fewest bytes a saved layer takes: counts, flags, box, emitter, point
    // count, index, the reserved values and the two scales.
    static constexpr int MinStoredSize = 4 + 4 + IntersectionOBBox::StoredSize + EmitterStoredSize + 4 + 4 + 16 + 24;

    // A layer of `owner` for data layer `index`, reset at `time`.
    ParticleLayer(Particle& owner, int32_t index, const CurrentTime& time);
    // Gives back the material's textures.
    ~ParticleLayer();
    ParticleLayer(const ParticleLayer&) = delete;
    ParticleLayer& operator=(const ParticleLayer&) = delete;

    // scale = baseScale = v, times the record's scale factor when the data is there.
    bool setScale(const Vector& v);
    // Clears the points and starts the emitter afresh; still data gets its one billboard.
    void reset(const CurrentTime& time);
    // Starts the emitter afresh and keeps the points.
    void restart();
    // The frame's update; `simulate` while the particle is in view. False when
    // still data has no camera to face.
    bool update(const CurrentTime& time, bool simulate);
    // One emitter period in advance at the background rate.
    void preRoll();
    // Emits n points; false when a drawn life was 0.
    bool emit(int32_t n);
    // Makes room for `excess` points by the record's replace method; the part no
    // room was made for.
    int32_t evict(int32_t excess);
    // Whether the layer is in view and has visible points (its flags follow).
    bool testVisibility();
    bool testPoints();
    // The box around the points; the particle's PVS update is asked for when it grew.
    void updateBounds();
    // Takes the point at `index` out: the last point moves into its place.
    void removePoint(std::size_t index);

    // The push's preparation: no live points counted, the material set up from
    // the record; false without data.
    bool prepare();
    // The material from the record's material, flagged as a source-texture
    // layer when it names "$source$", with the record's render settings.
    void setupMaterial(const ParticleLayerData& record);
    // The material's textures, once; a source-texture layer waits (true,
    // nothing allocated) until its particle has a source texture.
    bool allocateMaterial();
    void releaseMaterial();
    // The visible points into the quad batch with the record's billboard mode;
    // false without points or data.
    bool render();

    // The saved form: bytes moved or the first negative result. A read replaces
    // the points; a count over the bytes left or a box or transform that is not
    // finite fails before anything changes.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // Asks for the first points' drawn fields and state, for a pass about to
    // begin: a particle asks for every layer's before it works on the first.
    void prefetchPoints() const;
    // Asks for the first drawn records when the visibility test will read them.
    void prefetchTested() const;
    // Asks for the layer's own fields that `pass` reads: for an update every
    // one, all of which lie before the material; for the visibility test the
    // first line and the view its answers are for; for the drawing the first
    // line and what the quad batch compares of the material with that of its
    // pending run.
    void prefetchFields(ParticlePass pass) const;

    int32_t pointCount() const { return static_cast<int32_t>(points.size()); }
    // Point `i`'s curve keys of its last step, and the world position its box takes.
    ParticleCurveKeys pointKeys(std::size_t i) const;
    const Vector& boundsPosition(std::size_t i) const;
    // The record, when the data is there.
    const ParticleLayerData* record() const;
    IntersectionOBBox& bounds();
    const IntersectionOBBox& bounds() const;

private:
    // What the points' sphere test reads of a camera's view (its eye, the
    // world normals of its planes and its far distance), bit for bit: two
    // equal keys give every sphere the same answer.
    struct ViewKey {
        const CameraCore* camera = nullptr;
        std::array<uint32_t, 19> bits{};
        bool operator==(const ViewKey&) const = default;
        static ViewKey of(const CameraCore& camera);
    };

public:
    // What every pass of a frame reads first, on the layer's first cache
    // line: the visibility test and the drawing read little more.
    Particle* owner;
    uint32_t flags = 0;
    int32_t index = 0;
    // The points' drawn fields; their simulation state, the state some
    // layers' steps read and the rest of their state follow in `states`,
    // `traits` and `extras`, in the same order, all in the dense heap.
    DenseVector<ParticleRecord> points;
    // The random draws of every point of this layer.
    ParticleRandomSource* random;
    int32_t liveCount = 0;

private:
    // The passes that place every point answer the visibility test for each
    // one against the current camera's view while its drawn record is being
    // written: the test then reads no point at all while that view is the
    // same. `answeredAny_` tells whether some point is in it. Good from such a
    // pass until a point is added, a shown point removed or the points
    // replaced. The view's key takes the next two lines.
    bool answersFresh_ = false;
    bool answeredAny_ = false;
    ViewKey answeredView_;

public:
    DenseVector<ParticlePointState> states;
    DenseVector<ParticlePointTraits> traits;
    DenseVector<ParticlePointExtra> extras;
    Vector reportedExtents;
    ParticleEmitterState emitter;
    Vector scale{1.0f, 1.0f, 1.0f};
    Vector baseScale{1.0f, 1.0f, 1.0f};
    std::array<double, 2> reserved{};

private:
    void startCycle();
    void stepEmitter(const CurrentTime& time, const ParticleLayerData& record);
    void addCumulative(const ParticleLayerData& record, double t);
    bool emitOne(const ParticleLayerData& record, const Matrix43& m, int32_t& emitterIndex);
    // One sub-step of point `i`; false when its age has left [0, 1]. Only the
    // `last` sub-step of a frame sets what is drawn (frame, colour, size, turn).
    bool stepPoint(const ParticleLayerData& record, std::size_t i, double dt, bool visible, bool last);
    // Point `i`'s drawn position and direction from its state (after a step
    // also its scaled size; after a step in view, `coloured`, its tinted
    // colour), taken into the gathered box; with a `view`, its drawn flag is
    // set to the view's answer. Whether it is drawn.
    bool placePoint(const ParticleLayerData& record, std::size_t i, const Matrix43& placed, bool stepped,
                    bool coloured, float least, PointViewTest* view);
    // The camera whose view a placing pass answers for: the current one,
    // unless the layer's points are all drawn whatever the view.
    const CameraCore* answeringCamera() const;
    // Notes the answers of a placing pass that has just ended.
    void noteAnswers(const CameraCore* camera, bool any);
    // The frame's sub-steps of every point, each survivor placed; the points
    // that die are removed.
    void stepPoints(const ParticleLayerData& record, std::span<const double> steps, bool visible);
    void updatePoints(const CurrentTime& time, const ParticleLayerData& record, bool simulate, bool visible);
    bool updateStill(const ParticleLayerData& record, bool simulate);
    // The particle's matrix with its rows scaled by `scale`.
    Matrix43 scaledMatrix() const;
    float draw(float lo, float hi) { return lo + random->unit() * (hi - lo); }
    float drawOrdered(double a, double b);
    bool coinFlip() { return random->integer() % 100 > 50; }
    // Empties [boundsLow_, boundsHigh_]; then widens it by point `i`'s box,
    // `least` standing in for sizes out of range.
    void startBounds();
    void addToBounds(const Vector& at, float radius, float least);

    // The extremes of the point boxes as the last points pass left them; good
    // for one box while no point has changed since.
    Vector boundsLow_;
    Vector boundsHigh_;
    bool boundsFresh_ = false;
    // Whether the points' keys and bounds positions are those in their extras
    // (as a read gave them) rather than those their age and drawn position
    // give; until every point has been stepped (keys) or placed (bounds).
    bool savedKeys_ = false;
    bool savedBounds_ = false;
    // The frame's sub-step lengths, the sub-step (from 1; 0 for none) in which
    // each point died, and those sub-steps in order: kept between frames for
    // their storage.
    DenseVector<double> subSteps_;
    std::vector<uint32_t> deaths_;
    std::vector<uint32_t> deathSteps_;
    // The ages and slots making room sorts, kept for their storage.
    struct AgedSlot {
        float age;
        uint32_t slot;
    };
    DenseVector<AgedSlot> evictOrder_;

public:
    // Last, after every field a frame's passes read: the material is thousands
    // of bytes, of which the drawing reads its first lines only, and between
    // the other fields it would spread them over more cache lines and pages.
    Material material;
};

// A particle's layers, made together in one block that holds as many as it
// was made for: a frame's passes go from the particle straight to each layer,
// with no list of pointers between, and one particle's layers lie side by
// side, in the dense heap with their points. A layer never moves while it lives; each is reached through its slot
// as through a pointer.
class ParticleLayers {
public:
    class Slot {
    public:
        Slot(Particle& owner, int32_t index, const CurrentTime& time) : layer_(owner, index, time) {}
        ParticleLayer* operator->() { return &layer_; }
        const ParticleLayer* operator->() const { return &layer_; }
        ParticleLayer& operator*() { return layer_; }
        const ParticleLayer& operator*() const { return layer_; }

    private:
        ParticleLayer layer_;
    };

    ParticleLayers() = default;
    ~ParticleLayers() { release(); }
    ParticleLayers(const ParticleLayers&) = delete;
    ParticleLayers& operator=(const ParticleLayers&) = delete;

    // Drops every layer and makes room for `capacity` in a new block.
    void reserve(std::size_t capacity);
    // The next layer in the room made; false (nothing made) when it is full.
    bool emplace_back(Particle& owner, int32_t index, const CurrentTime& time);
    // Every layer destroyed, last first, and the block given back.
    void clear() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Slot& operator[](std::size_t i) { return slots_[i]; }
    const Slot& operator[](std::size_t i) const { return slots_[i]; }
    // Layer `i`, or std::out_of_range past the last.
    Slot& at(std::size_t i) { return slots_[checked(i)]; }
    const Slot& at(std::size_t i) const { return slots_[checked(i)]; }
    Slot& back() { return slots_[size_ - 1]; }
    Slot* begin() { return slots_; }
    Slot* end() { return slots_ + size_; }
    const Slot* begin() const { return slots_; }
    const Slot* end() const { return slots_ + size_; }

private:
    void release();
    std::size_t checked(std::size_t i) const;

    Slot* slots_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class Particle : public GameObject, public bind::Lifetime {
public:
    static constexpr int NameSize = 128;

    // A particle named `name` of the data in `data` (none: no layers) for
    // `scene` (0 for none); not yet initialised.
    explicit Particle(const char* name, ParticleDataSlot* data = nullptr, ObjectHandle scene = {});
    ~Particle() override;

    // Particles are made and walked by the thousand: they live in the dense
    // heap beside their layers and points.
    static void* operator new(std::size_t bytes) { return denseheap::allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { denseheap::deallocate(block, bytes); }

    // A scene particle, named "auto_particle_%08X" when `autoName`; null when the
    // data slot is flagged invalid. A null scene is reported and leaves it without one.
    static std::unique_ptr<Particle> create(bool autoName, const char* name, ParticleDataSlot& data, Scene* scene);
    // A still-frame item's particle, outside the object table.
    static std::unique_ptr<Particle> createForStillFrame(bool autoName, ParticleDataSlot& data, const char* name);

    GameObjectKind kind() const override { return GameObjectKind::Particle; }
    const char* name() const override { return name_; }
    ObjectHandle ownerHandle() const override;
    bool push() override;
    bool pop(int32_t reason) override;
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    // The one-shot watch: finished on the first frame without points after some.
    bool updateFrame(const CurrentTime& time, int32_t flags) override;
    // Emission, simulation, bounds and the visibility table's update.
    bool updateRender(const CurrentTime& time, int32_t flags) override;
    // Clears the refresh request.
    bool setupLighting() override;
    bool release() override;

    // Places the effect and makes its layers (unless `transformOnly`); a scene
    // particle registers in its scene's visibility table.
    bool initialize(const Matrix43& matrix, bool transformOnly, const CurrentTime& time);
    // A move of more than 0.1 on any axis asks for refresh, visibility and bounds.
    bool setMatrix(const Matrix43& matrix);
    bool setScale(const Vector& v, const CurrentTime& time);
    // False ("Particle with name [%s] already exist in this scene") when another
    // particle of the scene has the name.
    bool setName(const char* name);
    // Showing pushes the particle only while its scene is pushed (or it has
    // none, as a still-frame particle): a popped scene's push pushes it later.
    void setVisible(bool show, bool quiet);
    void setPause(bool pause, bool quiet);
    void resetLayers(const CurrentTime& time);
    void restartLayers();
    // The drawn flag of this frame: live and some layer has visible points.
    bool testVisibility();
    // Draws layer `index` (the render context's items): false unless the
    // particle is live, the data there, the layer enabled and its material allocated.
    bool renderLayer(int32_t index);
    // Draws every enabled layer (still-frame items); false unless live with data.
    bool renderLayers();
    // Every layer one emitter period in advance.
    void preRollLayers();
    // Plays the data's sound once the effect emits.
    void playSound();
    // Gives every layer `source` for its random draws.
    void setRandomSource(ParticleRandomSource& source);
    ParticleRandomSource& randomSource() const { return *random_; }

    // Asks for what `pass` reads of this particle, one stage at a time: 0 the
    // particle's own fields; 1 its layers' fields and its visibility table
    // entry; 2 the entry's layer answers and the first points a pass reads.
    // Each stage reads only what the one before asked for, so a pass over many
    // particles asks for stage 0 of a particle a few places ahead, stage 1 of
    // the next nearer one, and so on. The drawing draws layer `drawn` and asks
    // for that layer alone, with its material.
    static constexpr int Stages = 3;
    void prefetchStage(int stage, ParticlePass pass, int32_t drawn = 0) const;

    // The particle's entry in its scene's visibility table, or null.
    const PVSObjectEntry* visibilityEntry() const;

    // The data with its header loaded, or null.
    Q7ParticleData* data() const;
    bool hasFlag(uint32_t bit) const { return (flags & bit) != 0; }
    Scene* owningScene() const;
    int32_t layerCount() const { return static_cast<int32_t>(layerBounds.size()); }

    // The fields every pass of a frame reads come first, together on few cache lines.
    uint32_t flags = 0;
    // The index in the scene's visibility table, -1 while not registered.
    int32_t pvsIndex = -1;
    ParticleDataSlot* dataSlot = nullptr;
    ObjectHandle scene;
    int32_t sortKey = 0;
    ParticleLayers layers;
    // One box per layer, around its points: what the visibility table tests.
    DenseVector<IntersectionOBBox> layerBounds;
    // Translation of the last significant move.
    Vector position;
    Matrix43 matrix = Matrix43::identity();
    Matrix43 inverse = Matrix43::identity();
    // Texture of layers whose material names "$source$"; set by still-frame items.
    const TextureHandlerRef* sourceTexture = nullptr;
    // Local emitter positions of still-frame items.
    std::vector<Vector> emitterPositions;
    float density = 1.0f;
    char spareName[NameSize] = {};
    // Where its render context's list held the particle when last looked up:
    // a hint, checked before it is used.
    int32_t contextPlace = -1;

private:
    // Makes the layers for the data's layer count.
    void makeLayers(const CurrentTime& time);
    void updateLink();
    int readLayers(DataStream& stream, const CurrentTime& time);

    char name_[NameSize] = {};
    ParticleRandomSource* random_;
};

struct lua_State;

// Registers the script class "Particle": showing, pausing, resetting, moving
// and linking a particle, and keeping it out of a sprite's view.
void registerParticleScript(lua_State* state);
