// One direct light with a mask: as the direct light's program, and the
// position in the light's box (its mask's coordinates and its depth, 0 to 1)
// goes to the pixel program.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant mLightTransform c4 float4x4
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
mov oT0.xy, v2
mov oT1.xyz, v1
m4x4 r0, v0, c4
mov oT2.xyz, r0
