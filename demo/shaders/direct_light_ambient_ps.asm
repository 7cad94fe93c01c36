// One direct light in the first pass of a material that keeps its ambient:
// the light's part as in the direct light's program, plus the diffuse texture
// times the ambient colour.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vColorDiffuse c0 float4
constant vLightDirection c1 float4
constant vColorAmbient c2 float4
dcl t0.xy
dcl t1.xyz
dcl_2d s0
texld r0, t0, s0
nrm r1.xyz, t1
dp3_sat r2.x, r1, -c1
mul r3.rgb, r0, c0
mul r3.rgb, r3, r2.x
mul r4.rgb, r0, c2
add r3.rgb, r3, r4
mov r3.a, r0.a
mov oC0, r3
