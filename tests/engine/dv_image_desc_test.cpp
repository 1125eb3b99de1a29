/*
 * Tests FixImageDescFor720, which rewrites an image description of a 1920x1080 picture for
 * 1280-wide output. DataSize is halved, the width and height stored big-endian at offsets 156 and
 * 160 of the whole description become 1280 and 720, and byte 153 becomes 'b'. Any other case, or
 * an extension too short to hold the height, is refused and left as it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/dv_image_desc.h"

namespace {

// A description with an extension of `extensionBytes` that records the
// picture as width x height at bytes 156 and 160 of the whole description.
DvImageDescription Described(int width, int height, size_t extensionBytes = 90)
{
    DvImageDescription d;
    d.DataSize = 480000;
    d.Extension.assign(extensionBytes, 0x11);
    auto put = [&](size_t at, int v) {
        // Offsets count from the start of the whole description, so kImageDescFixedBytes is
        // subtracted; a value whose two bytes do not both fit in the extension is skipped.
        if (at + 1 - kImageDescFixedBytes < d.Extension.size()) {
            d.Extension[at - kImageDescFixedBytes] = uint8_t(v >> 8);
            d.Extension[at + 1 - kImageDescFixedBytes] = uint8_t(v);
        }
    };
    put(156, width);
    put(160, height);
    return d;
}

} // namespace

TEST(DvImageDesc, RewritesA1080DescriptionFor720Output)
{
    DvImageDescription d = Described(1920, 1080);
    ASSERT_TRUE(FixImageDescFor720(d, 1280));
    EXPECT_EQ(d.DataSize, 240000);
    DvImageDescription want = Described(1280, 720);
    want.Extension[153 - kImageDescFixedBytes] = 'b';
    EXPECT_EQ(d.Extension, want.Extension);
}

TEST(DvImageDesc, LeavesOtherDescriptionsAlone)
{
    struct Case {
        const char* what;
        DvImageDescription desc;
        int outputWidth;
    };
    const Case kCases[] = {
        {"1080 output", Described(1920, 1080), 1920},
        {"720 output of a 1440 description", Described(1440, 1080), 1280},
        {"already 720", Described(1280, 720), 1280},
        {"no extension", Described(1920, 1080, 0), 1280},
        {"extension ends inside the height", Described(1920, 1080, 75), 1280},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        DvImageDescription d = c.desc;
        EXPECT_FALSE(FixImageDescFor720(d, c.outputWidth));
        EXPECT_EQ(d.DataSize, c.desc.DataSize);
        EXPECT_EQ(d.Extension, c.desc.Extension);
    }
}
