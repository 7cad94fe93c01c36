// The sky with its stars: the first texture's colour times the sky colour plus
// the second texture's alpha times the star colour.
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
mul r2.rgb, r0, c0
mad r2.rgb, r1.a, c1, r2
mov r2.a, c0.a
mov oC0, r2
