#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Plexor: the main window is not built yet; use plexor_run for conversions.\n");
    return 0;
}
