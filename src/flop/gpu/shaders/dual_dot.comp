#version 450
// Row sums of equity x reach and overlap x reach, one invocation per row.
// Four independent partial sums per output keep the adds from forming one
// long dependency chain; the tail columns go to the first.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer EquityBuf { float equity[]; };
layout(std430, set = 0, binding = 1) readonly buffer OverlapBuf { float overlap[]; };
layout(std430, set = 0, binding = 2) readonly buffer ReachBuf { float reach[]; };
layout(std430, set = 0, binding = 3) buffer EqOutBuf { float eq_out[]; };
layout(std430, set = 0, binding = 4) buffer OlOutBuf { float ol_out[]; };
layout(std140, set = 0, binding = 5) uniform Params {
    uint n_rows;
    uint n_cols;
} params;

void main() {
    uint r = gl_GlobalInvocationID.x;
    if (r >= params.n_rows) {
        return;
    }
    uint n = params.n_cols;
    uint base = r * n;
    float eq0 = 0.0, eq1 = 0.0, eq2 = 0.0, eq3 = 0.0;
    float ol0 = 0.0, ol1 = 0.0, ol2 = 0.0, ol3 = 0.0;
    uint steps = n / 4u;
    for (uint k = 0u; k < steps; ++k) {
        uint j = 4u * k;
        eq0 += equity[base + j] * reach[j];
        eq1 += equity[base + j + 1u] * reach[j + 1u];
        eq2 += equity[base + j + 2u] * reach[j + 2u];
        eq3 += equity[base + j + 3u] * reach[j + 3u];
        ol0 += overlap[base + j] * reach[j];
        ol1 += overlap[base + j + 1u] * reach[j + 1u];
        ol2 += overlap[base + j + 2u] * reach[j + 2u];
        ol3 += overlap[base + j + 3u] * reach[j + 3u];
    }
    for (uint j = 4u * steps; j < n; ++j) {
        eq0 += equity[base + j] * reach[j];
        ol0 += overlap[base + j] * reach[j];
    }
    eq_out[r] = ((eq0 + eq1) + eq2) + eq3;
    ol_out[r] = ((ol0 + ol1) + ol2) + ol3;
}
