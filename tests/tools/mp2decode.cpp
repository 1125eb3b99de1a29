// mp2decode FILE [-q|-Q] -o OUTPUT.{aiff,wav,au,snd,raw,pcm,cdr,...}: decodes
// MPEG audio into the output; the exit status is the front end's.
#include "mp2decode/mp2decode_main.h"

int main(int argc, char* argv[])
{
    return mp2decode_main(argc, argv);
}
