/*
 * Keeps the batch list, the movies a batch run works through, as text in RunFlags(), and lets the
 * user edit it in a plain-text field, add the open movie, drop files onto the window, clear it or
 * start the run. Each action first pulls the edit's text into RunFlags() with ReadList, changes
 * that stored text, then pushes it back with ShowList. The stored text holds one trimmed entry per
 * line, each ending in "\r\n", while the edit shows bare line feeds. Adding or starting is refused
 * while a process runs or the list would pass kBatchMaxMovies.
 */
#include "app/batch_list_dlg.h"

#include "app/dialog_buttons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <vector>

#include "app/main_frame.h"
#include "app/process_options_dlg.h"
#include "app/simple_edit_app.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"

const char* const kBatchPlaceholder =
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n                                   Drag Files Here to Create Batch";

namespace {

// Strips spaces, tabs and carriage returns from both ends; a line made only of these gives an
// empty string, which Entries then drops.
std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The non-blank lines of a text, trimmed.
std::vector<std::string> Entries(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    // The <= lets a last line with no line feed be read; a text ending in '\n' leaves pos at
    // size(), whose empty piece is skipped. Example: "a\r\n\r\n b \n" gives {"a", "b"}.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = Trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (!line.empty())
            out.push_back(line);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return out;
}

std::string JoinEntries(const std::vector<std::string>& entries)
{
    // Every entry, the last one too, ends in "\r\n", so appending "path\r\n" to the result keeps
    // the same form; no entries give an empty text.
    std::string text;
    for (const std::string& e : entries)
        text += e + "\r\n";
    return text;
}

bool IsMovieFile(const std::string& path)
{
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

const char* const kBatchFull = "The batch list is full: one batch takes at most 100 movies";

} // namespace

int CountBatchEntries(const std::string& text)
{
    return static_cast<int>(Entries(text).size());
}

CBatchListDlg::CBatchListDlg(CSimpleEditMFCApp* app) : QDialog(nullptr), app_(app)
{
    setObjectName("BATCH_LIST");
    setWindowTitle("Batch Processing");
    setModal(false);
    setAcceptDrops(true);
    auto* top = new QVBoxLayout(this);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("c1030");
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The placeholder is kept with "\r\n" breaks and turned into line feeds for the edit, which
    // shows bare line feeds.
    edit_->setPlaceholderText(QString::fromLatin1(kBatchPlaceholder).replace("\r\n", "\n"));
    edit_->setMinimumSize(520, 240);
    // Drops on the list go to the window, which adds them as movies.
    edit_->setAcceptDrops(false);
    top->addWidget(edit_);

    auto* row = new QHBoxLayout;
    auto button = [this, row](int id, const char* text) { return AddControlButton(this, row, id, text); };
    QPushButton* add = button(1029, "Add Current File to Batch");
    QPushButton* start = button(1031, "Start Batch");
    QPushButton* clear = button(1028, "Clear All");
    row->addStretch(1);
    // The stretch pushes Close Window to the right of the other three buttons.
    QPushButton* close = button(2, "Close Window");
    connect(add, &QPushButton::clicked, this, [this] { OnAddCurrentFile(); });
    connect(start, &QPushButton::clicked, this, [this] { OnStartBatch(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClearAll(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    top->addLayout(row);
}

bool CBatchListDlg::RunGoesOn() const
{
    // Either the run flag or a live worker on the main frame counts as a run going on, so a
    // stopping worker still blocks drops and Start Batch.
    return RunFlags().Running || (app_ && app_->MainFrame() && app_->MainFrame()->WorkerAlive());
}

void CBatchListDlg::ReadList()
{
    // Round-trips the typed text through Entries and JoinEntries, so blank lines and stray spaces
    // go and every entry ends in "\r\n".
    RunFlags().SetBatchText(JoinEntries(Entries(edit_->toPlainText().toStdString())));
}

void CBatchListDlg::ShowList()
{
    std::string text = RunFlags().BatchText();
    // The edit shows plain line feeds.
    std::string shown;
    for (char ch : text)
        if (ch != '\r')
            shown += ch;
    edit_->setPlainText(QString::fromStdString(shown));
    // Leaves the caret after the last entry, where the next addition appears.
    edit_->moveCursor(QTextCursor::End);
}

bool CBatchListDlg::AddMovie(const std::string& path)
{
    if (!IsMovieFile(path)) {
        ShowWarning(path.empty() ? std::string("Open a movie first, then add it to the batch")
                                 : Format("%s is not a movie file", path.c_str()));
        return false;
    }
    // Uses >=, so with 100 entries stored a further movie is refused.
    if (CountBatchEntries(RunFlags().BatchText()) >= kBatchMaxMovies) {
        ShowWarning(kBatchFull);
        return false;
    }
    RunFlags().AppendBatchText(path + "\r\n");
    return true;
}

void CBatchListDlg::OnAddCurrentFile()
{
    // Read first so that entries typed since the last ShowList are counted and kept before the new
    // path is appended.
    ReadList();
    CMovieEngine* engine = app_ ? app_->Engine() : nullptr;
    AddMovie(engine ? engine->GetPath() : std::string());
    ShowList();
}

void CBatchListDlg::AddOpenedMovie(const std::string& path)
{
    // Only while the batch window is open and no batch runs; otherwise a movie opened by the user
    // or by the batch itself leaves the list alone.
    if (!RunFlags().BatchWindowOpen || RunFlags().BatchRun)
        return;
    ReadList();
    AddMovie(path);
    ShowList();
}

void CBatchListDlg::OnStartBatch()
{
    if (RunGoesOn()) {
        ShowWarning("Stop current process first");
        return;
    }
    auto isOpen = [this](OptionsPageKind k) {
        CProcessOptionsDlg* p = app_ ? app_->OptionsPage(k) : nullptr;
        return p && p->IsOpen();
    };
    // Each open options page blocks the start, checked in this order, so only the first page found
    // is named in the warning.
    if (isOpen(OptionsPageKind::Advanced)) {
        ShowWarning("Please OK or Cancel Advanced Options");
        return;
    }
    if (isOpen(OptionsPageKind::Main)) {
        ShowWarning("Please Close or Cancel Process Options");
        return;
    }
    if (isOpen(OptionsPageKind::P24)) {
        ShowWarning("Please OK or Cancel 24P Editing Options");
        return;
    }
    ReadList();
    // Typed entries can pass the limit that AddMovie keeps, so the count is checked again here,
    // with > so exactly 100 still runs.
    if (CountBatchEntries(RunFlags().BatchText()) > kBatchMaxMovies) {
        ShowWarning("The batch list holds more than 100 movies: one batch takes at most 100, "
                    "please remove some and press Start Batch again");
        return;
    }
    // The flag is set before StartProcessing, and AddOpenedMovie then stops adding the movies the
    // run opens.
    RunFlags().BatchRun = 1;
    if (app_ && app_->MainFrame())
        app_->MainFrame()->StartProcessing();
}

void CBatchListDlg::OnClearAll()
{
    RunFlags().SetBatchText(std::string());
    ShowList();
}

void CBatchListDlg::reject()
{
    // The list as edited is kept when the window goes away.
    ReadList();
    // The app hides the window when there is one; without it the dialog hides itself.
    if (app_)
        app_->HideBatchList();
    else
        hide();
}

void CBatchListDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted; other drags are left ignored.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CBatchListDlg::dropEvent(QDropEvent* event)
{
    if (RunGoesOn()) {
        ShowWarning("Stop current process first");
        return;
    }
    ReadList();
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        // The first file that AddMovie refuses stops the loop, and the files added before it stay
        // in the list.
        if (!AddMovie(url.toLocalFile().toStdString()))
            break;
    }
    ShowList();
    event->acceptProposedAction();
}
