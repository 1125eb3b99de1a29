#include "app/run_driver_setup.h"

#include "platform/video_for_windows.h"

std::unique_ptr<CMovieEngine> MakeMovieEngine()
{
    return std::make_unique<CMovieEngine>();
}

bool SetChooserAnswer(const std::string& answer)
{
    vfw::ChooserAnswer a;
    if (answer == "cancel") {
        a.cancel = true;
    } else if (answer != "uncompressed") {
        if (answer.size() != 4)
            return false;
        for (size_t i = 0; i < 4; i++)
            a.fccHandler |= uint32_t(uint8_t(answer[i])) << (8 * i);
    }
    vfw::SetCompressorChooser([a](const std::vector<vfw::CompressorEntry>&) { return a; });
    return true;
}
