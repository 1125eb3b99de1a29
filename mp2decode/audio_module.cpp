/*
 * Dispatches player commands to a module's virtual steps and implements the file-writing base.
 * Init opens the output and calls start, the first config fixes the format through configure, play
 * converts samples with the chosen writer and reports them to played, and finish calls complete
 * and closes. Every write goes through write, write_pad_byte or patch, which count the bytes and
 * record failures.
 */
#include "mp2decode/audio_module.h"

#include <cerrno>

namespace mp2decode {

void audio_control_init(audio_command* command, audio_command_code code)
{
    *command = audio_command{};
    command->command = code;
}

int audio_module::operator()(audio_command& command)
{
    error_ = nullptr;
    errno_ = 0;
    switch (command.command) {
    case AUDIO_COMMAND_INIT:
        return init(command.init.path);
    case AUDIO_COMMAND_CONFIG:
        return config(command.config.channels, command.config.speed, command.config.precision);
    case AUDIO_COMMAND_PLAY:
        return play(command.play.nsamples, command.play.samples[0], command.play.samples[1], command.play.mode,
                    command.play.stats);
    case AUDIO_COMMAND_STOP:
        return stop(command.stop.flush);
    case AUDIO_COMMAND_FINISH:
        return finish();
    }
    // An unknown command code is answered with success.
    return 0;
}

int audio_module::fail(const char* text)
{
    // errno is copied at once, so later library calls cannot change what error_number reports.
    errno_ = errno;
    error_ = text;
    return -1;
}

audio_file_module::~audio_file_module()
{
    close_quietly();
}

void audio_file_module::close_quietly()
{
    if (file_ && !is_stdout_)
        std::fclose(file_);
    file_ = nullptr;
}

int audio_file_module::init(const char* path)
{
    close_quietly();
    configured_ = false;
    written_ = 0;
    // A module reused for a second init starts from fresh dither and mu-law state.
    pcm_ = audio_pcm_state{};
    is_stdout_ = path == nullptr || (path[0] == '-' && path[1] == '\0');
    if (is_stdout_) {
        file_ = stdout;
    } else {
        file_ = std::fopen(path, "wb");
        if (!file_)
            return fail(":");
    }
    // Patches are relative to this position; where it cannot be read, such as on a pipe, the start
    // counts as zero.
    origin_ = std::ftell(file_);
    if (origin_ < 0)
        origin_ = 0;
    return start();
}

int audio_file_module::config(unsigned& channels, unsigned& speed, unsigned& precision)
{
    if (!configured_) {
        format f{channels, speed, precision};
        // Channels are clamped to 1..2 before configure, which may change the other fields too.
        if (f.channels < 1)
            f.channels = 1;
        else if (f.channels > 2)
            f.channels = 2;
        if (configure(f) != 0)
            return -1;
        format_ = f;
        configured_ = true;
    }
    channels = format_.channels;
    speed = format_.speed;
    precision = format_.precision;
    return 0;
}

int audio_file_module::play(unsigned nsamples, const audio_sample* left, const audio_sample* right,
                            audio_mode mode, audio_stats* stats)
{
    if (!configured_) {
        errno = EINVAL;
        return fail("audio output not configured");
    }
    // The samples follow the configured channels.
    if (format_.channels == 2 && !right)
        right = left;
    else if (format_.channels == 1)
        right = nullptr;
    // Room for the largest case: two channels of four-byte samples.
    buffer_.resize(static_cast<size_t>(nsamples) * 2 * 4);
    unsigned bytes = writer_(buffer_.data(), nsamples, left, right, mode, stats, &pcm_);
    if (write(buffer_.data(), bytes) != 0)
        return -1;
    played(nsamples, bytes);
    return 0;
}

int audio_file_module::finish()
{
    int result = 0;
    if (!configured_) {
        // Configures with the default format, so a header-writing module still produces a complete
        // file with no sound.
        format f = defaults();
        result = config(f.channels, f.speed, f.precision);
    }
    if (result == 0)
        result = complete();
    if (file_ && !is_stdout_) {
        int closed = std::fclose(file_);
        file_ = nullptr;
        // An error from fclose is reported only when no earlier step failed, so the first
        // failure's text is kept.
        if (closed != 0 && result == 0)
            result = fail(":fclose");
    } else if (file_) {
        std::fflush(file_);
        file_ = nullptr;
    }
    return result;
}

int audio_file_module::write(const void* data, size_t size)
{
    // Zero bytes succeed even with no file open.
    if (size == 0)
        return 0;
    if (!file_) {
        errno = EBADF;
        return fail(":fwrite");
    }
    if (std::fwrite(data, 1, size, file_) != size)
        return fail(":fwrite");
    written_ += static_cast<long>(size);
    return 0;
}

int audio_file_module::write_pad_byte()
{
    if (!file_) {
        errno = EBADF;
        return fail(":fputc");
    }
    if (std::fputc(0, file_) == EOF)
        return fail(":fputc");
    ++written_;
    return 0;
}

int audio_file_module::patch(long offset, const uint8_t bytes[4])
{
    if (!file_) {
        errno = EBADF;
        return fail(":fseek");
    }
    if (std::fseek(file_, origin_ + offset, SEEK_SET) != 0)
        return fail(":fseek");
    if (std::fwrite(bytes, 1, 4, file_) != 4)
        return fail(":fwrite");
    // Returns to the end so the next write appends.
    if (std::fseek(file_, 0, SEEK_END) != 0)
        return fail(":fseek");
    return 0;
}

} // namespace mp2decode
