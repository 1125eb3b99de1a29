// The document (which holds no data and hands an opened path to the view)
// and the view, which owns the one movie object and turns menu commands
// into its operations.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

#include "engine/movie_engine.h"

class CSimpleEditMFCApp;
class CSimpleEditMFCView;
class CMovieControllerBar;

class CSimpleEditMFCDoc {
public:
    explicit CSimpleEditMFCDoc(CSimpleEditMFCView* view) : view_(view) {}
    // Opens the path through the view; false when the movie did not open.
    bool OnOpenDocument(const std::string& path);
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

private:
    CSimpleEditMFCView* view_;
    std::string title_;
};

class CSimpleEditMFCView : public QWidget {
    Q_OBJECT
public:
    CSimpleEditMFCView(CSimpleEditMFCApp* app, std::unique_ptr<CMovieEngine> engine);
    ~CSimpleEditMFCView() override;

    CMovieEngine* Engine() const { return engine_.get(); }

    void SetPath(const std::string& path) { path_ = path; }
    // Opens the view's path: 1 when the movie is open.
    int OpenMovie();

    // The picture shown when the program starts without a movie; false
    // when it cannot be read.
    bool ShowWelcome(const std::string& path);
    // Whites the picture area (a new movie replaces the welcome picture).
    void ClearDisplay();
    // The movie's name, shown when it has no picture.
    void SetMovieName(const QString& name);
    // Shows the first picture of the movie opened through the media
    // services, with the movie controller under it.
    void ShowMoviePicture();
    // A picture of a preview or of a run; the picture area takes its size.
    void ShowPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    CMovieControllerBar* ControllerBar() const { return controllerBar_; }

    void OnFileClose();
    void OnFileSaveAs();
    void OnFileExport();
    void OnStartProcess();
    void OnBatch();
    void OnQuickStartGuide();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CSimpleEditMFCApp* app_;
    std::unique_ptr<CMovieEngine> engine_;
    std::string path_;
    // The picture area's size changed: the bar moves under it and the main
    // window fits around both.
    void PictureSizeChanged();

    QImage picture_;
    CMovieControllerBar* controllerBar_;
    bool barShown_ = false;
    // The open movie's name, drawn in the window (kept here, so that drawing
    // never reads the movie object while a run works on it).
    QString name_;
};
