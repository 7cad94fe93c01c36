// One point light: the diffuse texture times the light's colour, the cosine of
// the light's angle to the surface and 1 - (distance / radius)^2.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vColorDiffuse c0 float4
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
mov r5.a, r0.a
mov oC0, r5
