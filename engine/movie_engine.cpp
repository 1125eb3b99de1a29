#include "engine/movie_engine.h"

#include <atomic>
#include <cctype>

#include "engine/file_move.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {
std::atomic<CMovieEngine*> g_engine{nullptr};
}

CMovieEngine* MovieEngine()
{
    return g_engine.load();
}

void SetMovieEngine(CMovieEngine* engine)
{
    g_engine.store(engine);
}

CMovieEngine::CMovieEngine() = default;
CMovieEngine::~CMovieEngine() = default;

int CMovieEngine::Open(const std::string& path)
{
    if (path.empty()) {
        ShowError("Empty pathname: Could not open Movie");
        return 0;
    }
    Close();
    path_ = path;
    size_t slash = path.find_last_of('/');
    sourceFolder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    Source().ClearKind();
    ShowError(Format("Could not open or read %s", path.c_str()));
    path_.clear();
    return 0;
}

void CMovieEngine::FitWindow() {}

void CMovieEngine::Close()
{
    openState_ = 0;
    path_.clear();
    SetWindowTitle();
}

int CMovieEngine::New()
{
    Close();
    return 0;
}

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWithNoCase(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && Upper(s.substr(s.size() - end.size())) == Upper(end);
}

// A result of a run, as opposed to a source the user opened.
bool IsResultFile(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = Upper(slash == std::string::npos ? path : path.substr(slash + 1));
    return name == "NEWMOVIE.AVI" || name == "NEWMOVIE.MOV";
}

} // namespace

void CMovieEngine::SaveAs()
{
    const bool avi = Source().AviSource || Source().Type1DvAvi;
    std::string name = Ui().AskSaveName(avi ? "AVI Files (*.avi) " : "Quicktime Files (*.mov) ",
                                        avi ? " *.avi" : " *.mov");
    if (name.empty()) {
        GuideSetStep(5);
        return;
    }
    SaveAsName(name);
}

int CMovieEngine::SaveAsName(const std::string& chosen)
{
    const bool avi = Source().AviSource || Source().Type1DvAvi;
    const char* ext = avi ? ".avi" : ".mov";
    std::string name = chosen;
    if (!(name.size() >= 6 && EndsWithNoCase(name, ext)))
        name += ext;

    const std::string old = path_;
    Close();
    if (name != old) {
        // A result moves to its name; a source is copied, never moved.  Any
        // file of the chosen name is replaced only once the new one is whole.
        bool ok = IsResultFile(old) ? MoveFileReplacing(old, name) : CopyFileReplacing(old, name);
        if (!ok) {
            ShowError(Format("Could not rename %s to %s\nVolume is read-only or file may be in use\nby another "
                             "application",
                             old.c_str(), name.c_str()));
            Open(old);
            return 0;
        }
    }
    int opened = Open(name);
    GuideSetStep(5);
    return opened;
}
void CMovieEngine::Export() {}

int CMovieEngine::ProcessMovie()
{
    ShowError("This conversion is not available in this build");
    return 0;
}

int CMovieEngine::ProcessToAvi()
{
    ShowError("This conversion is not available in this build");
    return 0;
}

void CMovieEngine::SetWindowTitle()
{
    std::string name = GetFileName();
    std::string title;
    if (!appName_.empty() && !name.empty())
        title = appName_ + " - " + name;
    else
        title = appName_.empty() ? name : appName_;
    Ui().SetWindowTitle(title);
}

std::string CMovieEngine::GetFileName() const
{
    size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string CMovieEngine::GetAppName() const
{
    return appName_;
}

std::string CMovieEngine::GetPath() const
{
    return path_;
}
