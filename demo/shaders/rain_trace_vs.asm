// The rain map's top-down pass: the position through the top-down
// world-view-projection; the world height above the base (vTT0.y) in
// thousandths of a unit goes on in t0.x.
vs_2_0
constant mWorld c0 float4x4
constant mWorldViewProjection c4 float4x4
constant vTT0 c8 float4
def c9, 1000, 0, 0, 1
dcl_position v0
m4x4 oPos, v0, c4
m4x4 r0, v0, c0
sub r1.x, r0.y, c8.y
mul oT0.x, r1.x, c9.x
mov oT0.yzw, c9.y
