// A whole decode of an MPEG-2 video stream from the reader's position on:
// the search for the first sequence header, the sequence set-up, decoding
// from the first I picture on (the B pictures right after it, which need a
// picture before it, are passed over), and the hand-over of the last
// reference picture at the end.
#pragma once

#include "mpeg/video_decoder.h"

namespace mpeg {

enum class VideoRunEnd {
    Finished,       // the data ended; every picture was handed over
    NoSequence,     // no sequence header before the end of the data
    Refused,        // the sequence cannot be decoded (a message was shown)
    Stopped,        // the output asked to end, or the status reached 50 or more
};

VideoRunEnd DecodeVideoStream(VideoSyntax& syntax, VideoDecoder& decoder);
// Reads headers from the reader's position up to the next I picture (its
// headers read); false when the data ends first.
bool FindIPicture(VideoSyntax& syntax);
// A decode run of a decoder set up for the stream already, from the I
// picture whose headers have just been read.
VideoRunEnd DecodeFromIPicture(VideoSyntax& syntax, VideoDecoder& decoder);

// Readies a freshly opened reader for a decode from the start of the file:
// the transport-stream test, then the bit window at position 0.
void StartVideoReading(MpegStreamReader& reader);

} // namespace mpeg
