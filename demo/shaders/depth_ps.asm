// The depth-of-field depth pass: how blurred the point is at its distance z
// ahead of the camera, written to the alpha the post effect reads. vTT0 holds
// 1 / (focus - near limit), the focus, 1 / (far limit - focus) and the far
// blur: nearer than the focus the blur grows to 1 at the near limit, farther
// it grows to the far blur at the far limit, the blur the frame's clear gives
// the background. Stored as 0.5 in focus, toward 0 nearer and toward 1 farther.
ps_2_0
constant vTT0 c0 float4
def c1, 0.5, 0, 0, 0
dcl t1.x
sub r0.x, t1.x, c0.y
mul_sat r1.x, r0.x, c0.z
mul r1.x, r1.x, c0.w
mul_sat r1.y, -r0.x, c0.x
sub r2.x, r1.x, r1.y
mad r3, r2.x, c1.x, c1.x
mov oC0, r3
