// The sound track of a QuickTime output: its description and time scale
// from the source's sound, the checks of the cadence conversions, and the
// alignment of the sound against the pictures.
#include "engine/cadence_rates.h"
#include "engine/movie_engine.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/sound_output.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

int CMovieEngine::CopySound(qt::Movie outMovie)
{
    const ProcessOptions& o = Options();
    const SourceInfo& src = Source();
    const RunSettings& run = RunValues();
    SoundCopy& copy = RunSoundCopy();
    SoundOutput& out = RunSound();

    // The sound as the source holds it: the media's own description, or the
    // PCM of an AVI (its own stream, or the DIF blocks of DV frames, which
    // the route has put into SourceSound()).
    qt::SoundDescription desc;
    int rate, frameBytes;
    if (copy.Media()) {
        desc = copy.Description();
        rate = copy.Rate();
        frameBytes = copy.FrameBytes();
    } else {
        const SourceSoundFormat& f = SourceSound();
        desc = PcmSoundDescription(f.Channels, f.BitsPerSample, f.SampleRate);
        if (f.BitsPerSample == 8)
            desc.dataFormat = qt::FourCC("raw ");   // AVI's 8-bit samples are unsigned
        rate = f.SampleRate;
        frameBytes = f.Channels * ((f.BitsPerSample + 7) / 8);
    }
    if (rate <= 0 || frameBytes <= 0) {
        ShowError("Unknown audio sample format, output soundtrack will be silent");
        return 0;
    }

    const CadenceMode cadence = CadenceModeOf(o);
    if (cadence != CadenceMode::None) {
        if (rate < 48000 || rate > 48099 || desc.numChannels != 2 || desc.sampleSize != 16 ||
            (src.AviSource && desc.dataFormat != qt::FourCC("sowt"))) {
            ShowError(src.AviSource ? "AVI sound must be 48KHz Stereo,\n16-bits/sample"
                                    : "Quicktime sound must be 48KHz Stereo,\n16-bits/sample");
            return 0;
        }
        // The samples are kept; the rate they are played at makes them last
        // as long as the pictures.
        rate = CadenceSoundRate(o, rate, sourceRate_, FrameRateRatio{run.FrameRateNumerator, run.FrameRateDenominator});
        desc.sampleRate = uint32_t(uint64_t(uint32_t(rate)) << 16);
    }

    if (!out.MakeTrack(outMovie, rate))
        return 0;
    out.SetFormat(desc, frameBytes, rate);
    out.SetBytesToDrop(0);
    // The audio delay, for the conversions that make 24P, and for the sound
    // of an MPEG-2 transport stream with its start lined up with the
    // pictures.
    const bool mpegSound = src.MpegSource && copy.Media();
    if (CadenceRemoves(cadence) || mpegSound) {
        int64_t n = -DelayBytesToDrop(o.DelayAudio, frameBytes, copy.Media() ? copy.Length() : INT64_MAX / 8);
        if (mpegSound)
            n -= copy.StartBytes();
        if (n > 0 && !out.AddSilence(n))
            return 0;
        if (n < 0)
            out.SetBytesToDrop(-n);
    }
    return 1;
}

int CMovieEngine::FinishSoundTrack()
{
    return RunSound().FinishTrack(RunFlags().RunFailed != 0);
}
