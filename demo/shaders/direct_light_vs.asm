// One direct light: the normal goes to the pixel program.
vs_2_0
constant mWorldViewProjection c0 float4x4
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
mov oT0.xy, v2
mov oT1.xyz, v1
