// The Gaussian blur of the post effects and of the soft shadows along one
// axis: thirteen taps of the source (GaussianFilter: each tap's offset in x
// and y and its weight in z), weighed and summed in every channel, so that an
// alpha-only source keeps its alpha.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant GaussianFilter c0 float4[13]
dcl t0.xy
dcl_2d s0
add r0.xy, t0, c0
texld r1, r0, s0
mul r2, r1, c0.z
add r0.xy, t0, c1
texld r1, r0, s0
mad r2, r1, c1.z, r2
add r0.xy, t0, c2
texld r1, r0, s0
mad r2, r1, c2.z, r2
add r0.xy, t0, c3
texld r1, r0, s0
mad r2, r1, c3.z, r2
add r0.xy, t0, c4
texld r1, r0, s0
mad r2, r1, c4.z, r2
add r0.xy, t0, c5
texld r1, r0, s0
mad r2, r1, c5.z, r2
add r0.xy, t0, c6
texld r1, r0, s0
mad r2, r1, c6.z, r2
add r0.xy, t0, c7
texld r1, r0, s0
mad r2, r1, c7.z, r2
add r0.xy, t0, c8
texld r1, r0, s0
mad r2, r1, c8.z, r2
add r0.xy, t0, c9
texld r1, r0, s0
mad r2, r1, c9.z, r2
add r0.xy, t0, c10
texld r1, r0, s0
mad r2, r1, c10.z, r2
add r0.xy, t0, c11
texld r1, r0, s0
mad r2, r1, c11.z, r2
add r0.xy, t0, c12
texld r1, r0, s0
mad r2, r1, c12.z, r2
mov oC0, r2
