// What the routes learn of an AVI source read by our own reader before its
// frames are read: the size of its first frame, the DVCPRO HD mode, and how
// its frames become pictures.
#pragma once

#include <cstdint>

#include "engine/frame_source.h"

class AviReader;
struct SourceInfo;

// The size of the source's first video chunk (0 when it cannot be found);
// the sequential reading is not disturbed.
uint32_t AviFirstFrameBytes(AviReader& reader);

// The DVCPRO HD mode of an AVI source from its picture size and frame size
// (0: not DVCPRO HD).  DV50 frames share sizes with the 720-line modes but
// not their pictures.
int AviHdMode(int width, int height, uint32_t frameBytes);

// How the frames of an AVI read by our reader become pictures.
FrameSourceFormat AviSourceFormat(const AviReader& reader, const SourceInfo& src, int hdMode,
                                  uint32_t firstFrameBytes);
