// The Xing header some encoders put in the first frame of a variable-rate
// stream (frame count, byte count, seek table, quality).
#pragma once

#include <cstdint>

#include <mad.h>

namespace mp2decode {

enum {
    XING_FRAMES = 0x0001,
    XING_BYTES = 0x0002,
    XING_TOC = 0x0004,
    XING_SCALE = 0x0008,
};

struct xing {
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    uint8_t toc[100] = {};
    uint32_t scale = 0;
};

void xing_init(xing* x);
// Reads a Xing header from a frame's ancillary bits: 0, or -1 when there is
// none or it is cut short (flags cleared).
int xing_parse(xing* x, mad_bitptr ptr, unsigned bitlen);

} // namespace mp2decode
