// Depth of field: the sharp scene (sDiffuseMap) and its blurred copy
// (sLightMap) mixed by how blurred each point is. The depth pass leaves that in
// the scene's alpha: 0.5 in focus, toward 0 nearer and toward 1 farther, so the
// blur is |2a - 1|. The centre and seven Poisson taps are read from both
// images, the taps at up to five texels of the scene and two of the copy as the
// centre's blur grows (DOF_filterTaps and DOF_filterTapsLow give one texel's
// taps for each image's size). Each tap mixes its own sharp and blurred colours
// by its own blur; a tap nearer than the centre counts only as much as it is
// blurred, so what is sharp in front does not spread onto a blurred background.
// The centre always counts fully, so the sum of the weights is at least 1.
ps_2_a
constant sDiffuseMap s0 sampler2D
constant sLightMap s1 sampler2D
constant DOF_filterTaps c0 float4[7]
constant DOF_filterTapsLow c7 float4[7]
def c14, 2, -1, 5, 0.4
def c15, 1, 0, 0, 0
dcl t0.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t0, s1
mad r2.x, r0.a, c14.x, c14.y
abs r2.x, r2.x
mul r2.y, r2.x, c14.z
mul r2.z, r2.y, c14.w
lrp r3.rgb, r2.x, r1, r0
mov r3.a, c15.x
mad r4.xy, c0, r2.y, t0
mad r5.xy, c7, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c1, r2.y, t0
mad r5.xy, c8, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c2, r2.y, t0
mad r5.xy, c9, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c3, r2.y, t0
mad r5.xy, c10, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c4, r2.y, t0
mad r5.xy, c11, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c5, r2.y, t0
mad r5.xy, c12, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
mad r4.xy, c6, r2.y, t0
mad r5.xy, c13, r2.z, t0
texld r6, r4, s0
texld r7, r5, s1
mad r8.x, r6.a, c14.x, c14.y
abs r8.x, r8.x
lrp r9.rgb, r8.x, r7, r6
sub r8.y, r6.a, r0.a
cmp r8.z, r8.y, c15.x, r8.x
mad r3.rgb, r9, r8.z, r3
add r3.a, r3.a, r8.z
rcp r10.x, r3.a
mul r3.rgb, r3, r10.x
mov r3.a, c15.x
mov oC0, r3
