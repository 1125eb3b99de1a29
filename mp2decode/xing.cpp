/*
 * Reads an optional Xing header from a frame's ancillary bits into a xing record. The header
 * starts with a 32-bit magic word and a flags word. Each optional field follows in a fixed order
 * (frame count, byte count, 100-entry table, scale), and is present only when its flag bit is set.
 */
#include "mp2decode/xing.h"

namespace mp2decode {

namespace {
constexpr unsigned long kXingMagic = 0x58696E67;   // "Xing"
}

void xing_init(xing* x)
{
    *x = xing{};
}

int xing_parse(xing* x, mad_bitptr ptr, unsigned bitlen)
{
    // bitlen counts down as fields are read, so each optional field is checked against the bits
    // still left. The first 64 bits hold the magic word and the flags.
    if (bitlen < 64 || mad_bit_read(&ptr, 32) != kXingMagic)
        goto fail;
    x->flags = static_cast<uint32_t>(mad_bit_read(&ptr, 32));
    bitlen -= 64;

    if (x->flags & XING_FRAMES) {
        if (bitlen < 32)
            goto fail;
        x->frames = static_cast<uint32_t>(mad_bit_read(&ptr, 32));
        bitlen -= 32;
    }
    if (x->flags & XING_BYTES) {
        if (bitlen < 32)
            goto fail;
        x->bytes = static_cast<uint32_t>(mad_bit_read(&ptr, 32));
        bitlen -= 32;
    }
    if (x->flags & XING_TOC) {
        if (bitlen < 800)
            goto fail;
        for (uint8_t& t : x->toc)
            t = static_cast<uint8_t>(mad_bit_read(&ptr, 8));
        bitlen -= 800;
    }
    if (x->flags & XING_SCALE) {
        if (bitlen < 32)
            goto fail;
        x->scale = static_cast<uint32_t>(mad_bit_read(&ptr, 32));
    }
    return 0;

fail:
    // Clearing flags on failure means no field is marked present, even one read before the header
    // ran short.
    x->flags = 0;
    return -1;
}

} // namespace mp2decode
