// The depth-of-field depth pass: the position through the
// world-view-projection matrix; its w, the distance ahead of the camera, and
// the first texture coordinates go to the pixel program.
vs_2_0
constant mWorldViewProjection c0 float4x4
dcl_position v0
dcl_texcoord v1
m4x4 r0, v0, c0
mov oPos, r0
mov oT0.xy, v1
mov oT1.x, r0.w
