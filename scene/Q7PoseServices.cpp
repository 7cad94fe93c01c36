// The small pose services: a pose on the screen, the kind of a camera pose, the
// height of a point above a volume's floor, and the default animation of a
// character model.

#include <cmath>
#include <string>

#include "core/GameCore.h"
#include "core/StringHelper.h"
#include "core/TextUtils.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

// An empty suffix matches every text, which cameraKind uses for its default kind.
bool endsWithText(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first name of `names` holding `pattern` (with no separator after it)
// that is no face animation; empty when none.
std::string firstAnimationWith(const NameList& names, std::string_view pattern)
{
    NameList found;
    StringHelper::filter(names, found, pattern, false, -1);
    for (const std::string& name : found) {
        // Names with ".face" anywhere in them are passed over, so a face animation is not returned
        // even if it holds the pattern.
        if (name.find(".face") == std::string::npos)
            return name;
    }
    return {};
}

} // namespace

void Q7Pose::getScreenPosition(const Q7Pose& pose, float& x, float& y)
{
    GameCore& core = GameCore::instance();
    const Vector& position = pose.matrix.translation();
    // While a saved game is being restored the scene is not asked for its camera. The result is
    // then the pose's plain world x and y, as it is when there is no camera.
    const Scene* scene = core.restoringSavedGame() ? nullptr : core.currentScene();
    const CameraCore* camera = scene ? scene->camera() : nullptr;
    if (!camera) {
        x = position.x;
        y = position.y;
        return;
    }
    camera->projectToScreen(position, x, y);
}

int32_t Q7Pose_Camera::cameraKind() const
{
    // The position in this list is the kind returned, so reordering it changes the meaning of the
    // result.
    static constexpr const char* Suffixes[] = {"", ".fixed", ".line", ".pair", ".flyer"};
    const std::string_view own(name, strnlen(name, NameSize));
    int32_t kind = 0;
    // The loop runs to the end and the last match wins. The empty suffix matches first and gives
    // 0; for "gate.line" index 2 then replaces it.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(Suffixes)); ++i) {
        if (endsWithText(own, Suffixes[i]))
            kind = i;
    }
    return kind;
}

// Treats the outline as a fan of triangles around the pose's centre and answers for the first
// triangle that holds the point from above. The height is the smallest in-range distance to one of
// its corners, not to its slanted surface: corners 4, 3 and 12 below the point, with limits 0 and
// 10, give 3.
float Q7Pose_Volume::heightAbove(const Vector& point, float min, float max) const
{
    const std::vector<Vector>& corners = polygon.items;
    const Vector& centre = matrix.translation();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The modulo joins the last corner to the first and so closes the outline. With no corners
        // the loop does not run and the miss value is returned.
        const Vector* triangle[] = {&corners[i], &corners[(i + 1) % corners.size()], &centre};
        float best = 100000000.0f;
        bool qualifies = false;
        for (const Vector* corner : triangle) {
            const float h = point.y - corner->y;
            if (min < h && h < max) {
                qualifies = true;
                best = std::min(best, h);
            }
        }
        if (!qualifies)
            continue;
        // Barycentric coordinates of the point in the triangle seen from above.
        const Vector a = horizontal(*triangle[0]);
        const Vector e0 = horizontal(*triangle[2]) - a, e1 = horizontal(*triangle[1]) - a;
        const Vector e2 = horizontal(point) - a;
        const float d00 = dot(e0, e0), d01 = dot(e0, e1), d02 = dot(e0, e2), d11 = dot(e1, e1), d12 = dot(e1, e2);
        const float denominator = d00 * d11 - d01 * d01;
        // A triangle of no area from above holds no point.
        if (denominator == 0.0f)
            continue;
        // u weighs the centre and v the next corner. With corner (0,0), next corner (4,0) and
        // centre (0,4), the point (1,1) gives u = v = 0.25, which is inside. The tests are strict,
        // so a point on an edge counts as outside.
        const float u = (d11 * d02 - d01 * d12) / denominator;
        const float v = (d00 * d12 - d01 * d02) / denominator;
        if (u > 0.0f && v > 0.0f && u + v < 1.0f)
            return best;
    }
    // Heights found lie strictly above min, so with a min of -1 the miss value -2 cannot be
    // mistaken for a hit.
    return 2.0f * min;
}

// Looks for the longest piece of the name that occurs in the animation list, trying each start in
// turn and shortening from the end. The output is left untouched when the list cannot be read or
// no piece matches.
void deriveCharacterAnimation(std::string_view name, char (&out)[Q7Pose::NameSize])
{
    NameList animations;
    if (!StringHelper::listGroup(2, animations))
        return;
    std::string text = std::string(name) + ".";
    if (text.size() > Q7Pose::NameSize - 1)
        text.resize(Q7Pose::NameSize - 1);
    for (std::size_t start = 0; start < text.size(); ++start) {
        const std::size_t least = text[start] == '_' ? 5 : 4;
        if (text.size() - start < least)
            return;
        std::string part = text.substr(start);
        // Pieces of 4 characters are not looked up, nor those of 5 ending in "_". For "anna" only
        // "anna." is tried: one character less ends the loop, and the later starts are too short.
        while (part.size() > (part.back() == '_' ? 5u : 4u)) {
            NameList matching;
            StringHelper::filter(animations, matching, part, false, -1);
            if (matching.empty()) {
                part.pop_back();
                continue;
            }
            // A ".stay" animation is preferred; ".speak" is tried only when there is none.
            for (const char* suffix : {".stay", ".speak"}) {
                const std::string found = firstAnimationWith(matching, suffix);
                if (!found.empty()) {
                    copyToField(out, found);
                    return;
                }
            }
            // The first piece with any match settles the search. If it offers neither animation
            // the output becomes empty, and no shorter or later piece is tried.
            out[0] = '\0';
            return;
        }
    }
}
