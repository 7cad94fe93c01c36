// A shadow laid onto a receiving element: the position through the
// world-view-projection matrix, and the world position through the shadow
// matrix, which gives the coordinates within the projection's atlas cell.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant mWorld c4 float4x4
constant mShadow c8 float4x4
dcl_position v0
m4x4 oPos, v0, c0
m4x4 r0, v0, c4
m4x4 oT0, r0, c8
