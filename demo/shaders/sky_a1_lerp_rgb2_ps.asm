// The stars under clouds: the star layer, then the cloud layer's colour over it
// by the cloud texture's alpha.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant sLightMap s1 sampler2D
constant vColorAmbient c0 float4
constant vColorDiffuse c1 float4
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mul r2.rgb, r0.a, c0
mul r3.rgb, r1, c1
lrp r4.rgb, r1.a, r3, r2
mov r4.a, c0.a
mov oC0, r4
