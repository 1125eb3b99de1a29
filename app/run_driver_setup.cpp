/*
 * Creates the movie engine after installing the MPEG import. It also turns one text answer into
 * fixed answers for both compressor choosers, so that a run can go on without asking anyone.
 */
#include "app/run_driver_setup.h"

#include "mpeg/source_control.h"
#include "platform/quicktime.h"

#include "platform/video_for_windows.h"

std::unique_ptr<CMovieEngine> MakeMovieEngine()
{
    InstallMpegImport();
    return std::make_unique<CMovieEngine>();
}

bool SetChooserAnswer(const std::string& answer)
{
    std::optional<vfw::ChooserAnswer> a = vfw::ParseChooserAnswer(answer);
    if (!a)
        return false;
    // The chooser ignores the list it is offered and always returns the parsed answer.
    vfw::SetCompressorChooser([choice = *a](const std::vector<vfw::CompressorEntry>&) { return choice; });
    // The same answer for the QuickTime compression settings.
    std::optional<qt::ImageSettings> settings;
    // On cancel, settings stays empty, so the QuickTime chooser returns no settings either.
    if (!a->cancel) {
        settings = qt::ImageSettings{};
        settings->quality = qt::codecHighQuality;
        settings->cType = qt::fourcc::kRawCodec;
        // A zero handler leaves the raw codec type.
        if (a->fccHandler != 0) {
            const std::string code = vfw::FourCCString(a->fccHandler);
            // The four characters are packed with the first in the top byte: "ABCD" becomes
            // 0x41424344.
            settings->cType = qt::OSType(uint8_t(code[0])) << 24 | qt::OSType(uint8_t(code[1])) << 16 |
                              qt::OSType(uint8_t(code[2])) << 8 | qt::OSType(uint8_t(code[3]));
        }
    }
    qt::SetImageSettingsChooser(
        [settings](const std::vector<qt::ImageCompressorChoice>&) { return settings; });
    return true;
}
