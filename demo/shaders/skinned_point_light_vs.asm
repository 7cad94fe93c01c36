// One point light on a skinned model: the position and the normal moved by the
// vertex's bone, then as the point light's program: the vector to the light in
// object space, scaled by the light's inverse radius, and the normal go to the
// pixel program.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant vObjectSpaceLightPos c4 float4
constant vInvLightRadius c5 float4
constant mBones c8 float4x3[16]
def c6, 3, 1, 0, 0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_blendindices v3
mul r0.x, v3.x, c6.x
mova a0.x, r0.x
m4x3 r1.xyz, v0, c[a0.x + 8]
mov r1.w, c6.y
m3x3 r2.xyz, v1, c[a0.x + 8]
m4x4 oPos, r1, c0
mov oT0.xy, v2
sub r0.xyz, c4, r1
mul oT1.xyz, r0, c5.x
mov oT2.xyz, r2
