// True-colour drawing for the sample issue's pictures, and its reduction to a picture's own
// palette: a median cut chooses the colours of the entries the reader's fixed colours leave
// free, and error diffusion shades between them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace art {

struct Colour {
    double r = 0, g = 0, b = 0;  // 0..1
};
inline Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Colour lerp(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double smoothstep(double a, double b, double v) {
    const double t = clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// A colour from 8-bit components, which is how the gradients below are written.
constexpr Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// A gradient through evenly spaced stops; t outside 0..1 takes the end colours.
struct Gradient {
    std::vector<Colour> stops;
    Colour at(double t) const {
        t = clamp01(t) * static_cast<double>(stops.size() - 1);
        const size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
        return lerp(stops[i], stops[i + 1], t - static_cast<double>(i));
    }
};

struct Image {
    unsigned w, h;
    std::vector<Colour> px;
    Image(unsigned width, unsigned height) : w(width), h(height), px(size_t{width} * height) {}
    Colour& at(unsigned x, unsigned y) { return px[size_t{y} * w + x]; }
};

// A PCX file of the image in a palette of its own: the reader's fixed colours at their
// places, the other entries chosen for the image.
std::vector<uint8_t> to_pcx(const Image& image);

}  // namespace art
