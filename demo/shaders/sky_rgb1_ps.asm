// One sky layer: the texture's colour times the layer colour.
ps_2_0
constant sDiffuseMap s0 sampler2D
constant vColorAmbient c0 float4
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mul r1.rgb, r0, c0
mov r1.a, c0.a
mov oC0, r1
