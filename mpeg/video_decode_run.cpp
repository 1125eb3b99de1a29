#include "mpeg/video_decode_run.h"

namespace mpeg {

namespace {

constexpr uint32_t kPackStartCode = 0x1BA;

} // namespace

void StartVideoReading(MpegStreamReader& reader)
{
    reader.StreamDetectTransport();
    reader.Seek(0);
    reader.StreamInitBits();
}

VideoRunEnd DecodeVideoStream(VideoSyntax& syntax, VideoDecoder& decoder)
{
    MpegStreamReader& reader = syntax.Reader();
    for (;;) {
        syntax.NextStartCode();
        if (syntax.Halted())
            return VideoRunEnd::NoSequence;
        const uint32_t code = reader.BitsGet(32);
        if (code == kSequenceHeaderCode) {
            syntax.SequenceHeader();
            break;
        }
        // A pack start code seen before the sequence header marks the stream as a program stream.
        if (code == kPackStartCode)
            reader.SetStreamType(MpegStreamType::Program);
    }
    if (!decoder.InitSequence())
        return VideoRunEnd::Refused;
    // Mode 3 makes DecodePicture hold the first reference picture rather than show it alone, as it
    // does after an open or a seek.
    syntax.position.locateMode = 3;
    if (!FindIPicture(syntax))
        return VideoRunEnd::Finished;
    return DecodeFromIPicture(syntax, decoder);
}

bool FindIPicture(VideoSyntax& syntax)
{
    do {
        if (!syntax.NextHeader())
            return false;
    } while (syntax.pic.codingType != kIPicture);
    return true;
}

VideoRunEnd DecodeFromIPicture(VideoSyntax& syntax, VideoDecoder& decoder)
{
    decoder.StartRun();
    // The I picture, then the first picture after it that is not B.
    bool skipB = true;
    for (;;) {
        if (!(skipB && syntax.pic.codingType == kBPicture)) {
            skipB = skipB && syntax.pic.codingType == kIPicture;
            switch (decoder.DecodePicture()) {
            case VideoDecoder::Result::Continue:
                break;
            case VideoDecoder::Result::Ended:
                if (syntax.DataEnded())
                    return decoder.FinishRun() ? VideoRunEnd::Finished : VideoRunEnd::Stopped;
                return VideoRunEnd::Stopped;
            case VideoDecoder::Result::Shown:
            case VideoDecoder::Result::Stopped:
                return VideoRunEnd::Stopped;
            }
        }
        if (!syntax.NextHeader())
            break;
    }
    if (!syntax.DataEnded())
        return VideoRunEnd::Stopped;
    return decoder.FinishRun() ? VideoRunEnd::Finished : VideoRunEnd::Stopped;
}

} // namespace mpeg
