/*
 * Plays a list of files through one output module: player_run sends init, plays each file, then
 * sends finish. Each file is opened, its tag is shown when not quiet, and it is fed to libmad's
 * synchronous decoder, whose callbacks all receive the one player_state. Input refills a buffer
 * from the descriptor; header and filter count frames and drop a leading Xing frame. Output picks
 * channels, reconfigures the module on a change, resamples if needed and sends a play command.
 * Error skips ID3 tags in the stream and mutes repeated CRC failures.
 */
#include "mp2decode/player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include <id3tag.h>

#include "mp2decode/tag_display.h"

namespace mp2decode {

// Decoded samples go to the module and the resampler with no conversion, which needs the two types
// to be the same.
static_assert(std::is_same_v<mad_fixed_t, audio_sample>, "libmad's samples are our 4.28 samples");

void player_error(const char* stage, const char* text, int err, const char* path)
{
    std::string line;
    if (stage) {
        line += stage;
        line += ": ";
    }
    // For example, the text ":read" under the stage "input" prints "input: read: " followed by
    // strerror(err). The text ":" alone puts the path, or nothing if there is no path, before the
    // error text.
    if (text[0] == ':') {
        line += text[1] ? text + 1 : (path ? path : "");
        line += ": ";
        line += std::strerror(err);
    } else {
        line += text;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

namespace {

void module_error(player_state* player, const char* stage)
{
    const audio_module& module = *player->output.command;
    // When the module gives no error text, "failed" is printed. The module's error number and the
    // output path matter only when its text begins with ':'.
    player_error(stage, module.error() ? module.error() : "failed", module.error_number(), player->output.path);
}

// Sends a command to the output module; on failure prints its error text
// under the stage and answers -1.
int send(player_state* player, audio_command& command, const char* stage)
{
    if ((*player->output.command)(command) == 0)
        return 0;
    module_error(player, stage);
    return -1;
}

void count_frame(player_state* player, const mad_header& header)
{
    ++player->stats.framecount;
    ++player->stats.absolute_framecount;
    mad_timer_add(&player->stats.global_timer, header.duration);
}

// ---- libmad callbacks --------------------------------------------------

mad_flow decode_input_cb(void* data, mad_stream* stream)
{
    player_state* player = static_cast<player_state*>(data);
    player_input& input = player->input;
    if (input.eof)
        return MAD_FLOW_STOP;

    // The unconsumed tail of the last buffer, from next_frame to bufend, is moved to the front so
    // that a frame split across reads is decoded whole.
    if (stream->next_frame) {
        unsigned rest = static_cast<unsigned>(stream->bufend - stream->next_frame);
        std::memmove(input.data.get(), stream->next_frame, rest);
        input.length = rest;
    }
    // A tail that fills the whole buffer can never become a frame.
    if (input.length >= PLAYER_INPUT_SIZE)
        input.length = 0;

    ssize_t count;
    do {
        // Reads only into the free space after the tail; a read interrupted by a signal is
        // retried.
        count = read(input.fd, input.data.get() + input.length, PLAYER_INPUT_SIZE - input.length);
    } while (count == -1 && errno == EINTR);
    if (count == -1) {
        player_error("input", ":read", errno);
        return MAD_FLOW_BREAK;
    }
    // At end of file, MAD_BUFFER_GUARD zero bytes are appended so libmad can finish the last
    // frame. The buffer was allocated with that much room past PLAYER_INPUT_SIZE. The next call
    // sees eof and stops.
    if (count == 0) {
        input.eof = true;
        std::memset(input.data.get() + input.length, 0, MAD_BUFFER_GUARD);
        count = MAD_BUFFER_GUARD;
    }
    input.length += static_cast<unsigned>(count);
    mad_stream_buffer(stream, input.data.get(), input.length);
    return MAD_FLOW_CONTINUE;
}

mad_flow decode_header_cb(void* data, const mad_header* header)
{
    player_state* player = static_cast<player_state*>(data);
    ++player->stats.header_count;
    // The first frame may be a Xing frame: the filter counts it.
    if (player->stats.framecount)
        count_frame(player, *header);
    return MAD_FLOW_CONTINUE;
}

mad_flow decode_filter_cb(void* data, const mad_stream* stream, mad_frame* frame)
{
    player_state* player = static_cast<player_state*>(data);
    if (player->stats.framecount == 0) {
        player_input& input = player->input;
        if (xing_parse(&input.xing_header, stream->anc_ptr, stream->anc_bitlen) == 0) {
            // With a frame count in the Xing data, the total time is one frame's duration times
            // that count. For example, 1000 frames of 1152 samples at 44100 Hz give about 26.1
            // seconds.
            if (input.xing_header.flags & XING_FRAMES) {
                player->stats.total_time = frame->header.duration;
                mad_timer_multiply(&player->stats.total_time, input.xing_header.frames);
            }
            // The Xing frame's bytes are taken out of the audio size and the frame is not played.
            // framecount stays 0, so the next frame gets the same check and is counted below.
            unsigned long length = static_cast<unsigned long>(stream->next_frame - stream->this_frame);
            if (input.fsize >= length)
                input.fsize -= length;
            return MAD_FLOW_IGNORE;
        }
        count_frame(player, frame->header);
    }
    return MAD_FLOW_CONTINUE;
}

// After a config: the module's answer, its messages, and the resampler.
int configure_output(player_state* player, unsigned channels, unsigned speed)
{
    player_output& output = player->output;
    audio_command command;
    audio_control_init(&command, AUDIO_COMMAND_CONFIG);
    command.config.channels = channels;
    command.config.speed = speed;
    command.config.precision = output.precision_in;
    if (send(player, command, "output") != 0)
        return -1;

    output.channels_in = channels;
    output.speed_in = speed;
    output.channels_out = command.config.channels;
    output.speed_out = command.config.speed;
    output.precision_out = command.config.precision;

    if (output.channels_out != channels && player->verbosity >= -1)
        player_error("output", channels == 2 ? "stereo output not available; using first channel (use -m to mix)"
                                             : "mono output not available; forcing stereo");
    char text[80];
    if (output.speed_out != speed && player->verbosity >= 0) {
        std::snprintf(text, sizeof text, "sample frequency %u Hz not available; closest %u Hz", speed,
                      output.speed_out);
        player_error("output", text);
    }
    if (output.precision_in && output.precision_out != output.precision_in && player->verbosity >= -1) {
        std::snprintf(text, sizeof text, "bit depth %u not available; using %u", output.precision_in,
                      output.precision_out);
        player_error("output", text);
    }

    // Resampling starts at a 6% mismatch. For example, 44100 Hz decoded for a 48000 Hz output
    // differs by 3900, which is at least 44100 * 6 / 100 = 2646, so it is resampled. A smaller gap
    // is played at the module's rate unchanged.
    const unsigned difference = output.speed_out > speed ? output.speed_out - speed : speed - output.speed_out;
    if (difference >= speed * 6 / 100) {
        if (!output.resampled) {
            // One allocation holds both channels, with halves of PLAYER_RESAMPLED_CAPACITY samples
            // each. It is kept across reconfigurations and freed once resampling is no longer
            // needed.
            output.resampled.reset(new (std::nothrow) audio_sample[2 * PLAYER_RESAMPLED_CAPACITY]);
            if (!output.resampled) {
                player_error("output", "not enough memory to allocate resampling buffer");
                return -1;
            }
        }
        // Both channel states restart at position 0. A rate outside the MPEG list makes
        // resample_init fail, and the buffer is freed before returning the error.
        if (resample_init(&output.resample[0], speed, output.speed_out) == 0 &&
            resample_init(&output.resample[1], speed, output.speed_out) == 0) {
            if (player->verbosity >= -1) {
                std::snprintf(text, sizeof text, "resampling %u Hz to %u Hz", speed, output.speed_out);
                player_error("output", text);
            }
        } else {
            std::snprintf(text, sizeof text, "cannot resample %u Hz to %u Hz", speed, output.speed_out);
            player_error("output", text);
            output.resampled.reset();
            return -1;
        }
    } else {
        output.resampled.reset();
    }
    return 0;
}

mad_flow decode_output_cb(void* data, const mad_header* header, mad_pcm* pcm)
{
    player_state* player = static_cast<player_state*>(data);
    player_output& output = player->output;

    // Channel selection works as follows. A mono stream is doubled when stereo is forced. A stereo
    // stream is cut to its left or right channel on request. A dual channel stream with no choice
    // made is cut to its first channel, and the notice is printed at most once because select
    // becomes PLAYER_CHANNEL_DUAL_NOTICED.
    unsigned nchannels = pcm->channels;
    const audio_sample* left = pcm->samples[0];
    const audio_sample* right = nchannels == 2 ? pcm->samples[1] : nullptr;
    if (nchannels == 1) {
        if (output.select == PLAYER_CHANNEL_STEREO) {
            nchannels = 2;
            right = left;
        }
    } else if (output.select == PLAYER_CHANNEL_LEFT) {
        nchannels = 1;
        right = nullptr;
    } else if (output.select == PLAYER_CHANNEL_RIGHT) {
        nchannels = 1;
        left = right;
        right = nullptr;
    } else if (header->mode == MAD_MODE_DUAL_CHANNEL &&
               (output.select == PLAYER_CHANNEL_DEFAULT || output.select == PLAYER_CHANNEL_DUAL_NOTICED)) {
        if (output.select == PLAYER_CHANNEL_DEFAULT && player->verbosity >= -1)
            player_error("output", "no channel selected for dual channel; using first");
        output.select = PLAYER_CHANNEL_DUAL_NOTICED;
        nchannels = 1;
        right = nullptr;
    }

    // Reconfigures whenever the channels chosen above or the decoded rate differ from the last
    // config. The first frame played after player_init always reconfigures, since channels_in and
    // speed_in start at 0.
    if (nchannels != output.channels_in || pcm->samplerate != output.speed_in)
        if (configure_output(player, nchannels, pcm->samplerate) != 0)
            return MAD_FLOW_BREAK;

    // When the module refused the channel count, stereo output repeats the left samples and mono
    // output drops the right ones.
    if (output.channels_out != nchannels)
        right = output.channels_out == 2 ? left : nullptr;

    unsigned nsamples = pcm->length;
    // Each channel is resampled into its own half of the buffer. A right channel that repeats the
    // left one reuses the left result instead of being resampled again.
    if (output.resampled) {
        audio_sample* first = output.resampled.get();
        audio_sample* second = first + PLAYER_RESAMPLED_CAPACITY;
        unsigned count = resample_block(&output.resample[0], nsamples, left, first, PLAYER_RESAMPLED_CAPACITY);
        if (right == left) {
            right = first;
        } else if (right) {
            resample_block(&output.resample[1], nsamples, right, second, PLAYER_RESAMPLED_CAPACITY);
            right = second;
        }
        left = first;
        nsamples = count;
    }

    audio_command command;
    audio_control_init(&command, AUDIO_COMMAND_PLAY);
    command.play.nsamples = nsamples;
    command.play.samples[0] = left;
    command.play.samples[1] = right;
    command.play.mode = output.mode;
    command.play.stats = &player->stats.audio;
    if (send(player, command, "output") != 0)
        return MAD_FLOW_BREAK;

    ++player->stats.play_framecount;
    mad_timer_add(&player->stats.play_timer, header->duration);
    return MAD_FLOW_CONTINUE;
}

// Reads a whole tag of `length` bytes met in the stream, taking what is not
// buffered from the file, and moves the stream past it.
id3_tag* read_stream_tag(player_state* player, mad_stream* stream, unsigned long length)
{
    const unsigned long buffered = static_cast<unsigned long>(stream->bufend - stream->this_frame);
    if (length <= buffered) {
        id3_tag* tag = id3_tag_parse(stream->this_frame, length);
        mad_stream_skip(stream, length);
        return tag;
    }

    std::unique_ptr<id3_byte_t[]> data(new (std::nothrow) id3_byte_t[length]);
    if (!data) {
        player_error("id3", "not enough memory to allocate tag data buffer");
        mad_stream_skip(stream, length);
        return nullptr;
    }
    // The buffered part is copied and skipped first. The rest is read straight from the
    // descriptor, which is already past libmad's buffer, and EINTR is retried.
    std::memcpy(data.get(), stream->this_frame, buffered);
    mad_stream_skip(stream, buffered);
    unsigned long have = buffered;
    while (have < length) {
        ssize_t count = read(player->input.fd, data.get() + have, length - have);
        if (count == -1 && errno == EINTR)
            continue;
        if (count == -1) {
            player_error("id3", ":read", errno);
            return nullptr;
        }
        if (count == 0) {
            player_error("id3", "EOF while reading tag data");
            return nullptr;
        }
        have += static_cast<unsigned long>(count);
    }
    return id3_tag_parse(data.get(), length);
}

mad_flow decode_error_cb(void* data, mad_stream* stream, mad_frame* frame)
{
    player_state* player = static_cast<player_state*>(data);
    player_stats& stats = player->stats;

    switch (stream->error) {
    case MAD_ERROR_LOSTSYNC: {
        // Lost sync may mean an ID3 tag in the stream: id3_tag_query gives its size when the
        // buffered bytes start one.
        const signed long tagsize =
            id3_tag_query(stream->this_frame, static_cast<id3_length_t>(stream->bufend - stream->this_frame));
        if (tagsize > 0) {
            const unsigned long n = static_cast<unsigned long>(tagsize);
            // The tag is read and shown only at normal verbosity, and only when the file's own tag
            // could not be shown. SHOWTAG is cleared after a tag is shown, so later tags are only
            // skipped.
            if (player->verbosity >= 0 && (player->options & PLAYER_OPTION_SHOWTAG)) {
                if (id3_tag* tag = read_stream_tag(player, stream, n)) {
                    player->options &= ~PLAYER_OPTION_SHOWTAG;
                    show_id3(tag);
                    id3_tag_delete(tag);
                }
            } else {
                mad_stream_skip(stream, n);
            }
            if (player->input.fsize >= n)
                player->input.fsize -= n;
            return MAD_FLOW_CONTINUE;
        }
        break;
    }
    case MAD_ERROR_BADDATAPTR:
        return MAD_FLOW_CONTINUE;
    default:
        break;
    }

    // A report needs sync, or lost sync before end of file. At most one report is printed per
    // frame number, and error_frame records the last one.
    if (player->verbosity >= -1 &&
        (stream->sync || (stream->error == MAD_ERROR_LOSTSYNC && !player->input.eof)) &&
        stats.error_frame != static_cast<long>(stats.framecount)) {
        char text[160];
        std::snprintf(text, sizeof text, "frame %lu: %s", stats.framecount, mad_stream_errorstr(stream));
        player_error("error", text);
        stats.error_frame = static_cast<long>(stats.framecount);
    }

    if (stream->error == MAD_ERROR_BADCRC) {
        // The frame keeps its place in time (libmad plays it from what it
        // has); the second of two bad frames in a row is silenced.
        if (stats.mute_frame == stats.header_count)
            mad_frame_mute(frame);
        // Example: a bad CRC at header 5 sets mute_frame to 6. If header 6 also fails its check,
        // header_count equals 6 and that frame is muted.
        stats.mute_frame = stats.header_count + 1;
        return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}

// ---- files -------------------------------------------------------------

int decode_file(player_state* player)
{
    player_input& input = player->input;
    struct stat st;
    if (fstat(input.fd, &st) == -1) {
        player_error("decode", ":fstat", errno);
        return -1;
    }
    // A size of 0 or less leaves fsize at 0; tag and Xing bytes are subtracted from it as they are
    // met.
    input.fsize = st.st_size > 0 ? static_cast<unsigned long>(st.st_size) : 0;

    xing_init(&input.xing_header);
    input.data.reset(new (std::nothrow) unsigned char[PLAYER_INPUT_SIZE + MAD_BUFFER_GUARD]);
    if (!input.data) {
        player_error("decode", "not enough memory to allocate input buffer");
        return -1;
    }
    input.length = 0;
    input.eof = false;
    player->stats = player_stats{};

    mad_decoder decoder;
    // Without an output module no output callback is given, so frames are decoded and counted but
    // nothing is played.
    mad_decoder_init(&decoder, player, decode_input_cb, decode_header_cb, decode_filter_cb,
                     player->output.command ? decode_output_cb : nullptr, decode_error_cb, nullptr);
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    input.data.reset();
    return result;
}

std::string play_time(mad_timer_t timer)
{
    // Formats hours:minutes:seconds and tenths, using the locale's decimal point. With '.', 3725.4
    // seconds give "1:02:05.4".
    const unsigned long seconds = static_cast<unsigned long>(mad_timer_count(timer, MAD_UNITS_SECONDS));
    const unsigned tenths = static_cast<unsigned>(mad_timer_fraction(timer, 10));
    char text[64];
    std::snprintf(text, sizeof text, "%lu:%02u:%02u%s%1u", seconds / 3600, static_cast<unsigned>(seconds / 60 % 60),
                  static_cast<unsigned>(seconds % 60), std::localeconv()->decimal_point, tenths);
    return text;
}

void show_summary(const player_state* player)
{
    const player_stats& stats = player->stats;
    // Clipped samples went past full scale, so their peak clipping is added to the peak. The level
    // is 20 * log10(peak / AUDIO_SAMPLE_ONE): half of full scale gives -6.0 dB, and zero gives
    // "-inf".
    uint64_t peak = stats.audio.peak_sample;
    if (stats.audio.clipped_samples)
        peak += stats.audio.peak_clipping;
    char amplitude[32];
    if (peak == 0)
        std::snprintf(amplitude, sizeof amplitude, "-inf");
    else
        std::snprintf(amplitude, sizeof amplitude, "%+.1f",
                      20 * std::log10(static_cast<double>(peak) / AUDIO_SAMPLE_ONE));
    std::fprintf(stderr, "%lu frames decoded (%s), %s dB peak amplitude, %lu clipped samples\n",
                 stats.play_framecount, play_time(stats.play_timer).c_str(), amplitude,
                 stats.audio.clipped_samples);
}

// Shows the tag of the file itself; false when the file could not be read
// for it.
bool show_file_tag(player_state* player)
{
    // Works on a duplicate descriptor so that input.fd stays open for decoding.
    int copy = dup(player->input.fd);
    if (copy == -1)
        return false;
    id3_file* file = id3_file_fdopen(copy, ID3_FILE_MODE_READONLY);   // closes the copy
    bool shown = false;
    if (file) {
        if (id3_tag* tag = id3_file_tag(file))
            show_id3(tag);
        id3_file_close(file);
        // A file that opened counts as shown whether or not it had a tag. Only a failed open
        // leaves the stream tag to be shown by decode_error_cb.
        shown = true;
    }
    // The copy shared the file position.
    lseek(player->input.fd, 0, SEEK_SET);
    return shown;
}

int play_one(player_state* player, const char* path)
{
    player_input& input = player->input;
    if (std::strcmp(path, "-") == 0) {
        player_error("stdin", "is a tty");
        return -1;
    }
    input.path = path;
    input.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (input.fd == -1) {
        player_error(nullptr, ":", errno, path);
        return -1;
    }

    // SHOWTAG is set again only when the file tag could not be read, and never when quiet.
    player->options &= ~PLAYER_OPTION_SHOWTAG;
    if (player->verbosity >= 0) {
        if (player->playlist.size() > 1)
            std::fprintf(stderr, ">> %s\n", path);
        if (!show_file_tag(player))
            player->options |= PLAYER_OPTION_SHOWTAG;
    }

    int result = decode_file(player);
    if (result == 0 && player->verbosity >= 0)
        show_summary(player);

    // A failed close turns a success into -1 and is reported; after a failed decode it is left
    // unreported.
    if (close(input.fd) == -1 && result == 0) {
        player_error(nullptr, ":", errno, path);
        result = -1;
    }
    input.fd = -1;
    return result;
}

int play_all(player_state* player)
{
    int result = 0;
    // Every file is tried even after one fails; the result is -1 if any of them failed.
    for (const char* path : player->playlist)
        if (play_one(player, path) == -1)
            result = -1;
    return result;
}

} // namespace

void player_init(player_state* player)
{
    *player = player_state{};
}

int player_run(player_state* player, const char* const* paths, int count)
{
    player->playlist.assign(paths, paths + count);

    audio_command command;
    if (player->output.command) {
        audio_control_init(&command, AUDIO_COMMAND_INIT);
        command.init.path = player->output.path;
        // Without a module no init or finish is sent. A failed init stops before any file is
        // played.
        if (send(player, command, "audio") != 0)
            return -1;
    }

    int result = play_all(player);

    if (player->output.command) {
        audio_control_init(&command, AUDIO_COMMAND_FINISH);
        if (send(player, command, "audio") != 0)
            result = -1;
    }
    return result;
}

void player_finish(player_state* player)
{
    player->output.resampled.reset();
    player->output.command.reset();
}

} // namespace mp2decode
