// Rain splashes: a quad facing the camera at each sample, its corner (t0)
// spread along the camera's left and up axes by the quad size. The drop plays
// the played frames of its texture column (t1.x) once per period (t1.y) from
// its phase shift (the normal's x); for the rest of the period v is 1.
vs_2_0
constant mWorldViewProjection c0 float4x4
constant mViewInverse c4 float4x4
constant vTT0 c8 float4
constant vFalloff c9 float4
constant fTime c10 float4
def c11, 1, 0, 0, 0
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_texcoord1 v3
mul r0.xy, v2, c8
mov r0.zw, c11.y
m3x3 r1.xyz, r0, c4
add r1.xyz, r1, v0
mov r1.w, c11.x
m4x4 oPos, r1, c0
add r2.x, v1.x, c10.x
rcp r2.y, v3.y
mul r2.z, r2.x, r2.y
frc r2.z, r2.z
mul r2.x, r2.z, v3.y
min r2.x, r2.x, c9.x
frc r2.y, r2.x
sub r2.x, r2.x, r2.y
add r2.x, r2.x, v2.y
mul r2.x, r2.x, c9.y
min oT0.y, r2.x, c11.x
mov oT0.x, v3.x
