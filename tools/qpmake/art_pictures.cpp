// The sample issue's pictures and title pictures, drawn in true colour.
#include "tools/qpmake/art_pictures.h"

#include <algorithm>
#include <cmath>

#include "tools/qpmake/art_lettering.h"
#include "tools/qpmake/art_quantise.h"

namespace art {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small hash, for the stars and the terrain's noise: the same numbers on every build.
double hash01(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFFFF) / static_cast<double>(0x1000000);
}

// Value noise with smooth interpolation, and a few octaves of it.
double noise(double x, double y, int seed) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed), c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}
double fbm(double x, double y, int octaves, int seed) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise(x, y, seed + o);
        total += amplitude;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 5.3;
        amplitude *= 0.5;
    }
    return sum / total;
}

// A night sky: a deep gradient with a glow near the bottom and a sprinkle of stars.
void draw_night(Image& img, Colour top, Colour glow) {
    for (unsigned y = 0; y < img.h; ++y)
        for (unsigned x = 0; x < img.w; ++x) {
            const double t = y / static_cast<double>(img.h);
            const double dx = (x - img.w / 2.0) / img.w;
            const double g = std::exp(-((1 - t) * (1 - t) * 9 + dx * dx * 5));
            Colour c = lerp(top, glow, g);
            const double s = hash01(static_cast<int>(x), static_cast<int>(y), 7);
            if (s > 0.9975) c = lerp(c, rgb(255, 255, 255), (s - 0.9975) * 400 * (1 - g));
            img.at(x, y) = c;
        }
}

// Escape-time fractals coloured by a smooth iteration count (no steps between the counts),
// each pixel the mean of 2x2 samples.
template <typename Iterate>
std::vector<uint8_t> escape_picture(Iterate iterate, const Gradient& outside, Colour inside) {
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            Colour sum;
            for (int s = 0; s < 4; ++s) {
                const double fx = x + 0.25 + 0.5 * (s & 1), fy = y + 0.25 + 0.5 * (s >> 1);
                const double mu = iterate(fx, fy);
                sum = sum + (mu < 0 ? inside : outside.at(mu));
            }
            img.at(x, y) = sum * 0.25;
        }
    return to_pcx(img);
}

// The smooth count of z := z^2 + c from z0, scaled to 0..1 over `limit` steps; -1 inside.
double smooth_count(double zr, double zi, double cr, double ci, int limit) {
    for (int n = 0; n < limit; ++n) {
        const double r2 = zr * zr, i2 = zi * zi;
        if (r2 + i2 > 256) {
            const double mu = n + 1 - std::log2(std::log2(r2 + i2) / 2);
            return std::sqrt(std::max(mu, 0.0) / limit);
        }
        zi = 2 * zr * zi + ci;
        zr = r2 - i2 + cr;
    }
    return -1;
}

}  // namespace

std::vector<uint8_t> title_first(const std::vector<uint8_t>& font, const std::string& magazine) {
    Image img(640, 480);
    draw_night(img, rgb(6, 6, 28), rgb(150, 60, 110));
    // A horizon of soft hills below the glow.
    for (unsigned x = 0; x < 640; ++x) {
        const double ridge = 420 - 30 * fbm(x / 90.0, 0.5, 4, 3);
        for (unsigned y = 0; y < 480; ++y) {
            const double a = smoothstep(ridge - 1, ridge + 1, y + 0.5);
            if (a > 0) img.at(x, y) = lerp(img.at(x, y), lerp(rgb(30, 14, 40), rgb(8, 4, 16), (y - ridge) / 60.0), a);
        }
    }
    const Gradient gold{{rgb(255, 250, 210), rgb(255, 214, 90), rgb(232, 140, 30), rgb(255, 200, 80), rgb(255, 240, 190)}};
    if (!magazine.empty()) {
        // A magazine of the author's own: its name alone, as large as fits the screen's width.
        Lettering name(font, magazine, 0, 6.8);
        const double scale = std::min(6.8, 600.0 / std::max(1.0, name.advance));
        name = Lettering(font, magazine, 240 - 8 * scale, scale);
        name.x0 = (640 - name.width()) / 2 - 6;
        draw_lettering(img, name, gold, rgb(150, 50, 40), 10 * scale / 6.8);
        return to_pcx(img);
    }
    Lettering logo(font, "QUILLORPOST", 125, 6.8);
    logo.x0 = (640 - logo.width()) / 2 - 6;
    draw_lettering(img, logo, gold, rgb(150, 50, 40), 10);
    const Gradient ice{{rgb(230, 250, 255), rgb(120, 200, 255), rgb(200, 240, 255)}};
    Lettering issue(font, "issue 67", 290, 4.5);
    issue.x0 = (640 - issue.width()) / 2 - 3;
    draw_lettering(img, issue, ice, rgb(20, 40, 110), 5);
    return to_pcx(img);
}

std::vector<uint8_t> title_second(const std::vector<uint8_t>& font) {
    Image img(640, 480);
    // Curtains of an aurora over a dark sea-blue sky, brightest around the middle line.
    draw_night(img, rgb(2, 10, 24), rgb(20, 50, 80));
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            // The curtain's lower hem waves across the sky; its rays rise from the hem and fade
            // upwards, green near the hem and violet high up.
            const double hem = 250 + 40 * std::sin(x / 110.0) + 18 * std::sin(x / 37.0 + 1.3);
            const double above = (hem - y) / 150.0;
            if (above < -0.1) continue;
            const double rays = 0.35 + 0.65 * fbm(x / 9.0 + 3 * std::sin(x / 80.0), 0.3, 3, 5);
            const double glow = smoothstep(-0.1, 0.02, above) * std::exp(-std::max(above, 0.0) * 2.2) * rays;
            const Colour aurora = lerp(rgb(60, 240, 150), rgb(140, 70, 220), clamp01(above * 0.9));
            img.at(x, y) = img.at(x, y) + aurora * (0.55 * glow);
        }
    const Gradient white{{rgb(255, 255, 255), rgb(210, 235, 255), rgb(160, 200, 240)}};
    Lettering title(font, "a disk magazine", 200, 4.5);
    title.x0 = (640 - title.width()) / 2 - 3;
    draw_lettering(img, title, white, rgb(20, 60, 90), 5);
    const Gradient soft{{rgb(255, 230, 160), rgb(255, 200, 120)}};
    Lettering line(font, "made entirely of our own bytes", 300, 2);
    line.x0 = (640 - line.width()) / 2 - 1;
    draw_lettering(img, line, soft, rgb(60, 30, 20), 2);
    return to_pcx(img);
}

std::vector<uint8_t> picture_fractal() {
    // Seahorse valley at dawn: night blue far from the set, through rose and orange to a
    // pale gold at its edge.
    const Gradient dawn{{rgb(8, 10, 40), rgb(40, 30, 100), rgb(150, 60, 130), rgb(240, 110, 90), rgb(255, 180, 80),
                         rgb(255, 235, 170), rgb(255, 255, 235)}};
    return escape_picture(
        [](double x, double y) {
            const double cr = -0.7445 + (x - 320) * 0.010 / 640, ci = 0.1115 + (y - 240) * 0.010 / 640;
            return smooth_count(0, 0, cr, ci, 600);
        },
        dawn, rgb(4, 4, 16));
}

std::vector<uint8_t> picture_julia() {
    // The Julia set of c = -0.8 + 0.156i in violet and ice.
    const Gradient ice{{rgb(10, 0, 30), rgb(60, 20, 110), rgb(120, 70, 200), rgb(110, 180, 255), rgb(220, 250, 255), rgb(255, 255, 255)}};
    return escape_picture(
        [](double x, double y) { return smooth_count((x - 320) * 3.2 / 640, (y - 240) * 3.2 / 640, -0.8, 0.156, 300); }, ice,
        rgb(255, 250, 230));
}

std::vector<uint8_t> picture_rings() {
    // Rings on water: three drops whose ripples cross, lit from the top-left, seen from above.
    struct Drop {
        double x, y, wavelength, phase;
    };
    const Drop drops[3] = {{170, 160, 46, 0}, {480, 290, 38, 1.7}, {300, 440, 30, 0.6}};
    auto height = [&](double x, double y) {
        double h = 0;
        for (const Drop& d : drops) {
            const double r = std::hypot(x - d.x, y - d.y);
            h += std::sin(r / d.wavelength * 2 * kPi - d.phase) * std::exp(-r / 180) * smoothstep(0, 30, r);
        }
        return h;
    };
    const Gradient water{{rgb(0, 20, 40), rgb(0, 60, 90), rgb(20, 120, 140), rgb(120, 210, 210), rgb(240, 255, 250)}};
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const double hx = height(x + 1.0, y) - height(x - 1.0, y), hy = height(x, y + 1.0) - height(x, y - 1.0);
            // The surface normal (-hx, -hy, k) against a light from up and to the left.
            const double nx = -hx * 3, ny = -hy * 3, nz = 1, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            const double lx = -0.5, ly = -0.6, lz = 0.62;
            const double lit = clamp01((nx * lx + ny * ly + nz * lz) / len);
            img.at(x, y) = water.at(0.3 + 0.25 * y / 480.0 + (lit - 0.62) * 0.8);
        }
    return to_pcx(img);
}

std::vector<uint8_t> picture_stripes() {
    // Raster bars: seven shaded bars weaving across a dark ground, each a lit cylinder, the
    // ones in front covering those behind.
    const Colour hues[7] = {rgb(255, 70, 70), rgb(255, 160, 40), rgb(250, 230, 60), rgb(70, 220, 90),
                            rgb(60, 190, 255), rgb(120, 100, 255), rgb(230, 90, 230)};
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) img.at(x, y) = lerp(rgb(10, 6, 24), rgb(30, 10, 40), std::abs(y - 240.0) / 240.0);
    struct Bar {
        double phase;
        Colour hue;
    };
    std::vector<Bar> bars;
    for (int i = 0; i < 7; ++i) bars.push_back({i * 2 * kPi / 7, hues[i]});
    for (unsigned x = 0; x < 640; ++x) {
        // Depth order at this column: the bars whose swing has them in front are drawn last.
        std::vector<std::pair<double, int>> order;
        for (int i = 0; i < 7; ++i) order.push_back({std::cos(x / 160.0 + bars[i].phase), i});
        std::sort(order.begin(), order.end());
        for (const auto& [depth, i] : order) {
            const double centre = 240 + 150 * std::sin(x / 160.0 + bars[i].phase) + 25 * std::sin(x / 53.0 + i);
            const double half = 20 + 6 * depth;
            for (unsigned y = 0; y < 480; ++y) {
                const double d = (y + 0.5 - centre) / half;
                if (std::abs(d) >= 1.05) continue;
                const double edge = smoothstep(1.05, 0.95, std::abs(d));
                const double shade = std::sqrt(std::max(0.0, 1 - d * d));
                const double glint = std::pow(std::max(0.0, 1 - std::abs(d + 0.35) * 2.2), 3);
                Colour c = bars[i].hue * (0.15 + 0.85 * shade) * (0.65 + 0.35 * (depth + 1) / 2) + rgb(255, 255, 255) * (0.6 * glint);
                img.at(x, y) = lerp(img.at(x, y), c, edge);
            }
        }
    }
    return to_pcx(img);
}

std::vector<uint8_t> picture_terrain() {
    // A landscape of valleys and snowy ridges by a bay, under an evening sky, drawn column by
    // column from the front to the horizon at twice the size and scaled down. Every change of
    // ground (water, wet sand, sand, grass, rock, snow) is a blend over a band of height, so no
    // edge is a staircase, and the water is one surface: ripples lit against the sky, darker
    // near, mirroring the evening haze as it goes into the distance.
    constexpr unsigned kW = 1280, kH = 960;
    auto ground = [](double x, double z) {
        const double h = fbm(x / 180.0, z / 180.0, 6, 11);
        return 260 * h * h + 30 * fbm(x / 40.0, z / 40.0, 3, 29);
    };
    std::vector<Colour> big(size_t{kW} * kH);
    const double horizon = 330, eye = 170, sea = 55;
    const Colour haze = rgb(240, 170, 150), zenith = rgb(30, 40, 110);
    auto sky_at = [&](double y) { return lerp(zenith, haze, std::pow(clamp01(y / horizon), 2.2)); };
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) big[size_t{y} * kW + x] = sky_at(y);
    const Colour deep = rgb(14, 38, 86), shallow = rgb(30, 96, 120), foam = rgb(225, 230, 225);
    const Colour wet = rgb(150, 125, 90), sand = rgb(205, 178, 128), grass = rgb(44, 112, 44), scrub = rgb(108, 102, 62);
    const Colour rock = rgb(118, 108, 100), snow = rgb(248, 246, 255);
    for (unsigned x = 0; x < kW; ++x) {
        const double dx = (x - kW / 2.0) / (kW / 2.0);
        double lowest = kH;  // the first row not yet covered in this column
        Colour below{};      // the colour drawn there, which a new span fades down into
        bool first = true;
        for (double z = 20; z < 3000 && lowest > 0; z += 0.1 + z * 0.004) {
            const double wx = 400 + dx * z * 0.8, wz = z;
            const double land = ground(wx, wz);
            const double h = std::max(land, sea);
            const double top = horizon + (eye - h) * 600 / z;
            if (top >= lowest) continue;
            Colour c;
            if (land < sea + 1.5) {
                // Water: small waves, stretched across the view, tilt the surface; a facet
                // turned towards the viewer shows the deep colour, one turned away mirrors the
                // sky above the horizon, and the mirror grows with the distance.
                const double ripple = fbm(wx / 6.0, wz / 2.2, 3, 53) - fbm(wx / 6.0, (wz + 1.5) / 2.2, 3, 53);
                const double far = smoothstep(60, 2200, z);
                const double mirror = clamp01(0.12 + 0.6 * far + 2.5 * ripple);
                const double depth = clamp01((sea - land) / 25);
                const Colour body = lerp(shallow, deep, depth);
                c = lerp(body, sky_at(horizon - 20 - 200 * (1 - far)), mirror);
                c = lerp(c, foam, 0.35 * (1 - smoothstep(0, 1.5, sea - land)) * smoothstep(sea - 1.5, sea + 1.5, land) * (1 - far));
            } else {
                const double slope = (ground(wx + 2, wz) - ground(wx - 2, wz)) * 0.25 + (ground(wx, wz - 2) - ground(wx, wz + 2)) * 0.15;
                const double lit = clamp01(0.65 + slope * 0.12);
                const double grain = 0.92 + 0.16 * noise(wx / 1.5, wz / 1.5, 71);
                c = lerp(wet, sand, smoothstep(sea + 1.5, sea + 4, land));
                c = lerp(c, lerp(grass, scrub, clamp01((land - sea) / 95.0)), smoothstep(sea + 6, sea + 13, land));
                c = lerp(c, rock, smoothstep(140, 160, land));
                c = lerp(c, snow, smoothstep(170, 200, land));
                c = c * (lit * grain);
            }
            c = lerp(c, haze, 0.9 * smoothstep(150, 2900, z));
            // The span from this sample's top down to what is drawn already shades from this
            // colour into the nearer one, so a steep slope near the eye is no band of one colour.
            if (first) below = c, first = false;
            const int from = std::max(0, static_cast<int>(std::ceil(top)));
            for (int y = from; y < static_cast<int>(lowest); ++y)
                big[size_t(y) * kW + x] = lerp(c, below, (y - top) / (lowest - top));
            below = c;
            lowest = from;
        }
    }
    Image img(640, 480);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            const size_t i = size_t{2 * y} * kW + 2 * x;
            img.at(x, y) = (big[i] + big[i + 1] + big[i + kW] + big[i + kW + 1]) * 0.25;
        }
    return to_pcx(img);
}

std::vector<uint8_t> picture_plasma() {
    // A 320x200 plasma in a gradient that ends where it begins, so its sums of waves never
    // meet a seam. Its resolution field says 320, so the reader shows it in mode 13h.
    const Gradient glow{{rgb(20, 10, 60), rgb(120, 30, 120), rgb(240, 90, 80), rgb(255, 200, 90), rgb(255, 245, 200),
                         rgb(90, 200, 220), rgb(20, 60, 140), rgb(20, 10, 60)}};
    Image img(320, 200);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x) {
            const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) + std::sin(std::hypot(x - 160.0, y - 100.0) / 9.0);
            const double t = v / 4 + 1;  // 0..2: twice round
            img.at(x, y) = glow.at(t - std::floor(t));
        }
    return to_pcx(img);
}

}  // namespace art
