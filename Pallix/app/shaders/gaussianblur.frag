#version 440
// One pass of a separable Gaussian blur: nine taps along `delta`, a texel step in texture
// coordinates (across in one pass, down in the other).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 delta;
};
layout(binding = 1) uniform sampler2D source;

void main() {
    // exp(-i^2 / 8) for i = 0..4, normalised over the nine taps.
    const float weight[5] = float[](0.2042, 0.1801, 0.1239, 0.0664, 0.0276);
    vec4 color = texture(source, qt_TexCoord0) * weight[0];
    for (int i = 1; i < 5; ++i) {
        color += texture(source, qt_TexCoord0 + float(i) * delta) * weight[i];
        color += texture(source, qt_TexCoord0 - float(i) * delta) * weight[i];
    }
    fragColor = color * qt_Opacity;
}
