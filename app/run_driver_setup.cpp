#include "app/run_driver_setup.h"

#include "platform/video_for_windows.h"

std::unique_ptr<CMovieEngine> MakeMovieEngine()
{
    return std::make_unique<CMovieEngine>();
}

bool SetChooserAnswer(const std::string& answer)
{
    std::optional<vfw::ChooserAnswer> a = vfw::ParseChooserAnswer(answer);
    if (!a)
        return false;
    vfw::SetCompressorChooser([choice = *a](const std::vector<vfw::CompressorEntry>&) { return choice; });
    return true;
}
