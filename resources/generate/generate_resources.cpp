// Draws Beamlatch's icons and synthesises its click and reminder sounds.
//
//   generate_resources <resources-dir>
//
// writes <dir>/icons/*.ico and <dir>/waves/*.wav. Everything is computed from
// the constants below, so every run writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- pictures

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool operator<(Rgb a, Rgb b) {
    return (a.r << 16 | a.g << 8 | a.b) < (b.r << 16 | b.g << 8 | b.b);
}

// The classic 16-colour icon palette, in its usual order.
constexpr Rgb Black{0, 0, 0}, Maroon{128, 0, 0}, Green{0, 128, 0}, Olive{128, 128, 0};
constexpr Rgb Navy{0, 0, 128}, Purple{128, 0, 128}, Teal{0, 128, 128}, Silver{192, 192, 192};
constexpr Rgb Grey{128, 128, 128}, Red{255, 0, 0}, Lime{0, 255, 0}, Yellow{255, 255, 0};
constexpr Rgb Blue{0, 0, 255}, Fuchsia{255, 0, 255}, Aqua{0, 255, 255}, White{255, 255, 255};
const std::vector<Rgb> kVgaPalette = {Black, Maroon, Green, Olive, Navy, Purple, Teal, Silver,
                                      Grey, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White};

// What a scene shows at a point: a layer (0 = nothing) and its colour there.
// A higher layer lies on top of a lower one.
struct Hit {
    int layer = 0;
    Rgb colour;
};
using Scene = std::function<Hit(double x, double y)>;

struct Picture {
    int size = 0;
    std::vector<Rgb> colour;
    std::vector<bool> opaque;
};

// Samples the scene at pixel centres and traces it in black: a transparent
// pixel beside the picture becomes outline, and so does a pixel beside a
// higher layer, so every shape is separated from what lies under it by one
// black line.
Picture render(int size, const Scene& scene) {
    std::vector<Hit> hits(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) hits[static_cast<std::size_t>(y * size + x)] = scene(x + 0.5, y + 0.5);
    auto layerAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return 0;
        return hits[static_cast<std::size_t>(y * size + x)].layer;
    };
    Picture picture;
    picture.size = size;
    picture.colour.assign(hits.size(), Black);
    picture.opaque.assign(hits.size(), false);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::size_t i = static_cast<std::size_t>(y * size + x);
            int layer = hits[i].layer;
            bool outline = false;
            for (int k = 0; k < 4; ++k) {
                int other = layerAt(x + dx[k], y + dy[k]);
                if (layer == 0 ? other > 0 : other > layer) outline = true;
            }
            if (layer == 0 && !outline) continue;
            picture.opaque[i] = true;
            picture.colour[i] = outline ? Black : hits[i].colour;
        }
    }
    // The outermost ring stays clear, so the outline is never cut off.
    for (int i = 0; i < size; ++i) {
        if (picture.opaque[static_cast<std::size_t>(i)] || picture.opaque[static_cast<std::size_t>((size - 1) * size + i)] ||
            picture.opaque[static_cast<std::size_t>(i * size)] || picture.opaque[static_cast<std::size_t>(i * size + size - 1)]) {
            std::fprintf(stderr, "picture of %d pixels touches its border\n", size);
            std::exit(1);
        }
    }
    return picture;
}

double sq(double v) { return v * v; }
bool inCircle(double x, double y, double cx, double cy, double r) { return sq(x - cx) + sq(y - cy) < r * r; }
bool inRect(double x, double y, double x0, double y0, double x1, double y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}
double segmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    double vx = bx - ax, vy = by - ay;
    if (vx == 0 && vy == 0) return std::sqrt(sq(x - ax) + sq(y - ay));
    double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::sqrt(sq(x - ax - t * vx) + sq(y - ay - t * vy));
}
Rgb mix(Rgb a, Rgb b, double t) {
    auto channel = [t](int p, int q) { return static_cast<std::uint8_t>(std::lround(p + (q - p) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}
// A colour along a ramp of stops at even spacing, t in [0, 1], in `steps` bands.
Rgb ramp(const std::vector<Rgb>& stops, double t, int steps) {
    t = std::clamp(t, 0.0, 1.0);
    t = std::min(std::floor(t * steps), steps - 1.0) / (steps - 1.0);
    double at = t * static_cast<double>(stops.size() - 1);
    std::size_t i = std::min(static_cast<std::size_t>(at), stops.size() - 2);
    return mix(stops[i], stops[i + 1], at - static_cast<double>(i));
}

// ------------------------------------------------------------------- bulbs

struct Bulb {
    double cx, cy, r;            // the glass ball
    double neckBottom, neckHalf; // where the glass meets the cap, and its half width there
    double capBottom, capHalf;   // the screw cap
    double tipBottom, tipHalf;   // the contact under the cap
    double threadPitch;          // rows per thread of the cap
};

enum class Glow { Lit, Unlit };

// Layers base+0 glass, base+1 cap, base+2 contact.
Hit drawBulb(const Bulb& b, Glow glow, int base, double x, double y) {
    if (inRect(x, y, b.cx - b.tipHalf, b.capBottom, b.cx + b.tipHalf, b.tipBottom)) return {base + 2, Grey};
    if (inRect(x, y, b.cx - b.capHalf, b.neckBottom, b.cx + b.capHalf, b.capBottom)) {
        int row = static_cast<int>(std::floor((y - b.neckBottom) / b.threadPitch));
        bool shade = x > b.cx + b.capHalf * 0.45;
        return {base + 1, row % 2 == 1 ? Grey : shade ? Grey : Silver};
    }
    bool glass = inCircle(x, y, b.cx, b.cy, b.r);
    if (!glass && y >= b.cy && y < b.neckBottom) {
        // The glass narrows in a concave sweep from the ball to the neck.
        double t = (y - b.cy) / (b.neckBottom - b.cy);
        double half = b.neckHalf + (b.r - b.neckHalf) * std::pow(1.0 - t, 1.6);
        glass = std::fabs(x - b.cx) < half;
    }
    if (!glass) return {};
    bool highlight = inCircle(x, y, b.cx - b.r * 0.42, b.cy - b.r * 0.42, b.r * 0.28);
    bool rim = !inCircle(x, y, b.cx - b.r * 0.16, b.cy - b.r * 0.16, b.r) && y < b.cy + b.r * 0.7;
    // The filament on its two wires, where there is room for it.
    bool filament = false;
    if (b.r >= 7) {
        double u = x - b.cx, v = y - b.cy;
        bool wire = std::fabs(std::fabs(u) - 2) < 0.5 && v >= 1 && y < b.neckBottom;
        double a = std::fabs(u);
        bool coil = (v >= 0 && v < 1 && (a < 0.5 || std::fabs(a - 2) < 0.5)) || (v >= -1 && v < 0 && std::fabs(a - 1) < 0.5);
        filament = wire || coil;
    }
    if (glow == Glow::Lit) return {base, highlight || filament ? White : rim ? Olive : Yellow};
    return {base, filament ? Grey : rim ? Silver : White};
}

struct Ray {
    double angle;     // degrees clockwise from straight up
    double from, to;  // distance from the ball's centre
};

// Short rays around a lit bulb, one pixel wide.
Hit drawRays(const Bulb& b, const std::vector<Ray>& rays, int layer, double x, double y) {
    for (const Ray& ray : rays) {
        double rad = ray.angle * kPi / 180.0;
        double ux = std::sin(rad), uy = -std::cos(rad);
        if (segmentDistance(x, y, b.cx + ux * ray.from, b.cy + uy * ray.from, b.cx + ux * ray.to, b.cy + uy * ray.to) < 0.5)
            return {layer, Yellow};
    }
    return {};
}

const Bulb kBulb32{15.5, 14.5, 7.5, 24.0, 3.5, 29.0, 4.5, 30.0, 2.5, 1.0};
const Bulb kBulb16{7.5, 7.5, 3.6, 11.0, 2.0, 13.0, 2.5, 14.0, 1.5, 1.0};

Picture lightsOff(int size) {
    const Bulb& b = size == 32 ? kBulb32 : kBulb16;
    return render(size, [&](double x, double y) { return drawBulb(b, Glow::Unlit, 1, x, y); });
}

Picture lightsOn(int size) {
    const Bulb& b = size == 32 ? kBulb32 : kBulb16;
    return render(size, [&](double x, double y) {
        Hit h = drawBulb(b, Glow::Lit, 1, x, y);
        if (h.layer) return h;
        if (size == 32)
            return drawRays(b, {{-90, 11, 13}, {-45, 11, 13.5}, {0, 11, 12}, {45, 11, 13.5}, {90, 11, 13}}, 4, x, y);
        return drawRays(b, {{-90, 5, 5}, {-45, 7.1, 7.1}, {0, 5, 5}, {45, 7.1, 7.1}, {90, 5, 5}}, 4, x, y);
    });
}

// A grey wall switch plate, its toggle up, beside a lit bulb.
Picture appIcon() {
    const Bulb b{10.0, 11.0, 6.5, 20.5, 3.5, 25.0, 3.5, 27.0, 1.5, 1.0};
    return render(32, [&](double x, double y) {
        Hit h = drawBulb(b, Glow::Lit, 1, x, y);
        if (h.layer) return h;
        // Plate with bevelled edges and cut corners.
        double x0 = 19, y0 = 6, x1 = 30, y1 = 28;
        if (!inRect(x, y, x0, y0, x1, y1)) return Hit{};
        bool corner = (x < x0 + 1 || x >= x1 - 1) && (y < y0 + 1 || y >= y1 - 1);
        if (corner) return Hit{};
        double cx = (x0 + x1) / 2;
        if (inCircle(x, y, cx, y0 + 2.5, 1.0) || inCircle(x, y, cx, y1 - 2.5, 1.0)) return Hit{5, Grey};  // screws
        if (inRect(x, y, cx - 2, 11, cx + 2, 23)) {                                                         // toggle slot
            if (inRect(x, y, cx - 1, 12, cx + 1, 17)) return Hit{5, White};                                  // toggle, up
            if (inRect(x, y, cx - 1, 17, cx + 1, 18)) return Hit{5, Silver};
            return Hit{5, Black};
        }
        if (x < x0 + 2 || y < y0 + 2) return Hit{5, White};
        if (x >= x1 - 2 || y >= y1 - 2) return Hit{5, Grey};
        return Hit{5, Silver};
    });
}

// ----------------------------------------------------------------- letters

struct Lettering {
    double x0, y0;      // top left of the first letter before slanting
    double width, height, stroke, gap;
    double slant;       // horizontal shift per row upwards
};

// Which of L, F, S (1, 2, 3) covers the point, 0 for none; `t` gets the height within the letter.
int letterAt(const Lettering& l, double x, double y, double* t) {
    double v = y - l.y0;
    if (v < 0 || v >= l.height) return 0;
    double u = x - l.x0 - l.slant * (l.height - v);
    const double w = l.width, h = l.height, s = l.stroke;
    const double mid = std::floor((h - s) / 2);
    *t = v / h;
    for (int letter = 1; letter <= 3; ++letter, u -= w + l.gap) {
        if (u < 0 || u >= w) continue;
        bool in = false;
        if (letter == 1) in = u < s || v >= h - s;
        if (letter == 2) in = u < s || v < s || (v >= mid && v < mid + s && u < w - 1);
        if (letter == 3)
            in = v < s || v >= h - s || (v >= mid && v < mid + s) || (u < s && v < mid) || (u >= w - s && v >= mid);
        if (in) return letter;
    }
    return 0;
}

const std::vector<Rgb> kGold = {{255, 246, 170}, {255, 212, 60}, {232, 160, 16}, {168, 100, 8}};
const std::vector<Rgb> kSilver = {{255, 255, 255}, {222, 226, 232}, {168, 174, 186}, {112, 118, 130}};
const std::vector<Rgb> kCyan = {{210, 255, 255}, {48, 226, 244}, {0, 168, 204}, {0, 96, 136}};

const Lettering kLogo{1.8, 8.0, 7, 17, 3, 2, 0.2};

// L gold, F silver, S cyan, each lit from above; one layer per letter, so touching letters stay apart.
Picture foundIcon() {
    return render(32, [](double x, double y) {
        double t = 0;
        int letter = letterAt(kLogo, x, y, &t);
        if (!letter) return Hit{};
        const std::vector<Rgb>& stops = letter == 1 ? kGold : letter == 2 ? kSilver : kCyan;
        return Hit{letter, ramp(stops, t, 6)};
    });
}

// A magnifying glass with the letters seen through its lens, dark on the pale glass.
Picture waitingIcon() {
    const double cx = 13.5, cy = 13.5, inner = 10.0, outer = 11.5;
    const Lettering small{3.5, 8.5, 5, 10, 2, 1.5, 0.25};
    return render(32, [=](double x, double y) {
        const double hx = cx + outer * 0.7, hy = cy + outer * 0.7;
        if (segmentDistance(x, y, hx, hy, 28.0, 28.0) < 1.9) {
            if (segmentDistance(x, y, hx, hy, hx + 1.6, hy + 1.6) < 1.9) return Hit{2, Rgb{150, 156, 168}};  // collar
            double t = std::clamp((x - hx) / 8.0, 0.0, 1.0);
            return Hit{3, ramp({{150, 90, 40}, {110, 60, 24}, {70, 36, 12}}, t, 4)};
        }
        double d = std::sqrt(sq(x - cx) + sq(y - cy));
        if (d >= outer) return Hit{};
        if (d >= inner) return Hit{1, (x - cx) + (y - cy) < 0 ? Rgb{176, 182, 194} : Rgb{84, 90, 102}};  // rim
        double t = 0;
        if (letterAt(small, x, y, &t)) return Hit{1, Rgb{56, 64, 84}};
        if (inCircle(x, y, cx - inner * 0.5, cy - inner * 0.5, 1.4)) return Hit{1, White};  // glint
        return Hit{1, ramp({{226, 240, 255}, {176, 208, 240}}, (y - cy + inner) / (2 * inner), 4)};
    });
}

// ---------------------------------------------------------------- ICO files

struct IconImage {
    Picture picture;
    int bitCount;  // 4 or 8
};

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A palette for the picture: the 16 standard colours, or up to 256 of its own.
std::vector<Rgb> paletteFor(const IconImage& image) {
    if (image.bitCount == 4) return kVgaPalette;
    std::set<Rgb> used(image.picture.colour.begin(), image.picture.colour.end());
    used.erase(Black);
    std::vector<Rgb> palette{Black};  // index 0: the colour under transparent pixels
    palette.insert(palette.end(), used.begin(), used.end());
    if (palette.size() > 256) {
        std::fprintf(stderr, "picture needs %zu colours\n", palette.size());
        std::exit(1);
    }
    palette.resize(256, Black);
    return palette;
}

// One icon image as Windows keeps it: BITMAPINFOHEADER (height doubled),
// palette, XOR bitmap and AND mask, rows bottom up, each padded to 4 bytes.
std::vector<std::uint8_t> iconImageBytes(const IconImage& image) {
    const Picture& p = image.picture;
    std::vector<Rgb> palette = paletteFor(image);
    const int n = p.size;
    const int xorStride = (n * image.bitCount + 31) / 32 * 4;
    const int andStride = (n + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(2 * n));
    put16(out, 1);
    put16(out, static_cast<unsigned>(image.bitCount));
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<std::uint32_t>((xorStride + andStride) * n));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (Rgb c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(xorStride), 0);
        for (int x = 0; x < n; ++x) {
            std::size_t i = static_cast<std::size_t>(y * n + x);
            Rgb c = p.opaque[i] ? p.colour[i] : Black;
            auto found = std::find(palette.begin(), palette.end(), c);
            if (found == palette.end()) {
                std::fprintf(stderr, "colour %d,%d,%d is not in the palette\n", c.r, c.g, c.b);
                std::exit(1);
            }
            unsigned index = static_cast<unsigned>(found - palette.begin());
            if (image.bitCount == 8)
                row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(index);
            else
                row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(andStride), 0);
        for (int x = 0; x < n; ++x)
            if (!p.opaque[static_cast<std::size_t>(y * n + x)])
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void writeIco(const std::string& path, const std::vector<IconImage>& images) {
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const IconImage& image : images) bodies.push_back(iconImageBytes(image));
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(images[i].picture.size));
        out.push_back(static_cast<std::uint8_t>(images[i].picture.size));
        out.push_back(images[i].bitCount == 4 ? 16 : 0);  // colour count, 0 for 256
        out.push_back(0);
        put16(out, 1);  // planes
        put16(out, static_cast<unsigned>(images[i].bitCount));
        put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    writeFile(path, out);
}

// ------------------------------------------------------------------- sounds

void writeWav(const std::string& path, int sampleRate, const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    put32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate * 2));
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    put32(out, dataBytes);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    writeFile(path, out);
}

// Scales so the loudest sample is exactly `peak` and rounds to 16 bits.
std::vector<std::int16_t> toPcm(const std::vector<double>& signal, double peak) {
    double loudest = 0;
    for (double v : signal) loudest = std::max(loudest, std::fabs(v));
    std::vector<std::int16_t> pcm;
    for (double v : signal) pcm.push_back(static_cast<std::int16_t>(std::lround(v / loudest * peak)));
    return pcm;
}

// A switch click: a ring that swells exponentially to a full-scale crest at
// `crest`, then is cut off within a few samples, as the contacts snap. The ring
// sits 3 Hz under 3.6 kHz so that its energy is centred on 3.3-3.9 kHz.
std::vector<std::int16_t> click(int count, int crest, double riseSamples, double fallSamples) {
    const double rate = 44100, freq = 3597;
    std::vector<double> signal;
    for (int n = 0; n < count; ++n) {
        double k = n - crest;
        double envelope = k <= 0 ? std::exp(k / riseSamples) : std::exp(-k / fallSamples);
        signal.push_back(envelope * std::cos(2 * kPi * freq * k / rate));
    }
    return toPcm(signal, 32767);
}

// The reminder: 214 Hz with faint 3rd and 5th harmonics, swelling over the
// first 0.1 s and dying away, faded to silence over the last 20 ms.
std::vector<std::int16_t> reminder() {
    const double rate = 11025, freq = 214, length = 0.43, attack = 0.1, decay = 0.075, fade = 0.02;
    const int count = static_cast<int>(std::lround(length * rate));
    std::vector<double> signal;
    for (int n = 0; n < count; ++n) {
        double t = n / rate;
        double envelope = t < attack ? 0.5 - 0.5 * std::cos(kPi * t / attack) : std::exp(-(t - attack) / decay);
        double left = length - t;
        if (left < fade) envelope *= 0.5 - 0.5 * std::cos(kPi * left / fade);
        double phase = 2 * kPi * freq * t;
        double tone = std::sin(phase) + 0.126 * std::sin(3 * phase) + 0.05 * std::sin(5 * phase);  // -18 dB, -26 dB
        signal.push_back(envelope * tone);
    }
    return toPcm(signal, 0.45 * 32767);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources-dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    writeIco(dir + "/icons/app.ico", {{appIcon(), 4}});
    writeIco(dir + "/icons/lights_off.ico", {{lightsOff(32), 4}, {lightsOff(16), 4}});
    writeIco(dir + "/icons/lights_on.ico", {{lightsOn(32), 4}, {lightsOn(16), 4}});
    writeIco(dir + "/icons/waiting.ico", {{waitingIcon(), 8}});
    writeIco(dir + "/icons/found.ico", {{foundIcon(), 8}});
    writeWav(dir + "/waves/lights_on.wav", 44100, click(612, 600, 90, 2.5));
    writeWav(dir + "/waves/lights_off.wav", 44100, click(176, 168, 30, 2.0));
    writeWav(dir + "/waves/reminder.wav", 11025, reminder());
    return 0;
}
