// Sky, stars and clouds: the sky and star layers both read the first texture,
// the clouds the second, blended over them by their alpha.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant sLightMap s1 sampler2D
constant vColorAmbient c0 float4
constant vColorDiffuse c1 float4
constant vColorSpecular c2 float4
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s0
texld r2, t2, s1
mul r3.rgb, r0, c0
mad r3.rgb, r1.a, c1, r3
mul r4.rgb, r2, c2
lrp r5.rgb, r2.a, r4, r3
mov r5.a, c0.a
mov oC0, r5
