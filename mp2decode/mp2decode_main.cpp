/*
 * Command-line front end. It parses the arguments while holding a lock around the C library's
 * option parser, and collects the file names and the output option into a player_state. Unless
 * quiet, it then prints a version line and runs the player, turning the player's result into an
 * exit status. The player is finished before every return, so an output module chosen by -o is
 * released on each path.
 */
#include "mp2decode/mp2decode_main.h"

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "mp2decode/player.h"

namespace mp2decode {

namespace {

// The C library keeps the option parser's state in globals.
std::mutex g_getopt_mutex;

// A leading '-' makes the parser hand over every file name where it stands,
// whatever POSIXLY_CORRECT says, and leaves the vector in its order.
constexpr char kShortOptions[] = "-vqQio:b:da:12mSs:t:zr::Vh";

// Only 'o', 'q', 'Q' and file names change state in parse_options. Every other code here,
// including the negative codes of long-only names, is accepted by the parser and falls to the
// default case.
constexpr option kLongOptions[] = {
    {"amplify", required_argument, nullptr, 'a'},
    {"attenuate", required_argument, nullptr, 'a'},
    {"author", no_argument, nullptr, -'a'},
    {"bit-depth", required_argument, nullptr, 'b'},
    {"downsample", no_argument, nullptr, -'d'},
    {"fade-in", optional_argument, nullptr, -'i'},
    {"help", no_argument, nullptr, 'h'},
    {"ignore-crc", no_argument, nullptr, 'i'},
    {"left", no_argument, nullptr, '1'},
    {"license", no_argument, nullptr, -'l'},
    {"mono", no_argument, nullptr, 'm'},
    {"no-dither", no_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"repeat", optional_argument, nullptr, 'r'},
    {"right", no_argument, nullptr, '2'},
    {"shuffle", no_argument, nullptr, 'z'},
    {"start", required_argument, nullptr, 's'},
    {"stereo", no_argument, nullptr, 'S'},
    {"time", required_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"very-quiet", no_argument, nullptr, 'Q'},
    {"tty-control", no_argument, nullptr, -'c'},
    {"no-tty-control", no_argument, nullptr, -'C'},
    {nullptr, 0, nullptr, 0},
};

void warn(const player_state& player, const char* format, ...)
{
    // The message is built whole and written with one fputs; vsnprintf cuts the text after 511
    // bytes.
    std::string line = player.argv0;
    line += ": ";
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line += text;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void show_version()
{
    std::fprintf(stderr, "%s %s - ", "MPEG Audio Decoder", "0.14.2 (beta)");
    std::fprintf(stderr, "%s %s %s\n", "built", "with", "libmad " MAD_VERSION);
}

// Reads the options and the file names: -1 to go on, otherwise the status to
// return.
int parse_options(player_state* player, int argc, char* argv[], std::vector<const char*>& files)
{
    std::lock_guard<std::mutex> lock(g_getopt_mutex);
    optind = 0;   // a full restart of the parser
    int opt;
    while ((opt = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (opt) {
        // Because kShortOptions starts with '-', each file name comes back as code 1, with the
        // name in optarg.
        case 1:
            files.push_back(optarg);
            break;
        case 'o':
            // A second -o is refused with status 1 rather than replacing the first.
            if (player->output.path) {
                warn(*player, "multiple output destinations not supported");
                return 1;
            }
            player->output.path = optarg;
            player->output.command = audio_output_lookup(optarg);
            if (!player->output.command) {
                warn(*player, "unknown output format type for \"%s\"", optarg);
                return 1;
            }
            // Writing to an output turns the status line off.
            player->options &= ~PLAYER_OPTION_SHOWSTATUS;
            break;
        case 'q':
            player->verbosity = -1;
            break;
        case 'Q':
            player->verbosity = -2;
            break;
        default:
            break;
        }
    }
    for (int i = optind; i < argc; ++i)   // after "--"
        files.push_back(argv[i]);
    // Returns status 2 when neither the options nor the words after "--" named a file.
    return files.empty() ? 2 : -1;
}

} // namespace

int mp2decode_main(int argc, char* argv[])
{
    std::fputs("Korvyn Plexor is decoding the mp2 audio...", stdout);
    std::fflush(stdout);

    player_state player;
    player_init(&player);
    // The default program name stays as the warn() prefix when argv[0] is absent.
    if (argc > 0 && argv[0])
        player.argv0 = argv[0];
    player.options |= PLAYER_OPTION_SHOWSTATUS;

    std::vector<const char*> files;
    int status = parse_options(&player, argc, argv, files);
    // Any status of 0 or more from parsing ends the run here, after player_finish has released
    // what -o set up.
    if (status >= 0) {
        player_finish(&player);
        return status;
    }

    if (player.verbosity >= 0)
        show_version();

    // Without an output path no module is used: the stream is only decoded.
    status = player_run(&player, files.data(), 1) == -1 ? 4 : 0;
    player_finish(&player);
    return status;
}

} // namespace mp2decode
