// The depth of field's debugging view: how blurred each point of the scene is,
// read from its alpha as the composition reads it, nearer than the focus in
// red and farther in blue; what is in focus is black.
ps_2_a
constant sDiffuseMap s0 sampler2D
def c0, -2, 1, 2, -1
def c1, 0, 0, 0, 1
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mov r1, c1
mad_sat r1.r, r0.a, c0.x, c0.y
mad_sat r1.b, r0.a, c0.z, c0.w
mov oC0, r1
