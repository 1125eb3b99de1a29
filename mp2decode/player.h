// The MPEG audio player: decodes files with libmad's synchronous decoder and
// hands the samples to one output module.  All state lives in one
// player_state per run.
#pragma once

#include <memory>
#include <vector>

#include <mad.h>

#include "mp2decode/audio_modules.h"
#include "mp2decode/resample.h"
#include "mp2decode/xing.h"

namespace mp2decode {

enum {
    PLAYER_OPTION_SHOWSTATUS = 0x0040,   // status line (cleared by an output path)
    PLAYER_OPTION_SHOWTAG = 0x0080,      // a tag is still to be shown when met in the stream
};

enum player_channel {
    PLAYER_CHANNEL_DUAL_NOTICED = -1,   // dual channel met, first channel used
    PLAYER_CHANNEL_DEFAULT = 0,
    PLAYER_CHANNEL_LEFT = 1,
    PLAYER_CHANNEL_RIGHT = 2,
    PLAYER_CHANNEL_MONO = 3,
    PLAYER_CHANNEL_STEREO = 4,
};

inline constexpr unsigned PLAYER_INPUT_SIZE = 40000;

struct player_input {
    const char* path = nullptr;
    int fd = -1;
    std::unique_ptr<unsigned char[]> data;   // PLAYER_INPUT_SIZE + MAD_BUFFER_GUARD
    unsigned length = 0;
    bool eof = false;
    unsigned long fsize = 0;   // less tags and a Xing frame
    xing xing_header;
};

struct player_output {
    audio_mode mode = AUDIO_MODE_DITHER;
    int select = PLAYER_CHANNEL_DEFAULT;
    unsigned channels_in = 0;
    unsigned channels_out = 0;
    unsigned speed_in = 0;
    unsigned speed_out = 0;
    unsigned precision_in = 0;   // 0: the module's default
    unsigned precision_out = 0;
    const char* path = nullptr;
    std::unique_ptr<audio_module> command;
    resample_state resample[2];
    std::unique_ptr<audio_sample[]> resampled;   // two halves of resampled_capacity
};

struct player_stats {
    unsigned long framecount = 0;            // frames met (the first counted once it is known not to be Xing)
    unsigned long absolute_framecount = 0;
    unsigned long play_framecount = 0;       // frames output
    unsigned long header_count = 0;          // every header decoded
    long error_frame = -1;                   // frame of the last reported error
    unsigned long mute_frame = 0;            // the header after the last bad CRC
    mad_timer_t global_timer = mad_timer_zero;
    mad_timer_t play_timer = mad_timer_zero;
    mad_timer_t total_time = mad_timer_zero;
    audio_stats audio;
};

struct player_state {
    const char* argv0 = "mp2decode";
    int verbosity = 0;   // -1 quiet, -2 very quiet
    unsigned options = 0;
    std::vector<const char*> playlist;
    player_input input;
    player_output output;
    player_stats stats;
};

// Size of each half of the resampling buffer, in samples.
inline constexpr unsigned PLAYER_RESAMPLED_CAPACITY = resample_max_output(1152);

void player_init(player_state* player);
// Plays the list through the output module (init, every file, finish):
// 0, or -1 when a file or the output failed.
int player_run(player_state* player, const char* const* paths, int count);
void player_finish(player_state* player);

// A message to standard error: "<stage>: <text>".  A text that begins with
// ':' names a failed call and prints it with the error text of `err` (':'
// alone: the path).  No stage: the text alone.
void player_error(const char* stage, const char* text, int err = 0, const char* path = nullptr);

} // namespace mp2decode
