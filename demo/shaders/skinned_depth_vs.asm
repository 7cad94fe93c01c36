// The depth-of-field depth pass for skinned models: the position moved by the
// one bone its vertex names (three registers a bone), then as for the others.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant mBones c8 float4x3[16]
def c6, 3, 1, 0, 0
dcl_position v0
dcl_texcoord v1
dcl_blendindices v2
mul r0.x, v2.x, c6.x
mova a0.x, r0.x
m4x3 r1.xyz, v0, c[a0.x + 8]
mov r1.w, c6.y
m4x4 r2, r1, c0
mov oPos, r2
mov oT0.xy, v1
mov oT1.x, r2.w
