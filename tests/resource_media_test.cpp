// The icons, sounds and version block as the executable carries them: read
// out of the compiled .res and measured against what each is meant to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "tests/res_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads the compiled file once, on first use, and shares the entries across all tests; a missing
// file gives an empty list, so each lookup fails instead of crashing.
const std::vector<ResEntry>& resources() {
    static const std::vector<ResEntry> entries = readResFile(BEAMLATCH_RES_PATH);
    return entries;
}

// Little-endian fields; out-of-range reads yield nothing, so a short resource fails its checks.
std::optional<std::uint32_t> le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
    // Too few bytes give nullopt: 2 bytes at offset 9 of a 10-byte vector fail.
    if (at + static_cast<std::size_t>(bytes) > d.size()) return std::nullopt;
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, so bytes 0x01 0x02 read as 0x0201.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + static_cast<std::size_t>(i)];
    return v;
}
// A failed read becomes 0xFFFFFFFF, more than any 16-bit field holds, so comparisons against
// expected values fail.
std::uint32_t u16(const std::vector<std::uint8_t>& d, std::size_t at) { return le(d, at, 2).value_or(0xFFFFFFFF); }
std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) { return le(d, at, 4).value_or(0xFFFFFFFF); }

// ------------------------------------------------------------------ icons

struct GroupEntry {
    int width = 0, height = 0, colourCount = 0, planes = 0, bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0;
};

// An icon directory: reserved 0, type 1, a count, then 14-byte entries; a bad header, more than 64
// entries or a short buffer give an empty list.
std::vector<GroupEntry> groupEntries(const std::vector<std::uint8_t>& d) {
    std::vector<GroupEntry> entries;
    if (u16(d, 0) != 0 || u16(d, 2) != 1) return entries;
    std::uint32_t count = u16(d, 4);
    if (count > 64 || d.size() < 6 + 14 * static_cast<std::size_t>(count)) return entries;
    for (std::size_t i = 0, at = 6; i < count; ++i, at += 14) {
        GroupEntry e;
        // A stored width or height of 0 means 256.
        e.width = d[at] ? d[at] : 256;
        e.height = d[at + 1] ? d[at + 1] : 256;
        e.colourCount = d[at + 2];
        e.planes = static_cast<int>(u16(d, at + 4));
        e.bitCount = static_cast<int>(u16(d, at + 6));
        e.bytes = u32(d, at + 8);
        // The last field names the icon resource that holds this image.
        e.id = static_cast<std::uint16_t>(u16(d, at + 12));
        entries.push_back(e);
    }
    return entries;
}

struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0;
    bool transparent = false;
};

struct IconImage {
    int size = 0, bitCount = 0;
    std::vector<Pixel> pixels;  // top row first
    // Row-major with y growing downward; unchecked, so x and y must lie in 0..size-1.
    const Pixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * size + x)]; }
};

// A classic palettised icon image: header with doubled height, palette, XOR rows, AND mask rows.
std::optional<IconImage> decodeIconImage(const std::vector<std::uint8_t>& d) {
    if (u32(d, 0) != 40) return std::nullopt;
    IconImage image;
    image.size = static_cast<int>(u32(d, 4));
    const int height = static_cast<int>(u32(d, 8));
    image.bitCount = static_cast<int>(u16(d, 14));
    // Height counts colour rows and mask rows together, so a 32-pixel icon stores 64; one plane
    // and no compression are required.
    if (image.size <= 0 || image.size > 256 || height != 2 * image.size || u16(d, 12) != 1 || u32(d, 16) != 0)
        return std::nullopt;
    if (image.bitCount != 4 && image.bitCount != 8) return std::nullopt;
    // A colour count of 0 means the full palette: 16 entries at 4 bits, 256 at 8.
    std::uint32_t colours = u32(d, 32) ? u32(d, 32) : 1u << image.bitCount;
    const std::size_t n = static_cast<std::size_t>(image.size);
    // Rows are padded to 32 bits: at 16 pixels and 4 bits a colour row is 8 bytes, and its 16-bit
    // mask row takes 4.
    const std::size_t xorStride = (n * static_cast<std::size_t>(image.bitCount) + 31) / 32 * 4;
    const std::size_t andStride = (n + 31) / 32 * 4;
    // Palette entries are 4 bytes each: a 32-pixel 4-bit image with 16 colours has colour rows at
    // 104 and its mask at 104 + 16 * 32 = 616, so it must total 616 + 4 * 32 = 744 bytes.
    const std::size_t palette = 40, xorStart = palette + 4 * colours, andStart = xorStart + xorStride * n;
    // The exact size match also keeps every read in the loops below inside the buffer.
    if (colours > 256 || d.size() != andStart + andStride * n) return std::nullopt;
    image.pixels.resize(n * n);
    for (std::size_t y = 0; y < n; ++y) {
        // Rows are stored bottom to top; flipping here makes pixels hold the top row first.
        const std::size_t row = n - 1 - y;  // bottom-up
        for (std::size_t x = 0; x < n; ++x) {
            std::uint8_t byte = d[xorStart + row * xorStride + x * static_cast<std::size_t>(image.bitCount) / 8];
            // At 4 bits the high nibble is the left pixel: byte 0xA3 gives index 10 at even x and
            // 3 at odd x.
            std::uint32_t index = image.bitCount == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4);
            if (index >= colours) return std::nullopt;
            Pixel& p = image.pixels[y * n + x];
            p.b = d[palette + 4 * index];
            p.g = d[palette + 4 * index + 1];
            p.r = d[palette + 4 * index + 2];
            // A set mask bit marks the pixel transparent; bit 7 of each byte is the leftmost
            // pixel.
            p.transparent = (d[andStart + row * andStride + x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return image;
}

// Keeps directory order; missing or undecodable images are dropped, so callers compare the count
// with what they expect.
std::vector<IconImage> iconImages(std::uint16_t groupId) {
    std::vector<IconImage> images;
    const ResEntry* group = findResource(resources(), ordinalName(RtGroupIcon), groupId);
    if (!group) return images;
    for (const GroupEntry& e : groupEntries(group->data)) {
        const ResEntry* icon = findResource(resources(), ordinalName(RtIcon), e.id);
        if (!icon) continue;
        if (auto image = decodeIconImage(icon->data)) images.push_back(*image);
    }
    return images;
}

struct IconCase {
    std::uint16_t id;
    std::vector<std::pair<int, int>> sizesAndDepths;  // in directory order
};

// Each directory's expected images, as size and bits per pixel.
const std::vector<IconCase> kIcons = {
    {IDI_APP, {{32, 4}}},
    {IDI_LIGHTS_OFF, {{32, 4}, {16, 4}}},
    {IDI_LIGHTS_ON, {{32, 4}, {16, 4}}},
    {IDI_WAITING, {{32, 8}}},
    {IDI_FOUND, {{32, 8}}},
};

TEST(IconResources, DirectoriesListTheirImagesWithSizeAndColourDepth) {
    for (const IconCase& c : kIcons) {
        SCOPED_TRACE("icon " + std::to_string(c.id));
        const ResEntry* group = findResource(resources(), ordinalName(RtGroupIcon), c.id);
        ASSERT_NE(group, nullptr);
        std::vector<GroupEntry> entries = groupEntries(group->data);
        ASSERT_EQ(entries.size(), c.sizesAndDepths.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const GroupEntry& e = entries[i];
            auto [size, bits] = c.sizesAndDepths[i];
            EXPECT_EQ(e.width, size);
            EXPECT_EQ(e.height, size);
            EXPECT_EQ(e.bitCount, bits);
            EXPECT_EQ(e.planes, 1);
            EXPECT_EQ(e.colourCount, bits == 4 ? 16 : 0);  // 0 stands for 256
            const ResEntry* icon = findResource(resources(), ordinalName(RtIcon), e.id);
            ASSERT_NE(icon, nullptr);
            // The directory's byte count must equal the size of the image resource it names.
            EXPECT_EQ(e.bytes, icon->data.size());
            std::optional<IconImage> image = decodeIconImage(icon->data);
            ASSERT_TRUE(image.has_value()) << "image " << i << " is not a palettised icon bitmap";
            EXPECT_EQ(image->size, size);
            EXPECT_EQ(image->bitCount, bits);
        }
    }
}

bool isBlack(const Pixel& p) { return p.r == 0 && p.g == 0 && p.b == 0; }

TEST(IconResources, PicturesStandOnATransparentBackgroundWithABlackOutline) {
    for (const IconCase& c : kIcons) {
        std::vector<IconImage> images = iconImages(c.id);
        ASSERT_EQ(images.size(), c.sizesAndDepths.size()) << "icon " << c.id;
        for (const IconImage& image : images) {
            SCOPED_TRACE("icon " + std::to_string(c.id) + " at " + std::to_string(image.size));
            const int n = image.size;
            int opaque = 0, coloured = 0, edge = 0;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const Pixel& p = image.at(x, y);
                    // The outermost ring of pixels must be transparent.
                    if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
                        EXPECT_TRUE(p.transparent) << "border pixel " << x << "," << y;
                    }
                    if (p.transparent) {
                        // Anything but black under the mask would invert the screen behind the icon.
                        EXPECT_TRUE(isBlack(p)) << "transparent pixel " << x << "," << y << " is not black";
                        continue;
                    }
                    ++opaque;
                    if (!isBlack(p)) ++coloured;
                    // An opaque pixel is outline when any of its four neighbours is transparent or
                    // lies outside the image.
                    bool onEdge = false;
                    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                    for (int k = 0; k < 4; ++k) {
                        int nx = x + dx[k], ny = y + dy[k];
                        if (nx < 0 || ny < 0 || nx >= n || ny >= n || image.at(nx, ny).transparent) onEdge = true;
                    }
                    if (onEdge) {
                        ++edge;
                        EXPECT_TRUE(isBlack(p)) << "edge pixel " << x << "," << y << " is not black";
                    }
                }
            }
            // At 32 pixels this needs more than 204 opaque pixels, and more than a third of those
            // not black.
            EXPECT_GT(opaque, n * n / 5) << "the picture is too small";
            EXPECT_GT(coloured, opaque / 3) << "the picture is mostly outline";
            EXPECT_GT(edge, 0);
        }
    }
}

enum class Hue { Other, Yellow, White, Gold, Cyan, Silver, Grey };

// Order matters: pure yellow and white are taken before the broader Gold and Cyan ranges, and
// near-equal channels split at 160 into Silver and Grey. For example, (200,190,100) is Gold since
// r - b is 100, and (128,128,128) is Grey.
Hue hueOf(const Pixel& p) {
    if (p.transparent || isBlack(p)) return Hue::Other;
    int r = p.r, g = p.g, b = p.b;
    if (r == 255 && g == 255 && b == 0) return Hue::Yellow;
    if (r == 255 && g == 255 && b == 255) return Hue::White;
    if (r > 140 && r - b > 80 && r >= g) return Hue::Gold;
    if (b > 100 && g > 80 && g - r > 60) return Hue::Cyan;
    if (std::max({r, g, b}) - std::min({r, g, b}) <= 24) return std::min({r, g, b}) >= 160 ? Hue::Silver : Hue::Grey;
    return Hue::Other;
}

struct HueStats {
    int count = 0;
    double meanX = 0;
};

// Counts pixels whose hue is in the list and averages their x, showing how far left or right that
// colour sits; meanX stays 0 when none match.
HueStats hueStats(const IconImage& image, std::vector<Hue> hues) {
    HueStats s;
    for (int y = 0; y < image.size; ++y)
        for (int x = 0; x < image.size; ++x)
            if (std::find(hues.begin(), hues.end(), hueOf(image.at(x, y))) != hues.end()) {
                ++s.count;
                s.meanX += x;
            }
    if (s.count) s.meanX /= s.count;
    return s;
}

TEST(IconResources, ColoursTellTheStatesApart) {
    std::vector<IconImage> on = iconImages(IDI_LIGHTS_ON), off = iconImages(IDI_LIGHTS_OFF);
    ASSERT_EQ(on.size(), 2u);
    ASSERT_EQ(off.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        // Both directories list 32 then 16, so index i compares images of the same size, and area
        // scales the threshold.
        const int area = on[i].size * on[i].size;
        // Lit: a yellow bulb; unlit: a white one with no yellow at all.
        EXPECT_GT(hueStats(on[i], {Hue::Yellow}).count, area / 10);
        EXPECT_EQ(hueStats(off[i], {Hue::Yellow}).count, 0);
        EXPECT_GT(hueStats(off[i], {Hue::White}).count, area / 10);
    }

    // The window's icon: the lit bulb on the left, the grey switch plate on the right.
    std::vector<IconImage> app = iconImages(IDI_APP);
    ASSERT_EQ(app.size(), 1u);
    HueStats bulb = hueStats(app[0], {Hue::Yellow}), plate = hueStats(app[0], {Hue::Silver, Hue::Grey});
    EXPECT_GT(bulb.count, 60);
    EXPECT_GT(plate.count, 60);
    // The app icon is 32 wide, so x 16 is its middle: the bulb must sit left of it and the plate
    // right of it.
    EXPECT_LT(bulb.meanX, 16);
    EXPECT_GT(plate.meanX, 16);

    // Found: L gold, F silver, S cyan, left to right.
    std::vector<IconImage> found = iconImages(IDI_FOUND);
    ASSERT_EQ(found.size(), 1u);
    // White counts with silver for the middle letter.
    HueStats gold = hueStats(found[0], {Hue::Gold}), silver = hueStats(found[0], {Hue::Silver, Hue::White}),
             cyan = hueStats(found[0], {Hue::Cyan});
    EXPECT_GT(gold.count, 30);
    EXPECT_GT(silver.count, 30);
    EXPECT_GT(cyan.count, 30);
    EXPECT_LT(gold.meanX, silver.meanX);
    EXPECT_LT(silver.meanX, cyan.meanX);
}

// ------------------------------------------------------------------ waves

struct Wave {
    int format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0, byteRate = 0;
    std::vector<double> samples;  // 16-bit values as they are, -32768..32767
};

// A RIFF WAVE file: the header, then chunks in any order, each padded to an even size.
std::optional<Wave> parseWave(const std::vector<std::uint8_t>& d) {
    // The four-character chunk id at at, or an empty string past the end, which matches no id.
    auto tag = [&](std::size_t at) { return at + 4 <= d.size() ? std::string(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + 4)) : std::string(); };
    // The RIFF size must equal the data length less the 8-byte header, exactly.
    if (tag(0) != "RIFF" || tag(8) != "WAVE" || u32(d, 4) != d.size() - 8) return std::nullopt;
    Wave w;
    bool haveFormat = false, haveData = false;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        std::string id = tag(at);
        std::size_t size = u32(d, at + 4);
        std::size_t body = at + 8;
        // A chunk that runs past the end rejects the whole file.
        if (body + size > d.size()) return std::nullopt;
        if (id == "fmt ") {
            if (size < 16) return std::nullopt;
            w.format = static_cast<int>(u16(d, body));
            w.channels = static_cast<int>(u16(d, body + 2));
            w.rate = u32(d, body + 4);
            w.byteRate = u32(d, body + 8);
            w.blockAlign = static_cast<int>(u16(d, body + 12));
            w.bits = static_cast<int>(u16(d, body + 14));
            haveFormat = true;
        } else if (id == "data") {
            if (size % 2) return std::nullopt;
            // Each byte pair is one signed sample: 0xFFFF reads as -1.
            for (std::size_t i = 0; i < size; i += 2) w.samples.push_back(static_cast<std::int16_t>(u16(d, body + i)));
            haveData = true;
        }
        // Odd-sized chunks carry a pad byte: a 3-byte chunk at 12 puts the next at 12 + 8 + 3 + 1
        // = 24.
        at = body + size + size % 2;
    }
    // A repeated fmt chunk overwrites the fields, and a repeated data chunk appends more samples.
    if (!haveFormat || !haveData) return std::nullopt;
    return w;
}

std::optional<Wave> waveResource(std::uint16_t id) {
    // Sounds live under the string type WAVE and are looked up by ordinal name.
    const ResEntry* entry = findResource(resources(), stringName("WAVE"), id);
    if (!entry) return std::nullopt;
    return parseWave(entry->data);
}

// |X(f)|^2 of the samples at one frequency (Goertzel).
double power(const std::vector<double>& x, double rate, double freq) {
    // Goertzel recurrence with coefficient 2cos(w); the closing expression gives the squared
    // magnitude at any real frequency, not only at bin centres.
    const double w = 2 * kPi * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The spectrum on a fine grid from 0 to half the sample rate.
struct Spectrum {
    double step;
    std::vector<double> power;
    // Sums entries with from <= f < to: at step 10 the band 3300..3900 takes the 60 entries from
    // 3300 to 3890.
    double bandEnergy(double from, double to) const {
        double sum = 0;
        for (std::size_t i = 0; i < power.size(); ++i) {
            double f = static_cast<double>(i) * step;
            if (f >= from && f < to) sum += power[i];
        }
        return sum;
    }
};

Spectrum spectrum(const std::vector<double>& x, double rate, double step) {
    Spectrum s{step, {}};
    // One pass over the samples per grid point: 2206 passes at 44100 Hz with a 10 Hz step.
    for (double f = 0; f <= rate / 2; f += step) s.power.push_back(power(x, rate, f));
    return s;
}

// Ten dB per decade of power: a ratio of 0.01 is -20 dB.
double decibels(double powerRatio) { return 10 * std::log10(powerRatio); }

struct WaveCase {
    std::uint16_t id;
    std::uint32_t rate;
    double minSeconds, maxSeconds;
};

TEST(WaveResources, AreMono16BitPcmOfTheirLength) {
    // The clicks must be exactly 612 and 176 samples at 44100 Hz; the reminder may run 4631 to
    // 4851 samples at 11025 Hz.
    const std::vector<WaveCase> cases = {
        {IDW_LIGHTS_ON, 44100, 612 / 44100.0, 612 / 44100.0},
        {IDW_LIGHTS_OFF, 44100, 176 / 44100.0, 176 / 44100.0},
        {IDW_REMINDER, 11025, 0.42, 0.44},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE("wave " + std::to_string(c.id));
        std::optional<Wave> w = waveResource(c.id);
        ASSERT_TRUE(w.has_value()) << "missing or not a RIFF WAVE file";
        EXPECT_EQ(w->format, 1);  // PCM
        EXPECT_EQ(w->channels, 1);
        EXPECT_EQ(w->bits, 16);
        EXPECT_EQ(w->blockAlign, 2);
        EXPECT_EQ(w->rate, c.rate);
        EXPECT_EQ(w->byteRate, c.rate * 2);
        double seconds = static_cast<double>(w->samples.size()) / c.rate;
        // The 1e-9 slack absorbs rounding where the minimum and maximum are the same sample count.
        EXPECT_GE(seconds, c.minSeconds - 1e-9);
        EXPECT_LE(seconds, c.maxSeconds + 1e-9);
    }
}

TEST(WaveResources, ClicksRingBetween3300And3900HzAndEndOnAFullScalePeak) {
    for (int id : {IDW_LIGHTS_ON, IDW_LIGHTS_OFF}) {
        SCOPED_TRACE("wave " + std::to_string(id));
        std::optional<Wave> w = waveResource(static_cast<std::uint16_t>(id));
        ASSERT_TRUE(w.has_value());
        ASSERT_FALSE(w->samples.empty());
        const double rate = w->rate;
        Spectrum s = spectrum(w->samples, rate, 10);
        // The grid stops at half the rate, so this band covers the whole spectrum.
        const double total = s.bandEnergy(0, rate);
        const double share = s.bandEnergy(3300, 3900) / total;
        double strongestOther = 0, strongestFrom = 0;
        // Slides a 600 Hz window in 10 Hz steps and keeps the strongest window other than the one
        // starting at 3300.
        for (double from = 0; from + 600 <= rate / 2; from += 10) {
            double other = s.bandEnergy(from, from + 600) / total;
            if (from != 3300 && other > strongestOther) {
                strongestOther = other;
                strongestFrom = from;
            }
        }
        EXPECT_GT(share, 0.5);
        // Bands a few hertz apart hold nearly the same energy; the sums on a 10 Hz grid agree to 1e-3.
        EXPECT_GE(share + 1e-3, strongestOther) << "the band from " << strongestFrom << " Hz holds more";

        // Strict comparison keeps the first sample of largest magnitude.
        std::size_t peakAt = 0;
        for (std::size_t i = 0; i < w->samples.size(); ++i)
            if (std::fabs(w->samples[i]) > std::fabs(w->samples[peakAt])) peakAt = i;
        const double n = static_cast<double>(w->samples.size());
        // Full scale is 32767 or -32768, so the peak's magnitude must reach 32767.
        EXPECT_GE(std::fabs(w->samples[peakAt]), 32767);
        // The peak must fall in the last tenth: for 612 samples, at index 551 or later.
        EXPECT_GE(static_cast<double>(peakAt), 0.9 * n);

        std::string key = "wave" + std::to_string(id);
        // Recorded in the test report, so the measured values can be seen even when the checks
        // pass.
        testing::Test::RecordProperty(key + "_share_3300_3900", std::to_string(share));
        testing::Test::RecordProperty(key + "_strongest_other_band", std::to_string(strongestFrom) + ":" + std::to_string(strongestOther));
        testing::Test::RecordProperty(key + "_peak", std::to_string(peakAt) + "/" + std::to_string(w->samples.size()) + "=" + std::to_string(w->samples[peakAt]));
    }
}

TEST(WaveResources, ReminderIsA214HzToneWithFaintOddHarmonics) {
    std::optional<Wave> w = waveResource(IDW_REMINDER);
    ASSERT_TRUE(w.has_value());
    const double rate = w->rate;
    // A 0.5 Hz grid, 11026 points at 11025 Hz, resolves the tone finely enough to place it within
    // 5 Hz.
    Spectrum s = spectrum(w->samples, rate, 0.5);
    // Starting at index 1 skips 0 Hz, so a DC offset is never taken for the tone.
    std::size_t strongest = static_cast<std::size_t>(std::max_element(s.power.begin() + 1, s.power.end()) - s.power.begin());
    const double peakHz = static_cast<double>(strongest) * s.step;
    EXPECT_NEAR(peakHz, 214, 5);

    // Each harmonic's level: the strongest power within 5 Hz of k * 214 Hz, relative to the fundamental.
    auto level = [&](double k) {
        double best = 0;
        // Scans k * 214 plus or minus 5 Hz in 0.25 Hz steps, finer than the grid, so a harmonic
        // between grid points is not underrated.
        for (double f = k * 214 - 5; f <= k * 214 + 5; f += 0.25) best = std::max(best, power(w->samples, rate, f));
        // Relative to the strongest grid point: -12 dB is about a sixteenth of its power.
        return decibels(best / s.power[strongest]);
    };
    const double h2 = level(2), h3 = level(3), h4 = level(4), h5 = level(5);
    for (double odd : {h3, h5}) {
        EXPECT_LE(odd, -12);
        EXPECT_GE(odd, -40) << "an odd harmonic is missing";
    }
    // Present as peaks of their own, not the skirt of the fundamental.
    EXPECT_GT(h3, level(2.5) + 15);
    EXPECT_GT(h5, level(4.5) + 15);
    EXPECT_LT(std::max(h2, h4), std::min(h3, h5));

    testing::Test::RecordProperty("reminder_peak_hz", std::to_string(peakHz));
    testing::Test::RecordProperty("reminder_harmonics_db", std::to_string(h2) + "," + std::to_string(h3) + "," +
                                                               std::to_string(h4) + "," + std::to_string(h5));
}

TEST(WaveResources, ReminderSwellsForATenthOfASecondThenDiesAway) {
    std::optional<Wave> w = waveResource(IDW_REMINDER);
    ASSERT_TRUE(w.has_value());
    const double rate = w->rate;
    const std::vector<double>& x = w->samples;
    // Unchecked: from + count must not exceed the sample count.
    auto rms = [&](std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i) sum += x[i] * x[i];
        return std::sqrt(sum / static_cast<double>(count));
    };
    // The envelope: RMS over 20 ms frames every 5 ms.
    const std::size_t frame = static_cast<std::size_t>(0.02 * rate), hop = static_cast<std::size_t>(0.005 * rate);
    const std::size_t tail = static_cast<std::size_t>(0.05 * rate);
    ASSERT_GT(x.size(), frame + tail);
    double loudest = 0, loudestAt = 0;
    for (std::size_t start = 0; start + frame <= x.size(); start += hop) {
        double level = rms(start, frame);
        if (level > loudest) {
            loudest = level;
            // Times are frame centres, in seconds.
            loudestAt = (static_cast<double>(start) + static_cast<double>(frame) / 2) / rate;
        }
    }
    EXPECT_GE(loudestAt, 0.05);
    EXPECT_LE(loudestAt, 0.15);
    // RMS is an amplitude, hence 20 log10; -20 dB is a tenth of the loudest frame's RMS.
    const double tailDb = 20 * std::log10(rms(x.size() - tail, tail) / loudest);
    EXPECT_LE(tailDb, -20);
    // Soft: well below full scale at its loudest.
    EXPECT_LT(*std::max_element(x.begin(), x.end()), 0.7 * 32767);

    testing::Test::RecordProperty("reminder_envelope_max_s", std::to_string(loudestAt));
    testing::Test::RecordProperty("reminder_last_50ms_db", std::to_string(tailDb));
}

// ---------------------------------------------------------------- version

struct VersionNode {
    std::string key;
    std::vector<std::uint8_t> value;  // binary value
    std::string text;                 // text value
    std::vector<VersionNode> children;
    const VersionNode* child(const std::string& name) const {
        for (const VersionNode& c : children)
            if (c.key == name) return &c;
        return nullptr;
    }
};

// Keeps the low byte of each 16-bit unit up to a zero or end, and moves the caller's offset past
// the terminator.
std::string wideText(const std::vector<std::uint8_t>& d, std::size_t& at, std::size_t end) {
    std::string text;
    for (; at + 2 <= end; at += 2) {
        std::uint32_t c = u16(d, at);
        if (c == 0) {
            at += 2;
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// One block of a version resource: length, value length, type (1 text), key, value, children, all 4-byte aligned.
std::optional<VersionNode> parseVersionNode(const std::vector<std::uint8_t>& d, std::size_t start, std::size_t limit) {
    // The header is three 16-bit fields: total length, value length and type.
    std::uint32_t length = u16(d, start), valueLength = u16(d, start + 2), type = u16(d, start + 4);
    // A block shorter than its header or running past its parent rejects the whole resource.
    if (length < 6 || start + length > limit) return std::nullopt;
    const std::size_t end = start + length;
    VersionNode node;
    std::size_t at = start + 6;
    node.key = wideText(d, at, end);
    // Rounds up to a multiple of 4 from the start of the data: 38 becomes 40.
    at = (at + 3) & ~std::size_t{3};
    if (valueLength) {
        if (type == 1) {
            std::size_t textAt = at;
            node.text = wideText(d, textAt, end);
            // For text the value length counts 16-bit units, so the offset moves by twice it; for
            // binary values it counts bytes.
            at += 2 * valueLength;
        } else {
            if (at + valueLength > end) return std::nullopt;
            node.value.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + valueLength));
            at += valueLength;
        }
        at = (at + 3) & ~std::size_t{3};
    }
    // Anything after the value up to this block's end is children, each starting on a 4-byte
    // boundary.
    while (at + 6 <= end) {
        std::optional<VersionNode> child = parseVersionNode(d, at, end);
        if (!child) return std::nullopt;
        // Steps by the child's own declared length, rounded up to 4.
        at = (at + u16(d, at) + 3) & ~std::size_t{3};
        node.children.push_back(*child);
    }
    return node;
}

TEST(VersionResource, NamesTheProductAndCarriesTheBuildVersion) {
    const std::uint32_t major = BEAMLATCH_VERSION_MAJOR, minor = BEAMLATCH_VERSION_MINOR, patch = BEAMLATCH_VERSION_PATCH;
    const std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    const ResEntry* entry = findResource(resources(), ordinalName(RtVersion), 1);
    ASSERT_NE(entry, nullptr);
    std::optional<VersionNode> root = parseVersionNode(entry->data, 0, entry->data.size());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->key, "VS_VERSION_INFO");

    const std::vector<std::uint8_t>& fixed = root->value;
    // The fixed block must be 52 bytes; its 32-bit fields are read by offset.
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(u32(fixed, 0), 0xFEEF04BDu);
    // Each version packs two 16-bit parts per word: 1.2.3 gives 0x00010002, then 0x00030000.
    EXPECT_EQ(u32(fixed, 8), major << 16 | minor);  // file version
    EXPECT_EQ(u32(fixed, 12), patch << 16);
    EXPECT_EQ(u32(fixed, 16), major << 16 | minor);  // product version
    EXPECT_EQ(u32(fixed, 20), patch << 16);
    EXPECT_EQ(u32(fixed, 32), 0x40004u);  // VOS_NT_WINDOWS32
    EXPECT_EQ(u32(fixed, 36), 1u);        // VFT_APP

    const VersionNode* strings = root->child("StringFileInfo");
    ASSERT_NE(strings, nullptr);
    // Exactly one string table is expected.
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    auto value = [&](const std::string& name) {
        const VersionNode* v = table.child(name);
        return v ? v->text : std::string("(missing)");
    };
    EXPECT_EQ(value("ProductName"), "Beamlatch");
    EXPECT_EQ(value("OriginalFilename"), "beamlatch.exe");
    EXPECT_EQ(value("FileVersion"), text);
    EXPECT_EQ(value("ProductVersion"), text);
    EXPECT_NE(value("FileDescription").find("Beamlatch"), std::string::npos);

    // Windows shows the strings only through a translation that names their table.
    const VersionNode* vars = root->child("VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = vars->child("Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    char expectedTable[9];
    // A table's key is its language and code page as eight hex digits, so the two translation
    // values must spell that key.
    std::snprintf(expectedTable, sizeof expectedTable, "%04X%04X", u16(translation->value, 0), u16(translation->value, 2));
    EXPECT_EQ(table.key, expectedTable);
}

}  // namespace
