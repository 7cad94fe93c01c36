// The rain map's height encoding: h thousandths of a unit (t0.x) become
// red = floor(h / 65025), green = floor of the rest / 255 and blue the rest
// after that, each in units of 1/255; alpha is full.
ps_2_0
def c0, 0.0000153787005, 65025, 0.00392156886, 255
def c1, 0, 0, 0, 1
dcl t0.x
mul r0.x, t0.x, c0.x
frc r0.y, r0.x
sub r0.x, r0.x, r0.y
mad r1.x, r0.x, -c0.y, t0.x
mul r1.y, r1.x, c0.z
frc r1.z, r1.y
sub r1.y, r1.y, r1.z
mad r1.z, r1.y, -c0.w, r1.x
mov r2, c1
mul r2.x, r0.x, c0.z
mul r2.y, r1.y, c0.z
mul r2.z, r1.z, c0.z
mov oC0, r2
