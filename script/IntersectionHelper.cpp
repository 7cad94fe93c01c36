/*
 * Turns two screen rectangles into oriented boxes in the plane z = 0 and runs the box test on
 * them, so the turn angles count.
 */
#include "script/IntersectionHelper.h"

#include "core/Logger.h"
#include "script/Intersection.h"

namespace {

IntersectionOBBox boxOf(const IntersectionHelperData2D& record)
{
    Matrix43 matrix = Matrix43::identity();
    matrix.setRotationAxisAngle(record.angle * DegreesToRadians, 0.0f, 0.0f, 1.0f);
    matrix.translation() = {record.x + record.width * 0.5f, record.y + record.height * 0.5f, 0.0f};
    IntersectionOBBox box;
    // Width and height go in as half sizes: x = 0 with width 10 gives center 5 and, unturned, a
    // reach from −5 to 15.
    box.setTransformExtents(matrix, Vector{record.width, record.height, 1.0f});
    return box;
}

} // namespace

bool IntersectionHelperData2D::setup(const ItemPlacement* item, float marginX, float marginY)
{
    if (!item)
        return engineLog().error("Can't setup intersection helper: object pointer nul or invalid");
    x = item->x - marginX;
    y = item->y - marginY;
    width = item->width + 2.0f * marginX;
    height = item->height + 2.0f * marginY;
    angle = item->angle;
    return true;
}

bool IntersectionHelper::testBox2Box() const
{
    return boxOf(box1).test(boxOf(box2));
}
