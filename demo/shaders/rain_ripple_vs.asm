// Rain streaks: an upright quad turned toward the camera, its corner (t0)
// spread along the camera's left axis and straight up. It hangs at its top
// height for the played frames of its period (t1.y) and then falls to the
// surface by the period's end.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant mViewInverse c4 float4x4
constant vTT0 c8 float4
constant vFalloff c9 float4
constant fTime c10 float4
def c11, 1, 0, 2, 0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_texcoord1 v3
mul r0.x, v2.x, c8.x
mov r0.yzw, c11.y
m3x3 r1.xyz, r0, c4
mul r3.x, v2.y, c8.y
add r1.y, r1.y, r3.x
add r1.xyz, r1, v0
add r2.x, v1.x, c10.x
rcp r2.y, v3.y
mul r2.z, r2.x, r2.y
frc r2.z, r2.z
mul r2.x, r2.z, v3.y
sub r2.x, r2.x, c9.x
max r2.x, r2.x, c11.y
sub r2.w, v3.y, c9.x
sub r2.w, r2.w, r2.x
mad r1.y, r2.w, c9.z, r1.y
mov r1.w, c11.x
m4x4 oPos, r1, c0
mul oT0.x, v2.x, c11.z
sub oT0.y, c11.x, v2.y
