// A shadow laid onto a receiving element: the cell coordinates kept inside
// the cell and placed in the atlas (vTT0: cell width, height and corner), the
// caster's coverage there times the shadow's strength (vTT1.x) as the opacity
// of the shadow colour.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vTT0 c0 float4
constant vTT1 c1 float4
constant vColorAmbient c2 float4
dcl t0.xy
dcl_2d s0
mov_sat r0.xy, t0
mad r0.xy, r0, c0, c0.zwzw
texld r1, r0, s0
mul_sat r2.a, r1.a, c1.x
mov r2.rgb, c2
mov oC0, r2
