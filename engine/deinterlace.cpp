// Motion-adaptive deinterlacing: the blend weight of the motion detector and
// the line detector, field and frame deinterlace, the mask displays, the
// blur of horizontal lines on motion and the vertical line filter.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/process_options.h"

namespace {
// The motion part of a weight is ((map value >> kMotionShift) x sensitivity) / kSensitivityDivisor
// - kMotionOffset, clamped. A map value of 2400 at sensitivity 50 gives (300 x 50) / 50 - 100 =
// 200.
constexpr int kMotionShift = 3;
constexpr int kSensitivityDivisor = 50;
constexpr int kMotionOffset = 100;

// Taps of FilterLines for one strength. Every divisor is the sum of its three taps, so a flat area
// keeps its value and no result exceeds 255.
struct LineFilterTaps {
    int above, line, below, divisor;
};
// Indexed by the clamped strength. Strength 1 turns 60, 120, 60 into (60 + 480 + 60) / 6 = 100,
// and entry 0 passes a line through unchanged.
constexpr LineFilterTaps kLineFilter[5] = {
    {0, 1, 0, 1}, {1, 4, 1, 6}, {1, 3, 1, 5}, {1, 2, 1, 4}, {2, 3, 2, 7},
};

// The 64-bit product cannot overflow for a 32-bit map value and an int sensitivity; a negative
// result clamps to 0.
inline int MotionPart(int64_t mapValue, int sensitivity)
{
    const int64_t m = ((mapValue >> kMotionShift) * sensitivity) / kSensitivityDivisor - kMotionOffset;
    return int(std::clamp<int64_t>(m, 0, 255));
}

// Expands one weight per RGB pixel to one per byte, eight pixels at a time
// by lane shuffles.
inline void WeightsPerRgbByte(const int16_t* weights, int width, int16_t* out)
{
    int x = 0;
    for (; x + 8 <= width; x += 8, out += 24) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x));
        // v0, v1 and v2 hold w0 w0 w0 w1 w1 w1 w2 w2, then w2 w3 w3 w3 w4 w4 w4 w5, then w5 w5 w6
        // w6 w6 w7 w7 w7. Each shuffle repeats lanes within one half, and the unpack or move_sd
        // joins two halves.
        const __m128i v0 = _mm_unpacklo_epi64(_mm_shufflelo_epi16(w, _MM_SHUFFLE(1, 0, 0, 0)),
                                              _mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 1, 1)));
        const __m128i v1 = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_shufflehi_epi16(w, _MM_SHUFFLE(1, 0, 0, 0))),
                                                        _mm_castsi128_pd(_mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 3, 3, 2)))));
        const __m128i v2 = _mm_unpackhi_epi64(_mm_shufflehi_epi16(w, _MM_SHUFFLE(2, 2, 1, 1)),
                                              _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 3, 3, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v2);
    }
    for (; x < width; ++x, out += 3)
        out[0] = out[1] = out[2] = weights[x];
}

// (f * w + v * (256 - w)) >> 8 on eight 16-bit lanes; f, v <= 255, w <= 256.
inline __m128i Blend8(__m128i f, __m128i v, __m128i w)
{
    // Each sum is at most 255 x 256 = 65280, so the low 16 bits of every product are exact and the
    // logical shift reads the sum as unsigned.
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(f, w), _mm_mullo_epi16(v, inv)), 8);
}
} // namespace

// Weight from 0 to 256 for pixel x of line y, built from the motion map of slot (one map row per
// line pair, hence y >> 1) and, when it is on, from the line detector. The detector value is also
// written into the current line map.
int FrameFilters::MotionWeight(int y, int x, int slot)
{
    const ProcessOptions& o = Options();
    const int h = geo_.Height;
    const int w = geo_.Width;
    const int m = MotionPart(maps_[slot][size_t(y >> 1) * w + x], o.MotionSensitivity);
    int lineWeight = 0;
    int combined = m;
    if (o.LineDetectorOn) {
        int d = 0;
        // The detector reads 3 lines up, 1 line down and 3 columns each way, so it runs only where
        // all of these lie in the frame. Elsewhere d stays 0 and the weight is the motion part
        // alone.
        if (y >= 3 && y <= h - 2 && x >= 4 && x < w - 4) {
            const uint8_t* f = ring_[slot];
            const size_t rowBytes = geo_.RowBytes();
            const int bpp = geo_.BytesPerPixel;
            auto v = [&](int line, int col) {
                const uint8_t* p = f + line * rowBytes + size_t(col) * bpp;
                return geo_.Yuv ? int(p[0]) : p[0] + p[1] + p[2];
            };
            // a compares lines y - 3 and y - 1, and b compares lines y - 1 and y + 1. Both are
            // summed over 7 columns on the other field's lines around y.
            int a = 0;
            int b = 0;
            for (int k = x - 3; k <= x + 3; ++k) {
                a += v(y - 3, k) - v(y - 1, k);
                b += v(y - 1, k) - v(y + 1, k);
            }
            const int divisor = geo_.Yuv ? 7 : 21;
            a = IntAbsolute(a) / divisor;
            b = IntAbsolute(b) / divisor;
            d = std::min(2 * std::max(a, b), 255);
        }
        const int r = y / 2;
        const size_t at = size_t(r) * w + x;
        int p;
        // The previous frame's map is summed over rows r - 1, r and r + 1 where all three exist.
        // With d = 200 and p = 255, lineWeight is 199, and a motion part of 255 drops to 57 x 255
        // / 256 = 56.
        if (r >= 1 && r + 1 < h / 2)
            p = lineMapPrevious_[at - w] + lineMapPrevious_[at] + lineMapPrevious_[at + w];
        else
            p = lineMapPrevious_[at];
        p = std::min(p, 255);
        lineWeight = d * p / 256;
        // Only the current map is written, so the rows read above still hold the last frame's
        // values. The dirty end tells KeepLineMap how much to copy.
        lineMapCurrent_[at] = uint8_t(d);
        lineMapDirtyEnd_ = std::max(lineMapDirtyEnd_, at + 1);
        combined = (256 - lineWeight) * m / 256;
    }
    // A mask shown alone returns its own part; with both masks or neither, the combined weight is
    // returned.
    if (o.ShowMotionMask && !o.ShowLineMask)
        return m;
    if (o.ShowLineMask && !o.ShowMotionMask)
        return o.LineDetectorOn ? lineWeight : 0;
    return std::min(combined, 256);
}

bool FrameFilters::FastWeightsPossible() const
{
    const ProcessOptions& o = Options();
    // The fast rows assume a sensitivity that fits a 16-bit multiply-add and keeps the product
    // below 2^25. Any other sensitivity goes through MotionWeight pixel by pixel.
    return Simd && o.MotionSensitivity >= 0 && o.MotionSensitivity <= 1000;
}

void FrameFilters::MotionWeightsRow(int y, int slot, int16_t* weights)
{
    const int w = geo_.Width;
    if (!FastWeightsPossible()) {
        for (int x = 0; x < w; ++x)
            weights[x] = int16_t(MotionWeight(y, x, slot));
        return;
    }
    const ProcessOptions& o = Options();
    // The motion part.  The map value is held below the point where the
    // weight saturates for any sensitivity from 1 on, so the product stays
    // below 2^25, where (x * 2748779070) >> 37 is x / 50 exactly.
    static_assert(kSensitivityDivisor == 50);
    const uint32_t* map = maps_[slot] + size_t(y >> 1) * w;
    const __m128i sens = _mm_set1_epi32(o.MotionSensitivity);
    const __m128i reciprocal = _mm_set1_epi32(int32_t(2748779070u));
    const __m128i limit = _mm_set1_epi32(17750);
    const __m128i offset = _mm_set1_epi16(kMotionOffset);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i q[2];
        for (int k = 0; k < 2; ++k) {
            __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + x + 4 * k)),
                                       kMotionShift);
            // At sensitivity 1 the clamp value already gives 17750 / 50 - 100 = 255. Also, 17750 x
            // 1000 = 17,750,000, which is below 2^25.
            const __m128i over = _mm_cmpgt_epi32(v, limit);
            v = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, v));
            // v and the sensitivity fit 16 bits: one multiply-add per lane.
            const __m128i prod = _mm_madd_epi16(v, sens);
            // _mm_mul_epu32 multiplies only lanes 0 and 2, so lanes 1 and 3 are shifted down for a
            // second multiply. The four quotients are then merged back into their lanes.
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(prod, reciprocal), 37);
            const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(prod, 32), reciprocal), 37);
            q[k] = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
        }
        // packs saturates quotients above 32767 (up to 355000 can occur). These still clamp to 255
        // after the offset, so every lane matches MotionPart.
        __m128i m = _mm_sub_epi16(_mm_packs_epi32(q[0], q[1]), offset);
        m = _mm_min_epi16(_mm_max_epi16(m, zero), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + x), m);
    }
    for (; x < w; ++x)
        weights[x] = int16_t(MotionPart(map[x], o.MotionSensitivity));
    // With the detector off, the combined weight is the motion part itself, and a line mask shown
    // alone is 0, as in MotionWeight.
    if (o.LineDetectorOn)
        LineWeightsRow(y, slot, weights);
    else if (o.ShowLineMask && !o.ShowMotionMask)
        std::fill(weights, weights + w, int16_t(0));
}

void FrameFilters::LineWeightsRow(int y, int slot, int16_t* weights)
{
    // MotionWeight for a whole line: weights holds the motion parts on entry.
    const ProcessOptions& o = Options();
    const int h = geo_.Height;
    const int w = geo_.Width;
    const int r = y / 2;
    const bool detect = y >= 3 && y <= h - 2;
    // Column differences of the line detector, |sums| of 7 stay below 5356.
    int16_t* da = reinterpret_cast<int16_t*>(rowSums_.data());
    int16_t* db = da + w;
    if (detect) {
        const size_t rowBytes = geo_.RowBytes();
        const uint8_t* l3 = ring_[slot] + (y - 3) * rowBytes;
        const uint8_t* l1 = ring_[slot] + (y - 1) * rowBytes;
        const uint8_t* p1 = ring_[slot] + (y + 1) * rowBytes;
        for (int x = 0; x < w; ++x) {
            int v3, v1, vp;
            if (geo_.Yuv) {
                v3 = l3[2 * x], v1 = l1[2 * x], vp = p1[2 * x];
            } else {
                const int i = 3 * x;
                v3 = l3[i] + l3[i + 1] + l3[i + 2];
                v1 = l1[i] + l1[i + 1] + l1[i + 2];
                vp = p1[i] + p1[i + 1] + p1[i + 2];
            }
            da[x] = int16_t(v3 - v1);
            db[x] = int16_t(v1 - vp);
        }
    }
    const bool yuv = geo_.Yuv != 0;
    const uint8_t* prev = lineMapPrevious_ + size_t(r) * w;
    uint8_t* cur = lineMapCurrent_ + size_t(r) * w;
    const bool threeRows = r >= 1 && r + 1 < h / 2;
    const bool motionMask = o.ShowMotionMask && !o.ShowLineMask;
    const bool lineMask = o.ShowLineMask && !o.ShowMotionMask;

    // Scalar pixel, used for the edge columns, for the tail and for every column when detect is
    // false. It matches MotionWeight, except that the motion part comes from weights.
    auto pixel = [&](int x) {
        int d = 0;
        if (detect && x >= 4 && x < w - 4) {
            int sumA = 0;
            int sumB = 0;
            for (int k = x - 3; k <= x + 3; ++k) {
                sumA += da[k];
                sumB += db[k];
            }
            // Luma sums over 7 pixels, R + G + B sums over 21 bytes.
            const int a = yuv ? IntAbsolute(sumA) / 7 : IntAbsolute(sumA) / 21;
            const int b = yuv ? IntAbsolute(sumB) / 7 : IntAbsolute(sumB) / 21;
            d = std::min(2 * std::max(a, b), 255);
        }
        int p = threeRows ? prev[x - w] + prev[x] + prev[x + w] : prev[x];
        p = std::min(p, 255);
        const int lineWeight = d * p / 256;
        cur[x] = uint8_t(d);
        const int m = weights[x];
        if (!motionMask)
            weights[x] = int16_t(lineMask ? lineWeight : std::min((256 - lineWeight) * m / 256, 256));
    };

    int x = 0;
    if (detect) {
        for (; x < std::min(4, w); ++x)
            pixel(x);
        // |sum| / 7 and |sum| / 21 as exact reciprocal multiplies for sums
        // below 5356.
        const __m128i magic = _mm_set1_epi16(int16_t(yuv ? 9363 : 3121));
        const __m128i z = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi16(255);
        const __m128i full = _mm_set1_epi16(256);
        // Each group of 8 ends before column w - 4, so the 7-column sums read da and db only from
        // x - 3 to x + 10, inside the row.
        for (; x + 8 <= w - 4; x += 8) {
            __m128i sa = z, sb = z;
            for (int k = -3; k <= 3; ++k) {
                sa = _mm_add_epi16(sa, _mm_loadu_si128(reinterpret_cast<const __m128i*>(da + x + k)));
                sb = _mm_add_epi16(sb, _mm_loadu_si128(reinterpret_cast<const __m128i*>(db + x + k)));
            }
            // max(s, -s) is |s|, and negating is exact because sums stay above -5356. mulhi_epu16
            // then gives |s| x magic >> 16.
            sa = _mm_max_epi16(sa, _mm_sub_epi16(z, sa));
            sb = _mm_max_epi16(sb, _mm_sub_epi16(z, sb));
            const __m128i mx = _mm_max_epi16(_mm_mulhi_epu16(sa, magic), _mm_mulhi_epu16(sb, magic));
            const __m128i d = _mm_min_epi16(_mm_add_epi16(mx, mx), top);
            __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prev + x)), z);
            if (threeRows) {
                p = _mm_add_epi16(p, _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prev + x - w)), z));
                p = _mm_add_epi16(p, _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prev + x + w)), z));
                p = _mm_min_epi16(p, top);
            }
            // d and p are at most 255, so d x p fits an unsigned 16-bit lane and lw equals the
            // scalar d x p / 256. The byte map receives d packed to 8 bytes.
            const __m128i lw = _mm_srli_epi16(_mm_mullo_epi16(d, p), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + x), _mm_packus_epi16(d, d));
            if (motionMask)
                continue;
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x));
            // (256 - lw) x m is at most 256 x 255, so it fits, and the scalar cap at 256 is never
            // reached here.
            const __m128i out = lineMask ? lw : _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, lw), m), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + x), out);
        }
    }
    for (; x < w; ++x)
        pixel(x);
    lineMapDirtyEnd_ = std::max(lineMapDirtyEnd_, size_t(r) * w + w);
}

// Each byte becomes (filtered x weight + line x (256 - weight)) >> 8, where filtered is (above +
// below) / 2 for a field or (above + 2 x line + below) / 4 for a frame. out may equal line, since
// each byte is read before it is written.
void FrameFilters::BlendLine(uint8_t* out, const uint8_t* above, const uint8_t* line,
                             const uint8_t* below, const int16_t* weights, bool frameTaps, int16_t* expanded)
{
    const int w = geo_.Width;
    const int bpp = geo_.BytesPerPixel;
    auto filtered = [&](int i) {
        return frameTaps ? (above[i] + 2 * line[i] + below[i]) >> 2 : (above[i] + below[i]) >> 1;
    };
    if (!Simd) {
        // A weight of 0 keeps the byte as it is.
        for (int x = 0; x < w; ++x) {
            const int wt = weights[x];
            for (int c = 0; c < bpp; ++c) {
                const int i = x * bpp + c;
                out[i] = wt == 0 ? line[i] : uint8_t((filtered(i) * wt + line[i] * (256 - wt)) >> 8);
            }
        }
        return;
    }
    const int bytes = w * bpp;
    const int16_t* wb = weights;
    // Three bytes per pixel use the expanded per-byte weights. Any other size is read as two bytes
    // per pixel, with each weight doubled by unpacking it with itself.
    if (bpp == 3) {
        WeightsPerRgbByte(weights, w, expanded);
        wb = expanded;
    }
    const __m128i z = _mm_setzero_si128();
    // Where the line is rebuilt in place, bytes of weight 0 stay as they are.
    const bool inPlace = out == line;
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i wlo, whi;
        if (bpp == 3) {
            wlo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wb + i));
            whi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wb + i + 8));
        } else {
            const __m128i w8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wb + i / 2));
            wlo = _mm_unpacklo_epi16(w8, w8);
            whi = _mm_unpackhi_epi16(w8, w8);
        }
        // In place, a group whose 16 weights are all 0 would rewrite its own bytes, so it is
        // skipped with no load or store.
        if (inPlace && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(wlo, whi), z)) == 0xFFFF)
            continue;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        const __m128i vlo = _mm_unpacklo_epi8(v, z), vhi = _mm_unpackhi_epi8(v, z);
        __m128i flo = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
        __m128i fhi = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
        // Sums of up to four bytes stay at or below 1020, so 16-bit lanes hold them before the
        // shift.
        if (frameTaps) {
            flo = _mm_srli_epi16(_mm_add_epi16(flo, _mm_add_epi16(vlo, vlo)), 2);
            fhi = _mm_srli_epi16(_mm_add_epi16(fhi, _mm_add_epi16(vhi, vhi)), 2);
        } else {
            flo = _mm_srli_epi16(flo, 1);
            fhi = _mm_srli_epi16(fhi, 1);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(Blend8(flo, vlo, wlo), Blend8(fhi, vhi, whi)));
    }
    for (; i < bytes; ++i) {
        const int wt = wb[bpp == 3 ? i : i / 2];
        out[i] = uint8_t((filtered(i) * wt + line[i] * (256 - wt)) >> 8);
    }
}

// Writes each weight, capped at 255, as a grey level: into the first byte of a 2-byte pixel with
// 128 in the second byte, or into all three bytes of an RGB pixel.
void FrameFilters::PaintMask(uint8_t* line, const int16_t* weights) const
{
    for (int x = 0; x < geo_.Width; ++x) {
        const uint8_t v = uint8_t(std::min<int>(weights[x], 255));
        if (geo_.Yuv) {
            line[2 * x] = v;
            line[2 * x + 1] = 128;
        } else {
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
        }
    }
}

void FrameFilters::KeepLineMap()
{
    // The previous map equals the current one everywhere but at the entries
    // written since the last copy.
    if (lineMapDirtyEnd_ > 0)
        std::memcpy(lineMapPrevious_, lineMapCurrent_, lineMapDirtyEnd_);
    lineMapDirtyEnd_ = 0;
}

template <typename Rows>
void FrameFilters::InBands(int count, bool independent, const Rows& rows)
{
    // Shared rows, or no band workers, run in one call on the member scratch. Otherwise each band
    // gets its own scratch: kMaxFrameWidth weights, followed by 3 x kMaxFrameWidth expanded RGB
    // weights.
    if (!bands_ || !independent) {
        rows(0, count, weights_.data(), weights_.data() + kMaxFrameWidth);
        return;
    }
    bands_->Run(count, 2 * geo_.RowBytes(), [&](int begin, int end) {
        std::vector<int16_t> scratch(size_t(kMaxFrameWidth) * 4);
        rows(begin, end, scratch.data(), scratch.data() + kMaxFrameWidth);
    });
}

void FrameFilters::DeinterlaceField(int field, int slot, int force)
{
    const ProcessOptions& o = Options();
    const int h = geo_.Height;
    const int t = o.CropLetterbox ? h / 8 - 2 : 0;
    const int bottom = h - t;
    const bool mask = o.ShowMotionMask || o.ShowLineMask;
    const size_t rowBytes = geo_.RowBytes();
    uint8_t* f = ring_[slot];
    const int first = field == 1 ? t + 2 : t + 1;
    const int last = field == 1 ? bottom - 2 : bottom - 3;
    // Lines of one field from the other field's lines, which stay as they
    // are: bands of lines may be worked on at once (the line detector keeps
    // maps from line to line and works in one band).
    const int count = last >= first ? (last - first) / 2 + 1 : 0;
    InBands(count, !mask && !o.LineDetectorOn, [&](int begin, int end, int16_t* weights, int16_t* expanded) {
        for (int i = begin; i < end; ++i) {
            const int y = first + 2 * i;
            // With force, each rebuilt line becomes the mean of its two neighbours.
            if (force)
                std::fill(weights, weights + geo_.Width, int16_t(256));
            else
                MotionWeightsRow(y, slot, weights);
            uint8_t* line = f + y * rowBytes;
            if (mask)
                PaintMask(line, weights);
            else
                BlendLine(line, line - rowBytes, line, line + rowBytes, weights, false, expanded);
        }
    });
    // The mask is painted on the field's lines only. Copying each of them onto the line above
    // shows the mask at full height, and the row padding is left alone.
    if (mask) {
        const size_t pictureBytes = size_t(geo_.Width) * geo_.BytesPerPixel;
        for (int y = first; y <= last; y += 2)
            std::memcpy(f + (y - 1) * rowBytes, f + y * rowBytes, pictureBytes);
    }
    KeepLineMap();
}

bool FrameFilters::MapCopyDeinterlacePossible(int copyLines) const
{
    // Rows of the map, the copy and the field rebuild meet only within
    // their own pair of lines: no letterbox band (whose first line may be
    // odd), no line detector (it keeps maps from line to line), no masks.
    const ProcessOptions& o = Options();
    // The fused pass takes the place of a whole-frame copy, so copyLines must equal the height.
    return o.DeInterlace && !o.CropLetterbox && !o.LineDetectorOn && !o.ShowMotionMask && !o.ShowLineMask &&
           copyLines == geo_.Height && geo_.Height >= 4;
}

void FrameFilters::MapCopyDeinterlaceField(int field, int force)
{
    // BuildMotionMap(0, 1, 2), CopyFrame(ring_[0], ring_[1]) and
    // DeinterlaceField(field, 1, force) a pair of lines at a time, while
    // the lines are in the cache: map row r is built from lines 2r and
    // 2r + 1 of the three frames, those lines of the current frame are
    // copied to the previous one, then the one of them in the field is
    // rebuilt from its neighbours, which are of the other field and never
    // change.  Rows outside the map's band are cleared as BuildMotionMap
    // clears them.
    const int h = geo_.Height;
    const int w = geo_.Width;
    const size_t rowBytes = geo_.RowBytes();
    const bool lumaOnly = geo_.Yuv != 0;
    uint8_t* previous = ring_[0];
    uint8_t* current = ring_[1];
    const uint8_t* next = ring_[2];
    uint32_t* map = maps_[1];
    const int builtFirst = 1;            // lines 2 .. h - 3 in pairs from line 2
    const int builtEnd = (h - 3) / 2 + 1;
    const int rows = (h + 1) / 2;
    const int fieldFirst = field == 1 ? 2 : 1;
    const int fieldLast = field == 1 ? h - 2 : h - 3;
    const auto pairs = [&](int begin, int end, int16_t* weights, int16_t* expanded) {
        for (int r = begin; r < end; ++r) {
            const int y = 2 * r;
            if (r >= builtFirst && r < builtEnd) {
                const uint8_t* lines[6] = {previous + y * rowBytes, current + y * rowBytes, next + y * rowBytes};
                for (int k = 0; k < 3; ++k)
                    lines[3 + k] = lines[k] + rowBytes;
                MotionMapRow(map + size_t(r) * w, lines, lumaOnly);
            } else {
                ClearMapRows(map, r, r + 1);
            }
            // The copy comes after the map build, which needed the previous frame's lines, and
            // before the rebuild, so the previous frame keeps the unblended line. For an odd
            // height the last row copies a single line.
            if (previous != current)
                std::memcpy(previous + y * rowBytes, current + y * rowBytes, size_t(std::min(2, h - y)) * rowBytes);
            // This is the field's line of the pair, and its weights come from map row r, built
            // just above.
            const int line = field == 1 ? y : y + 1;
            if (line < fieldFirst || line > fieldLast)
                continue;
            if (force)
                std::fill(weights, weights + w, int16_t(256));
            else
                MotionWeightsRow(line, 1, weights);
            uint8_t* out = current + line * rowBytes;
            BlendLine(out, out - rowBytes, out, out + rowBytes, weights, false, expanded);
        }
    };
    if (bands_) {
        bands_->Run(rows, 2 * rowBytes, [&](int begin, int end) {
            std::vector<int16_t> scratch(size_t(kMaxFrameWidth) * 4);
            pairs(begin, end, scratch.data(), scratch.data() + kMaxFrameWidth);
        });
    } else {
        pairs(0, rows, weights_.data(), weights_.data() + kMaxFrameWidth);
    }
    KeepLineMap();
}

void FrameFilters::DeinterlaceFrame(int destination, int source, int force)
{
    const ProcessOptions& o = Options();
    const int h = geo_.Height;
    const size_t rowBytes = geo_.RowBytes();
    const bool mask = o.ShowMotionMask || o.ShowLineMask;
    uint8_t* d = ring_[destination];
    const uint8_t* s = ring_[source];
    // In place, the source is first copied to scratchB_, so every output line reads unblended
    // neighbours.
    if (d == s) {
        std::memcpy(scratchB_, s, geo_.FrameBytes(h));
        s = scratchB_;
    }
    const int y0 = o.CropLetterbox ? h / 8 : 1;
    const int y1 = o.CropLetterbox ? h - h / 8 : h - 2;
    // Every line of the result from the source's: bands of line pairs may
    // be worked on at once (the line detector works in one band).
    const int count = y1 >= y0 ? (y1 - y0) / 2 + 1 : 0;
    InBands(count, !mask && !o.LineDetectorOn, [&](int begin, int end, int16_t* weights, int16_t* expanded) {
        for (int i = begin; i < end; ++i) {
            const int y = y0 + 2 * i;
            if (force)
                std::fill(weights, weights + geo_.Width, int16_t(256));
            else
                MotionWeightsRow(y, source, weights);
            for (int line = y; line <= y + 1 && line <= h - 2; ++line) {
                uint8_t* out = d + line * rowBytes;
                const uint8_t* in = s + line * rowBytes;
                if (mask)
                    PaintMask(out, weights);
                else
                    BlendLine(out, in - rowBytes, in, in + rowBytes, weights, true, expanded);
            }
        }
    });
    // Lines y0 .. written - 1 are done.
    int written = y0;
    if (count > 0) {
        const int lastPair = y0 + 2 * (count - 1);
        written = std::min(lastPair + 1, h - 2) + 1;
    }
    // Lines outside the band are the source's own, so the first and last
    // lines of the result are defined.
    if (y0 > 0)
        std::memcpy(d, s, size_t(y0) * rowBytes);
    if (written < h)
        std::memcpy(d + written * rowBytes, s + written * rowBytes, size_t(h - written) * rowBytes);
    KeepLineMap();
}

void FrameFilters::SmoothMovingLines(int slot)
{
    SmoothMovingLinesWith(ring_[slot], maps_[slot]);
}

void FrameFilters::SmoothMovingLinesWith(uint8_t* frame, const uint32_t* map)
{
    const ProcessOptions& o = Options();
    const int h = geo_.Height;
    const int w = geo_.Width;
    const int bpp = geo_.BytesPerPixel;
    const size_t rowBytes = geo_.RowBytes();
    const int amount = std::clamp(o.BlurAmount, 1, 3);
    for (int y = 2; y <= h - 3; ++y) {
        const uint8_t* v = frame + y * rowBytes;
        uint8_t* out = scratchB_ + y * rowBytes;
        const uint32_t* m0 = map + size_t(y >> 1) * w;
        const uint32_t* m1 = map + size_t((y + 1) >> 1) * w;
        const uint32_t* m2 = map + size_t((y - 1) >> 1) * w;
        for (int x = 0; x < w; ++x) {
            // The three map rows (y - 1) >> 1, y >> 1 and (y + 1) >> 1 (one repeats) are summed
            // before the shift, and k may reach 256. Values of 2400 at sensitivity 20 give 900 x
            // 20 / 50 - 100 = 260, clamped to 256.
            const int64_t sum = (int64_t(m0[x]) + m1[x] + m2[x]) >> kMotionShift;
            const int k = int(std::clamp<int64_t>(
                sum * o.MotionSensitivity / kSensitivityDivisor - kMotionOffset, 0, 256));
            for (int c = 0; c < bpp; ++c) {
                const int i = x * bpp + c;
                const int up = v[i - rowBytes], here = v[i], down = v[i + rowBytes];
                int a;
                if (amount == 1)
                    a = (up + 2 * here + down) >> 2;
                else if (amount == 2)
                    a = (up + here + down) / 3;
                else
                    a = (v[i - 2 * rowBytes] + up + here + down + v[i + 2 * rowBytes]) / 5;
                out[i] = uint8_t((a * k + here * (256 - k)) >> 8);
            }
        }
        // Columns past the picture keep their bytes.
        std::memcpy(out + size_t(w) * bpp, v + size_t(w) * bpp, rowBytes - size_t(w) * bpp);
    }
    if (h - 4 > 0)
        std::memcpy(frame + 2 * rowBytes, scratchB_ + 2 * rowBytes, size_t(h - 4) * rowBytes);
}

void FrameFilters::FilterLines(int slot, int strength)
{
    strength = std::clamp(strength, 0, 4);
    if (strength == 0)
        return;
    const LineFilterTaps taps = kLineFilter[strength];
    const int h = geo_.Height;
    const size_t rowBytes = geo_.RowBytes();
    const size_t pictureBytes = size_t(geo_.Width) * geo_.BytesPerPixel;
    uint8_t* frame = ring_[slot];
    for (int y = 1; y <= h - 2; ++y) {
        const uint8_t* v = frame + y * rowBytes;
        uint8_t* out = scratchA_ + y * rowBytes;
        for (size_t i = 0; i < pictureBytes; ++i)
            out[i] = uint8_t((v[i - rowBytes] * taps.above + v[i] * taps.line +
                              v[i + rowBytes] * taps.below) / taps.divisor);
        std::memcpy(out + pictureBytes, v + pictureBytes, rowBytes - pictureBytes);
    }
    std::memcpy(frame + rowBytes, scratchA_ + rowBytes, size_t(h - 2) * rowBytes);
}
