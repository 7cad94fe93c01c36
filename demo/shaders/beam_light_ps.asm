// One direct light with a mask: the direct light's part, times the light's
// mask at the point's place across the box and its attenuation at the point's
// depth along it.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant sLightMaskMap s1 sampler2D
constant sLightAttenuationMap s2 sampler2D
constant vColorDiffuse c0 float4
constant vLightDirection c1 float4
def c3, 0.5, 0, 0, 0
dcl t0.xy
dcl t1.xyz
dcl t2.xyz
dcl_2d s0
dcl_2d s1
dcl_2d s2
texld r0, t0, s0
texld r5, t2, s1
mov r6.x, t2.z
mov r6.y, c3.x
texld r6, r6, s2
nrm r1.xyz, t1
dp3_sat r2.x, r1, -c1
mul r2.x, r2.x, r5.x
mul r2.x, r2.x, r6.x
mul r3.rgb, r0, c0
mul r3.rgb, r3, r2.x
mov r3.a, r0.a
mov oC0, r3
