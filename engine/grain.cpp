// Film grain (a table of near-normal deviates scaled by the grain amount)
// and red boost.
#include <algorithm>
#include <cmath>

#include "engine/frame_filters.h"
#include "engine/process_options.h"

namespace {
// Amounts beyond these saturate every pixel anyway; the limits keep the
// arithmetic in range whatever the options file holds.
constexpr int kAmountLimit = 1000;

// Option values copied for one call of AddGrainPixel or AddGrainFrame, with redAmount already held
// to ±kAmountLimit.
struct GrainSettings {
    bool grain;
    bool redBoost;
    int redAmount;
};

// Reads the options again on every call, so AddGrainPixel picks up option changes for each pixel
// it is given.
GrainSettings CurrentGrainSettings()
{
    const ProcessOptions& o = Options();
    return {o.AddGrain != 0, o.RedBoost != 0,
            std::clamp(o.RedBoostAmount, -kAmountLimit, kAmountLimit)};
}

// Saturates instead of wrapping: 300 gives 255 and -5 gives 0.
uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// For YUV, only byte 0 takes grain, and the red amount goes to byte 1 of odd x only. For the other
// layout, byte 0 gains redAmount and bytes 1 and 2 lose it, all three plus g: {100,100,100} with
// red 20 and g 5 gives {125,85,85}.
inline void GrainPixel(uint8_t* p, int x, bool yuv, const GrainSettings& s, int g)
{
    if (yuv) {
        if (s.redBoost && (x & 1))
            p[1] = Clamp255(p[1] + s.redAmount);
        if (g != 0)
            p[0] = Clamp255(p[0] + g);
        return;
    }
    if (s.redBoost) {
        p[0] = Clamp255(p[0] + s.redAmount + g);
        p[1] = Clamp255(p[1] - s.redAmount + g);
        p[2] = Clamp255(p[2] - s.redAmount + g);
    } else if (g != 0) {
        p[0] = Clamp255(p[0] + g);
        p[1] = Clamp255(p[1] + g);
        p[2] = Clamp255(p[2] + g);
    }
}
} // namespace

// Each entry sums ten draws of random_, so values bunch near the middle. Scale and offset centre
// the sum, the clamped GrainAmount scales it, and the int32 cast truncates toward zero. Building
// the table advances the random_ state that the per-pixel lookups draw from afterwards.
void FrameFilters::BuildGrainTable()
{
    const float offset = std::sqrt(30.0f);
    const float scale = std::sqrt(30.0f) * 6.1037017e-6f;
    const double amount = std::clamp(Options().GrainAmount, -kAmountLimit, kAmountLimit);
    for (size_t i = 0; i < kGrainTableEntries; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 10; ++k)
            sum += static_cast<float>(random_.Next());
        grain_[i] = static_cast<int32_t>((double(scale) * double(sum) - double(offset)) * amount);
    }
}

void FrameFilters::AddGrainPixel(uint8_t* pixel, int x)
{
    const GrainSettings s = CurrentGrainSettings();
    // No draw is taken when grain is off, so switching grain changes the sequence later calls see.
    const int g = s.grain ? grain_[random_.Next() >> 11] : 0;
    GrainPixel(pixel, x, geo_.Yuv != 0, s, g);
}

void FrameFilters::AddGrainFrame(int slot)
{
    const ProcessOptions& o = Options();
    const GrainSettings s = CurrentGrainSettings();
    int first = 0;
    int end = geo_.Height;
    // Grain stays inside the picture band, so bars stay black: height 480 gives rows 60 to 419.
    if (o.CropLetterbox || o.SqueezeLetterbox) {
        const LetterboxBand band = PictureBand();
        first = band.first;
        end = band.end;
    }
    const int bpp = geo_.BytesPerPixel;
    const bool yuv = geo_.Yuv != 0;
    for (int y = first; y < end; ++y) {
        uint8_t* p = ring_[slot] + y * geo_.RowBytes();
        for (int x = 0; x < geo_.Width; ++x, p += bpp) {
            const int g = s.grain ? grain_[random_.Next() >> 11] : 0;
            GrainPixel(p, x, yuv, s, g);
        }
    }
}
