// One point light: the vector to the light in object space, scaled by the
// light's inverse radius, and the normal go to the pixel program.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant vObjectSpaceLightPos c4 float4
constant vInvLightRadius c5 float4
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
mov oT0.xy, v2
sub r0.xyz, c4, v0
mul oT1.xyz, r0, c5.x
mov oT2.xyz, v1
