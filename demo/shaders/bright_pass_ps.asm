// The bloom's bright pass: of each channel only what lies above the threshold
// (vTT0.x, the first of the sky's bloom values), times the gain (vTT0.y); the
// third value keeps that much of the glow's own colour, the rest its grey. What
// lies below the threshold gives black, which the additive bloom leaves as it is.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vTT0 c0 float4
def c1, 0.299, 0.587, 0.114, 0
def c2, 0, 0, 0, 1
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
sub r1.rgb, r0, c0.x
max r1.rgb, r1, c2
mul r1.rgb, r1, c0.y
dp3 r2.x, r1, c1
lrp r3.rgb, c0.z, r1, r2.x
mov r3.a, c2.w
mov oC0, r3
