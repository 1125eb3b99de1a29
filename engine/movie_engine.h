// The movie object: every command on the open movie goes through it, and its
// virtual operations hold the conversion routes and frame loops.
#pragma once

#include <cstdint>
#include <string>

#include "engine/avi_preview.h"
#include "engine/cadence_rates.h"
#include "engine/dv_timecode.h"
#include "engine/preview_playback.h"
#include "engine/result_file.h"
#include "platform/quicktime.h"

class FrameSink;
class FrameSource;

class CMovieEngine {
public:
    CMovieEngine();
    virtual ~CMovieEngine();
    CMovieEngine(const CMovieEngine&) = delete;
    CMovieEngine& operator=(const CMovieEngine&) = delete;

    virtual int Open(const std::string& path);                 // 0
    virtual void FitWindow();                                  // 1
    virtual void Close();                                      // 2
    virtual int New();                                         // 3
    virtual void SaveAs();                                     // 4
    virtual void Export();                                     // 5
    virtual void AttachController(qt::Movie movie);            // 9
    virtual void RequestProcessing();                          // 10
    virtual int ProcessMovie();                                // 11: general route
    virtual int ProcessToAvi();                                // 12: direct AVI route
    // 13: the video track of a QuickTime output (outMovie) or the frames of
    // an AVI output (outMovie null), through the frame loop the options
    // choose; 1, or 0 after a message.
    virtual int MakeVideoTrack(qt::Movie outMovie, int width, int height);
    virtual int ProcessAviFrames(int height, int width);       // 14: the direct route's frame loop
    virtual int ProcessFrames(int height, int width);          // 15: the plain frame loop
    // 17: the sound track of a QuickTime output for the source's sound; 1,
    // or 0 after a message.
    virtual int CopySound(qt::Movie outMovie);
    // 18: ends the output's sound track; 1, or 0 after a message.
    virtual int FinishSoundTrack();
    virtual int Process24PFrames(int height, int width);       // 19: 60i to 24P, pulldown removal and addition
    virtual int ProcessFrameGroups(int height, int width);     // 21: groups of five (24P film motion)
    virtual void SetWindowTitle();                             // 22
    virtual std::string GetFileName() const;                   // 23
    virtual std::string GetAppName() const;                    // 24
    virtual qt::Movie GetMovie() const;                        // 31
    virtual std::string GetPath() const;                       // 32

    // Save As with the name already chosen: moves a result ("newmovie") to
    // name (copies a source there), appending ".avi" or ".mov" when the name
    // has no such ending, and opens it.  Returns 1 on success.
    int SaveAsName(const std::string& name);

    // The current path's folder, with its trailing separator.
    const std::string& SourceFolder() const { return sourceFolder_; }
    // The file of the movie opened through the media services.
    const qt::FSSpec& FileSpec() const { return fileSpec_; }
    bool IsOpen() const { return openState_ != 0; }

    // The result file of the run, kept locked after its writer has closed
    // it until the driver has finished with it (moved a batch result to its
    // final name); a route hands it over here.
    void KeepResultFile(ResultFile file) { resultFile_ = std::move(file); }
    void ReleaseResultFile() { resultFile_.Release(); }

    // The preview of a source read by our own reader (steered by the
    // player), and the movie controller's playback of a movie shown through
    // the media services.  Both stop before a run and when the movie closes.
    AviPreview& Preview() { return aviPreview_; }
    PreviewPlayback& MoviePlayback() { return moviePlayback_; }
    void StopPreviews();

protected:
    friend class GeneralRoute;
    friend class MpegRoute;

    // Opens the current path through the media services; 1 when the movie
    // was read.
    int OpenThroughMediaServices();
    // An AVI source converted to "newmovie.avi" through our own reader and
    // writer, with the frame loop of the given slot (14, 15, 19 or 21).
    int ConvertAvi(int loop);
    int SingleFrameLoop(int height, int width, bool plain);
    // Disposes of the controller and the movie.
    void DisposeMovie();

    std::string appName_;
    std::string sourceFolder_;
    int openState_ = 0;
    qt::Movie movie_ = nullptr;
    qt::MovieController controller_ = nullptr;
    qt::Rect movieBox_;
    std::string path_;
    qt::FSSpec fileSpec_;

    // The start timecode of the source's first frame (Found when read) and
    // the source's frame rate, for the run's timecode and sound tracks.
    DvTimecode sourceTimecode_;
    FrameRateRatio sourceRate_;
    // Where the frame loops read and write while a route runs them.
    FrameSource* loopSource_ = nullptr;
    FrameSink* loopSink_ = nullptr;
    // The description of the source's pictures when the media services
    // decode them.
    qt::ImageDescription sourceImageDesc_;
    ResultFile resultFile_;
    AviPreview aviPreview_;
    PreviewPlayback moviePlayback_;
};

// The one movie object of the process (set by the view or the test driver).
CMovieEngine* MovieEngine();
void SetMovieEngine(CMovieEngine* engine);
