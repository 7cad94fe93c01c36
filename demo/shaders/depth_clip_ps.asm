// The depth-of-field depth pass of blended and alpha-tested materials: as the
// plain one, but the texels whose diffuse alpha is below the clip (vTT1.x) are
// left out, so what shows through them keeps its own blur.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vTT0 c0 float4
constant vTT1 c1 float4
def c2, 0.5, 0, 0, 0
dcl t0.xy
dcl t1.x
dcl_2d s0
texld r4, t0, s0
sub r4, r4.a, c1.x
texkill r4
sub r0.x, t1.x, c0.y
mul_sat r1.x, r0.x, c0.z
mul r1.x, r1.x, c0.w
mul_sat r1.y, -r0.x, c0.x
sub r2.x, r1.x, r1.y
mad r3, r2.x, c2.x, c2.x
mov oC0, r3
