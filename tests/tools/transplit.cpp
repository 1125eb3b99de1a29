// transplit SOURCE [OUTPUT]: copies the MPEG audio of a transport stream into
// OUTPUT ("temp.mp2" by default) and prints the start offset.  Exit status 0
// with audio, 1 without.
#include <cstdio>

#include "mpeg/ts_audio_extract.h"

int main(int argc, char* argv[])
{
    int result = transplit_main(argc, argv);
    if (result == TRANSPLIT_NO_AUDIO) {
        std::printf("no audio\n");
        return 1;
    }
    std::printf("offset %d ms\n", result);
    return 0;
}
