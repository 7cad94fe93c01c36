// The sky dome's vertex program for one layer: the position through the
// world-view-projection matrix, each layer's coordinates the dome's scaled
// and offset by its transform (su, sv, ou, ov).
vs_2_0
constant mWorldViewProjection c0 float4x4
constant vTT0 c4 float4
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mad oT0.xy, v1, c4, c4.zw
