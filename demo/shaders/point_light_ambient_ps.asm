// One point light in the first pass of a material that keeps its ambient:
// the light's part as in the point light's program, plus the diffuse texture
// times the ambient colour, so that the sides the light does not reach show
// the light set's ambient rather than black.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vColorDiffuse c0 float4
constant vColorAmbient c2 float4
def c1, 1, 0, 0, 0
dcl t0.xy
dcl t1.xyz
dcl t2.xyz
dcl_2d s0
texld r0, t0, s0
nrm r1.xyz, t2
dp3 r2.x, t1, t1
rsq r2.y, r2.x
mul r3.xyz, t1, r2.y
dp3_sat r4.x, r1, r3
add_sat r4.y, c1.x, -r2.x
mul r4.x, r4.x, r4.y
mul r5.rgb, r0, c0
mul r5.rgb, r5, r4.x
mul r6.rgb, r0, c2
add r5.rgb, r5, r6
mov r5.a, r0.a
mov oC0, r5
