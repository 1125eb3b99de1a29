#include "engine/movie_engine.h"

#include <atomic>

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

void CMovieEngine::SaveAs(const std::string&) {}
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
