// An audio output module: a command dispatcher with its own state.  Each
// command clears the error text first; a failed command sets it and answers
// -1.  Texts that begin with ':' name the runtime call that failed (":fwrite",
// ":fseek", ":fputc", ":fclose"); ':' alone is a failed open of the path
// given at init.  error_number() keeps errno of that failure.
#pragma once

#include <cstdio>
#include <vector>

#include "mp2decode/audio_command.h"
#include "mp2decode/audio_pcm.h"

namespace mp2decode {

class audio_module {
public:
    virtual ~audio_module() = default;

    int operator()(audio_command& command);
    const char* error() const { return error_; }
    int error_number() const { return errno_; }

protected:
    virtual int init(const char* path) = 0;
    virtual int config(unsigned& channels, unsigned& speed, unsigned& precision) = 0;
    virtual int play(unsigned nsamples, const audio_sample* left, const audio_sample* right, audio_mode mode,
                     audio_stats* stats) = 0;
    virtual int stop(bool flush) { (void)flush; return 0; }
    virtual int finish() = 0;

    // Sets the error text with the current errno; answers -1.
    int fail(const char* text);

private:
    const char* error_ = nullptr;
    int errno_ = 0;
};

// The modules that write a file (or standard output): init opens, the first
// config writes the format and fixes it (a later config is answered with the
// first format, so one file never changes format), play appends, finish pads,
// patches the sizes and closes.  Standard output is never closed.
class audio_file_module : public audio_module {
public:
    ~audio_file_module() override;

protected:
    struct format {
        unsigned channels;
        unsigned speed;
        unsigned precision;
    };

    int init(const char* path) override;
    int config(unsigned& channels, unsigned& speed, unsigned& precision) override;
    int play(unsigned nsamples, const audio_sample* left, const audio_sample* right, audio_mode mode,
             audio_stats* stats) override;
    int finish() override;

    // The module's own parts: the header at init, the format (adjusted in
    // place, written, writer chosen), what a play adds, the end of the file.
    virtual int start() { return 0; }
    virtual int configure(format& f) = 0;
    virtual void played(unsigned nsamples, unsigned bytes) { (void)nsamples; (void)bytes; }
    virtual int complete() { return 0; }
    virtual format defaults() const { return {2, 44100, 16}; }

    int write(const void* data, size_t size);   // ":fwrite"
    int write_pad_byte();                       // ":fputc"
    // Writes four bytes at an offset from the start of the output and goes
    // back to its end (":fseek", ":fwrite").
    int patch(long offset, const uint8_t bytes[4]);
    // Bytes written since init.
    long position() const { return written_; }

    audio_pcm_writer writer_ = nullptr;

private:
    void close_quietly();

    FILE* file_ = nullptr;
    bool is_stdout_ = false;
    long origin_ = 0;     // where the output began in the file
    long written_ = 0;
    bool configured_ = false;
    format format_{};
    audio_pcm_state pcm_;
    std::vector<uint8_t> buffer_;
};

} // namespace mp2decode
