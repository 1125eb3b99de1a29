// The encoder's 8x8 forward DCT: fixed point, a row pass with 32-bit
// multiply-add and a rounding term, then a column pass in saturating 16-bit
// arithmetic.  Input: 64 sample values in raster order (row = picture
// line); output in place: 64 coefficients in raster order (row = vertical
// frequency), orthonormal scale (a flat block of value v gives a DC term of
// about 8v).  The SSE2 routine and the plain one give identical results for
// every input.
#pragma once

#include <cstdint>

namespace hdcodec {

class DctSse2 {
public:
    // Builds the tables from the cosines.
    DctSse2();

    // block: 16-byte aligned.
    void Transform(int16_t* block) const;
    void TransformPlain(int16_t* block) const;

    // Row coefficients laid out for pairwise multiply-add: entry 8p + 2l + e
    // is the weight of input x(2p + e) in output X(2l), entry 32 + 8p + 2l + e
    // its weight in X(2l + 1) (p, l = 0..3); entries 64 to 71 hold the
    // rounding term 1024 as four 32-bit lanes.  Each weight is
    // trunc(2048 c(k) cos((2n + 1) k pi / 16) / 2), c(0) = 1 / sqrt(2), else 1.
    const int16_t* RowCoefficients() const { return row_; }
    // Column scales: row 0 holds trunc(32768 cos(pi / 4)), row r = 1..7
    // trunc(65536 cos(r pi / 16) / 2), each eight times.
    const int16_t* ColumnScales() const { return column_; }

private:
    alignas(16) int16_t row_[72];
    alignas(16) int16_t column_[64];
};

} // namespace hdcodec
