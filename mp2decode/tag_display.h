// Shows the text frames of an ID3 tag on standard error.
#pragma once

struct id3_tag;

namespace mp2decode {

void show_id3(const id3_tag* tag);

} // namespace mp2decode
