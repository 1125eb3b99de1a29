// Numbers stored into byte buffers for the audio file headers.  Each returns
// the position after what it stored.
#pragma once

#include <cstdint>

namespace mp2decode {

uint8_t* put_u32_be(uint8_t* p, uint32_t v);
uint8_t* put_u16_be(uint8_t* p, uint16_t v);
uint8_t* put_u32_le(uint8_t* p, uint32_t v);
uint8_t* put_u16_le(uint8_t* p, uint16_t v);
uint8_t* put_bytes(uint8_t* p, const char* text);   // without its end
// An 80-bit IEEE 754 extended number (AIFF sample rates); 0 gives ten zeros.
uint8_t* put_ieee_extended(uint8_t* p, int32_t value);

} // namespace mp2decode
