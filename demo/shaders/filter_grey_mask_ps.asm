// Still-frame filter: the item's colour (twice texture times vertex colour, as
// the fixed stages make it) faded toward its grey by the filter parameter.
// The mask sampler's alpha multiplies the item's alpha.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant sLightMap s1 sampler2D
constant vTT1 c0 float4
def c1, 0.299, 0.587, 0.114, 0
dcl t0.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r4, t0, s1
mul r1, r0, v0
add r1.rgb, r1, r1
dp3 r2, r1, c1
lrp r3.rgb, c0.x, r2, r1
mul r3.a, r1.a, r4.a
mov oC0, r3
