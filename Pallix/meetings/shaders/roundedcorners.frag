#version 440
// Draws the source with its corners rounded to `radius` (in pixels of `size`), edges smoothed over
// one pixel.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    float radius;
};
layout(binding = 1) uniform sampler2D source;

void main() {
    vec2 half_size = size * 0.5;
    vec2 corner = abs(qt_TexCoord0 * size - half_size) - (half_size - vec2(radius));
    float distance = length(max(corner, 0.0)) - radius;
    float coverage = clamp(0.5 - distance, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * (coverage * qt_Opacity);
}
