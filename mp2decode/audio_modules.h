// The output modules: AIFF, WAVE, Sun audio, raw PCM, CD-DA and null, and
// the choice of one by the output file's extension.
#pragma once

#include <memory>

#include "mp2decode/audio_module.h"

namespace mp2decode {

// AIFF, big-endian: FORM / COMM / SSND; 1..8 bits signed, up to 32 bits.
class audio_aiff : public audio_file_module {
protected:
    int start() override;
    int configure(format& f) override;
    void played(unsigned nsamples, unsigned bytes) override;
    int complete() override;

private:
    uint32_t form_count_ = 0;
    uint32_t frames_ = 0;
    uint32_t ssnd_count_ = 0;
    long comm_position_ = 0;
    long ssnd_position_ = 0;
};

// RIFF WAVE, PCM, little-endian; 8 bits unsigned.
class audio_wave : public audio_file_module {
protected:
    int start() override;
    int configure(format& f) override;
    void played(unsigned nsamples, unsigned bytes) override;
    int complete() override;

private:
    uint32_t riff_count_ = 0;
    uint32_t data_count_ = 0;
    long data_position_ = 0;
};

// Sun audio (.snd/.au), always 8-bit mu-law.
class audio_snd : public audio_file_module {
protected:
    int configure(format& f) override;
    void played(unsigned nsamples, unsigned bytes) override;
    int complete() override;

private:
    uint32_t data_count_ = 0;
};

// Headerless little-endian PCM; 8 bits unsigned.
class audio_raw : public audio_file_module {
protected:
    int configure(format& f) override;
};

// CD-DA: 44100 Hz 16-bit big-endian stereo, padded to whole CD frames of 588
// samples.
class audio_cdda : public audio_file_module {
protected:
    int configure(format& f) override;
    void played(unsigned nsamples, unsigned bytes) override;
    int complete() override;

private:
    unsigned frame_samples_ = 0;   // stereo samples modulo 588
};

// Writes nothing; a play only raises the peak statistics.
class audio_null : public audio_module {
protected:
    int init(const char*) override { return 0; }
    int config(unsigned& channels, unsigned& speed, unsigned& precision) override;
    int play(unsigned nsamples, const audio_sample* left, const audio_sample* right, audio_mode mode,
             audio_stats* stats) override;
    int finish() override { return 0; }
};

// The module for an output path by the text after its last '.', ignoring
// case: "cdr", "cda", "cdda" CD-DA; "aif", "aiff" AIFF; "wav" WAVE; "snd",
// "au" Sun audio; "raw", "pcm", "out", "bin" raw.  None for no path, no '.'
// or another extension.
std::unique_ptr<audio_module> audio_output_lookup(const char* path);

} // namespace mp2decode
