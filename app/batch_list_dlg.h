// The batch window: the list of movies that a batch run works through.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;
class CSimpleEditMFCApp;

// The text shown in the empty list.
extern const char* const kBatchPlaceholder;
// The most movies one batch run takes.
constexpr int kBatchMaxMovies = 100;

class CBatchListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBatchListDlg(CSimpleEditMFCApp* app);

    // The edit's entries into the batch list (typed entries count).
    void ReadList();
    // The batch list into the edit.
    void ShowList();
    void OnAddCurrentFile();
    void OnStartBatch();
    void OnClearAll();
    // A movie opened while the window is open and no batch runs.
    void AddOpenedMovie(const std::string& path);
    // Adds a movie file to the list; false (with a message) when it is not
    // an existing file or the list is full.
    bool AddMovie(const std::string& path);

    QPlainTextEdit* ListEdit() const { return edit_; }

    void reject() override;
    void accept() override { reject(); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool RunGoesOn() const;
    CSimpleEditMFCApp* app_;
    QPlainTextEdit* edit_;
};

// The entries of a batch text: its non-blank lines, trimmed.
int CountBatchEntries(const std::string& text);
