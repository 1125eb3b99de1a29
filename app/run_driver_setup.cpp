#include "app/run_driver_setup.h"

namespace {
std::string g_chooserAnswer;
}

std::unique_ptr<CMovieEngine> MakeMovieEngine()
{
    return std::make_unique<CMovieEngine>();
}

bool SetChooserAnswer(const std::string& answer)
{
    if (answer != "uncompressed" && answer != "cancel" && answer.size() != 4)
        return false;
    g_chooserAnswer = answer;
    return true;
}
