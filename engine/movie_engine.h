// The movie object: every command on the open movie goes through it, and its
// virtual operations hold the conversion routes and frame loops.
#pragma once

#include <cstdint>
#include <string>

struct MovieRect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};

class CMovieEngine {
public:
    CMovieEngine();
    virtual ~CMovieEngine();

    virtual int Open(const std::string& path);                 // 0
    virtual void FitWindow();                                  // 1
    virtual void Close();                                      // 2
    virtual int New();                                         // 3
    virtual void SaveAs();                                     // 4
    virtual void Export();                                     // 5
    virtual int ProcessMovie();                                // 11: general route
    virtual int ProcessToAvi();                                // 12: direct AVI route
    virtual void SetWindowTitle();                             // 22
    virtual std::string GetFileName() const;                   // 23
    virtual std::string GetAppName() const;                    // 24
    virtual std::string GetPath() const;                       // 32

    // Save As with the name already chosen: moves a result ("newmovie") to
    // name (copies a source there), appending ".avi" or ".mov" when the name
    // has no such ending, and opens it.  Returns 1 on success.
    int SaveAsName(const std::string& name);

    // The current path's folder, with its trailing separator.
    const std::string& SourceFolder() const { return sourceFolder_; }

protected:
    std::string appName_;
    std::string sourceFolder_;
    std::string path_;
    int openState_ = 0;
};

// The one movie object of the process (set by the view or the test driver).
CMovieEngine* MovieEngine();
void SetMovieEngine(CMovieEngine* engine);
