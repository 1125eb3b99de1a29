// Pulldown removal (the cadence scores and the phase choice) and pulldown
// addition (the five-frame layouts and the filters before them).
#include "engine/pulldown.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/cadence_rates.h"
#include "engine/process_options.h"
#include "engine/source_info.h"

uint32_t SquaredDifferencePlain(const uint8_t* a, const uint8_t* b, int n, int step)
{
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int d = int(a[size_t(i) * step]) - int(b[size_t(i) * step]);
        sum += uint32_t(d * d);
    }
    return sum;
}

uint32_t SquaredDifferenceSse2(const uint8_t* a, const uint8_t* b, int n, int step)
{
    // Lane sums stay below 2^31 for rows up to 1920 x 3 bytes.
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    if (step == 1) {
        for (; i + 16 <= n; i += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(lo, lo));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(hi, hi));
        }
    } else {
        // Two-byte pixels: the first byte of each 16-bit lane.
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; i + 8 <= n; i += 8) {
            const __m128i va = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i)), low);
            const __m128i vb = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i)), low);
            const __m128i d = _mm_sub_epi16(va, vb);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
        }
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t sum = uint32_t(_mm_cvtsi128_si32(acc));
    return sum + SquaredDifferencePlain(a + size_t(i) * step, b + size_t(i) * step, n - i, step);
}

PulldownCadence::PulldownCadence(FrameFilters& filters) : filters_(filters) {}

void PulldownCadence::ResetPulldownSums()
{
    std::fill(std::begin(sums_), std::end(sums_), 0);
    std::fill(std::begin(scores_), std::end(scores_), 0);
    groupsSummed_ = 0;
    sumsFromFirstPass_ = false;
    phase_ = 0;
    havePhase_ = false;
}

uint32_t PulldownCadence::LineSum(const uint8_t* a, const uint8_t* b) const
{
    const FrameGeometry& g = filters_.Geometry();
    // Luma only in YUV frames; every byte of R, G and B in RGB ones.
    const int n = g.Yuv ? g.SourceWidth : g.SourceWidth * g.BytesPerPixel;
    const int step = g.Yuv ? 2 : 1;
    return Simd ? SquaredDifferenceSse2(a, b, n, step) : SquaredDifferencePlain(a, b, n, step);
}

int64_t PulldownCadence::LineDifference(const uint8_t* a, const uint8_t* b) const
{
    return LineSum(a, b) >> 8;
}

int64_t PulldownCadence::FieldMatchScore(uint8_t* const* frames, int parity, int a, int b) const
{
    const FrameGeometry& g = filters_.Geometry();
    const size_t rowBytes = g.RowBytes();
    const int lines = ((g.SourceHeight - 5) >> 1) + 1;
    int64_t score = 0;
    for (int i = 0, y = (parity & 1) + 2; i < lines; ++i, y += 2)
        score += LineDifference(frames[a] + y * rowBytes, frames[b] + y * rowBytes);
    return score;
}

int64_t PulldownCadence::FieldDifferenceScore(uint8_t* const* frames, int k, int firstFieldParity) const
{
    const FrameGeometry& g = filters_.Geometry();
    if (g.SourceHeight < 5)
        return 0;
    const size_t rowBytes = g.RowBytes();
    const uint8_t* p = frames[k - 1];
    const uint8_t* c = frames[k];
    const uint8_t* n = frames[k + 1];
    // Of the line pair (2 + 2j, 3 + 2j), the line of the first field is
    // compared with the frame before, the other with the frame after.
    const int firstOffset = firstFieldParity ? 1 : 0;
    int64_t score = 0;
    for (int j = 0; j <= (g.SourceHeight - 5) >> 1; ++j) {
        const size_t first = size_t(2 + 2 * j + firstOffset) * rowBytes;
        const size_t second = size_t(2 + 2 * j + (1 - firstOffset)) * rowBytes;
        score += (int64_t(LineSum(p + first, c + first)) + LineSum(c + second, n + second)) >> 8;
    }
    return score;
}

int PulldownCadence::LowestIndex(const int64_t* values)
{
    // The lowest index among equal values.
    int best = 0;
    for (int k = 1; k < 5; ++k)
        if (values[k] < values[best])
            best = k;
    return best;
}

void PulldownCadence::ScoreGroup(uint8_t* const* frames, int firstFieldParity, unsigned flags)
{
    const bool first = (flags & kFirstGroup) != 0;
    if (CadenceModeOf(Options()) == CadenceMode::Remove2332) {
        for (int k = 0; k < 5; ++k)
            scores_[k] = FieldDifferenceScore(frames, k + 1, firstFieldParity);
        if (first) {
            // F[0] is F[1]: the comparison with the frame before is free, so
            // the comparison with the frame after counts twice.
            const FrameGeometry& g = filters_.Geometry();
            const size_t rowBytes = g.RowBytes();
            const int secondOffset = firstFieldParity ? 0 : 1;
            int64_t after = 0;
            for (int j = 0; g.SourceHeight >= 5 && j <= (g.SourceHeight - 5) >> 1; ++j) {
                const size_t at = size_t(2 + 2 * j + secondOffset) * rowBytes;
                after += int64_t(LineSum(frames[1] + at, frames[2] + at)) >> 8;
            }
            scores_[0] = 2 * after;
        }
        return;
    }
    const int p = firstFieldParity & 1;
    for (int k = 0; k < 4; ++k)
        scores_[k] = FieldMatchScore(frames, p, k, k + 1) + FieldMatchScore(frames, 1 - p, k + 2, k + 3);
    scores_[4] = FieldMatchScore(frames, p, 4, 5) + FieldMatchScore(frames, 1 - p, 1, 2);
    if (first)
        scores_[0] = 2 * FieldMatchScore(frames, 1 - p, 2, 3);   // F[0] is F[1]
}

int PulldownCadence::PickPulldownPhase(uint8_t* const* frames, int* list, int firstFieldParity, unsigned flags)
{
    const ProcessOptions& o = Options();
    const bool firstPass = RunValues().PulldownPassCount == 2;
    // The sums choose only once a first pass has filled them; a two-pass
    // removal that runs once (a source that is not 30 frames per second)
    // scores each group.
    const bool bySums = o.TwoPassPulldown && !firstPass && sumsFromFirstPass_;
    const bool pastEnd = (flags & kPastEnd) != 0;

    if (firstPass) {
        ScoreGroup(frames, firstFieldParity, flags);
        // Copies past the end carry no cadence: they count only when the
        // movie has no whole group.
        if (!pastEnd || groupsSummed_ == 0) {
            for (int k = 0; k < 5; ++k)
                sums_[k] += scores_[k];
            groupsSummed_++;
        }
        sumsFromFirstPass_ = true;
        return 0;
    }

    if (bySums) {
        phase_ = LowestIndex(sums_);
    } else if (!(pastEnd && havePhase_)) {
        ScoreGroup(frames, firstFieldParity, flags);
        phase_ = LowestIndex(scores_);
    }
    havePhase_ = true;

    if (CadenceModeOf(o) == CadenceMode::Remove32) {
        // The dropped frame's other field completes the frame after it (for
        // phase 4 the frame after the previous group's dropped frame).
        filters_.LoadFrameRing(frames);
        const int otherField = 1 - (firstFieldParity & 1);
        if (phase_ < 4)
            filters_.CopyField(frames, phase_ + 2, phase_ + 1, otherField);
        else
            filters_.CopyField(frames, 1, 0, otherField);
    }
    for (int k = 1, i = 0; k <= 5; ++k)
        if (k != phase_ + 1)
            list[i++] = k;
    return 4;
}

int PulldownCadence::KnownCadence2332List(int* list)
{
    static constexpr int kKept[4] = {1, 2, 4, 5};
    std::copy(std::begin(kKept), std::end(kKept), list);
    return 4;
}

void PulldownCadence::MakePulldownGroup(uint8_t* const* frames, int fieldOrder)
{
    const FrameGeometry& g = filters_.Geometry();
    const size_t rowBytes = g.RowBytes();
    const size_t frameBytes = g.FrameBytes(g.Height);
    uint8_t* p3 = filters_.OutputImage();
    std::memcpy(frames[4], frames[3], frameBytes);   // P4
    std::memcpy(p3, frames[2], frameBytes);
    // Lines of the later film frame: even ones with order 2, odd ones else.
    const int laterParity = fieldOrder == 2 ? 0 : 1;
    for (int y = 0; y < g.Height; ++y) {
        if ((y & 1) == laterParity)
            continue;
        const size_t at = size_t(y) * rowBytes;
        std::memcpy(frames[2] + at, frames[1] + at, rowBytes);   // P2/P3
        std::memcpy(frames[3] + at, p3 + at, rowBytes);          // P3/P4
    }
    FrameRing& ring = filters_.Ring();
    for (int i = 0; i < 5; ++i)
        ring[i] = frames[i];
}

void PulldownCadence::MakePulldownGroup2332(uint8_t* const* frames, int fieldOrder)
{
    const FrameGeometry& g = filters_.Geometry();
    const size_t rowBytes = g.RowBytes();
    const size_t frameBytes = g.FrameBytes(g.Height);
    std::memcpy(frames[4], frames[3], frameBytes);   // P4
    std::memcpy(frames[3], frames[2], frameBytes);   // P3
    const int earlierParity = fieldOrder == 2 ? 1 : 0;
    for (int y = earlierParity; y < g.Height; y += 2) {
        const size_t at = size_t(y) * rowBytes;
        std::memcpy(frames[2] + at, frames[1] + at, rowBytes);   // P2/P3
    }
    FrameRing& ring = filters_.Ring();
    for (int i = 0; i < 5; ++i)
        ring[i] = frames[i];
}

void PulldownCadence::FilterPulldownFrames(uint8_t* const* frames)
{
    const ProcessOptions& o = Options();
    FrameRing& ring = filters_.Ring();
    for (int i = 0; i < 4; ++i)
        ring[i] = frames[i];
    for (int slot = 0; slot < 4; ++slot) {
        if (o.FlickerRemoval != 0)
            filters_.FilterLines(slot, o.FlickerRemoval);
        if (o.CropLetterbox)
            filters_.LetterboxBars(slot);
        else if (o.SqueezeLetterbox)
            filters_.LetterboxSqueeze(slot);
        if (o.RedBoost || o.AddGrain)
            filters_.AddGrainFrame(slot);
    }
}
