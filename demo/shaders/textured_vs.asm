// The generic textured vertex program: the position through the
// world-view-projection matrix, the first texture coordinates passed on.
vs_2_0
constant mWorldViewProjection c0 float4x4
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0.xy, v1
