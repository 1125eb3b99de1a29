// The main window: menus and keys, the About box, the Open dialog, the
// command line, the welcome picture, dropped files and closing during a run.
#include "app_test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

using namespace apptest;

namespace {

// One menu entry flattened for comparison: the command comes from the action's data, and key is
// the shortcut text, empty when there is none.
struct MenuItem {
    std::string text;  // "-" for a separator
    int command;
    std::string key;
};

// Separators become "-" with command 0 and no key, so expected lists can show them in place.
std::vector<MenuItem> ItemsOf(QMenu* menu)
{
    std::vector<MenuItem> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out.push_back({"-", 0, ""});
        else
            out.push_back({a->text().toStdString(), a->data().toInt(), a->shortcut().toString().toStdString()});
    }
    return out;
}

// A size mismatch returns from this helper only, since ASSERT ends the enclosing void function;
// equal sizes go on to compare text, command and key item by item.
void ExpectItems(QMenu* menu, const std::vector<MenuItem>& expected)
{
    std::vector<MenuItem> got = ItemsOf(menu);
    ASSERT_EQ(got.size(), expected.size()) << menu->title().toStdString();
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].command, expected[i].command) << expected[i].text;
        EXPECT_EQ(got[i].key, expected[i].key) << expected[i].text;
    }
}

// Both events are sent synchronously, enter first, because a widget gets the drop only after
// accepting the drag entry; mime lives on the stack through both.
void SendDrop(QWidget* target, const std::vector<std::string>& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime.setUrls(urls);
    // A drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class Shell : public ShellTest {};

// The bar holds four entries, and Batch is an action placed directly on the bar rather than a
// menu.
TEST_F(Shell, MenusCommandsAndKeys)
{
    Start();
    QList<QAction*> bar = Frame()->menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&Process");
    EXPECT_EQ(bar[2]->text(), "Batch");
    EXPECT_EQ(bar[2]->menu(), nullptr);  // a command on the bar itself
    EXPECT_EQ(bar[2]->data().toInt(), ID_BATCH);
    EXPECT_EQ(bar[3]->text(), "&Help");
    ExpectItems(bar[0]->menu(), {{"&Open...", ID_FILE_OPEN, "Ctrl+O"},
                                 {"&Close", ID_FILE_CLOSE, ""},
                                 {"-", 0, ""},
                                 {"&Save As", ID_FILE_SAVE_AS, "Ctrl+S"},
                                 {"&Export...", ID_FILE_EXPORT, "Ctrl+E"},
                                 {"-", 0, ""},
                                 {"E&xit", ID_APP_EXIT, ""}});
    ExpectItems(bar[1]->menu(), {{"View Options", ID_VIEW_OPTIONS, ""}, {"Start Process", ID_START_PROCESS, ""}});
    ExpectItems(bar[3]->menu(),
                {{"&About Korvyn Plexor", ID_APP_ABOUT, ""}, {"Quick-Start Guide", ID_QUICK_START_GUIDE, ""}});
    EXPECT_EQ(Frame()->windowTitle(), "Korvyn Plexor");

    // The keys reach their commands.
    auto activate = [this] {
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    };
    ASSERT_TRUE(activate());
    QString seen;
    // The handler records which dialog came up and rejects it, so its modal loop ends and keyClick
    // returns.
    OnNextModal([&seen](QWidget* w) {
        seen = w->objectName();
        static_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(Frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(seen, "OpenDialog");
    seen.clear();
    ASSERT_TRUE(activate());
    OnNextModal([&seen](QWidget* w) {
        seen = w->objectName();
        static_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(Frame(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(seen, "SaveAsDialog");
    ASSERT_TRUE(activate());
    // Ctrl+E brings up no dialog here; the export is seen only through the log's count.
    QTest::keyClick(Frame(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(log_->exports, 1);
}

TEST_F(Shell, AboutBox)
{
    Start();
    QString title;
    QStringList labels;
    // Accepting closes the About box so the trigger call returns.
    OnNextModal([&](QWidget* w) {
        title = w->windowTitle();
        for (QLabel* l : w->findChildren<QLabel*>())
            labels << l->text();
        static_cast<QDialog*>(w)->accept();
    });
    Command(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(title, "About Korvyn Plexor");
    EXPECT_TRUE(labels.contains("Korvyn Plexor"));
    EXPECT_TRUE(labels.contains("Version 2.4.4"));
}

TEST_F(Shell, OpenDialogShowsTheFourFiltersAndOpensTheChosenFile)
{
    Start();
    // b.AVI checks that the filters match regardless of case, and f.txt is listed only under All
    // Files.
    for (const char* name : {"a.mov", "b.AVI", "c.mxf", "d.ts", "e.vob", "f.txt"})
        Movie(name);
    const QStringList expected = {"Movie File (*.mov, *.avi, *.mxf)", "MPEG-2 Transport Stream (*.m2t, *.ts, *.trp)",
                                  "MPEG-2 (DVD) Stream (*.vob, *.m2p, *.m2v, *.mpv, *.mpg)", "All Files (*.*)"};
    QStringList shown;
    std::vector<QStringList> visible;  // files the view lists under each filter
    const std::vector<QStringList> wanted = {QStringList({"a.mov", "b.AVI", "c.mxf"}), QStringList({"d.ts"}),
                                             QStringList({"e.vob"}),
                                             QStringList({"a.mov", "b.AVI", "c.mxf", "d.ts", "e.vob", "f.txt"})};
    OnNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        // A null shared_ptr with a deleter acts as a scope guard: if an ASSERT returns early from
        // the lambda, the dialog is still rejected so its modal loop does not hang.
        std::shared_ptr<void> closeAtEnd(nullptr, [w](void*) {
            if (w->isVisible())
                static_cast<QDialog*>(w)->reject();
        });
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(QString::fromStdString(dir_));
        auto* combo = dlg->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->count(); i++)
            shown << combo->itemText(i);
        auto* list = dlg->findChild<QAbstractItemView*>("listView");
        ASSERT_NE(list, nullptr);
        // The list fills in the background: wait until it shows what the
        // filter should let through (or give up after a while).
        auto listed = [list] {
            QStringList files;
            QAbstractItemModel* m = list->model();
            QModelIndex root = list->rootIndex();
            for (int r = 0; r < m->rowCount(root); r++) {
                QString n = m->index(r, 0, root).data().toString();
                if (n.contains('.'))
                    files << n;
            }
            files.sort();
            return files;
        };
        // The model first learns of every entry of the folder, so that no
        // entry can come in after a filter's list is taken.
        auto* files = dlg->findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        // The number of entries on disk is the row count the model must reach before any filter's
        // list is trusted.
        const int entries = static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
        const QModelIndex folder = files->index(QString::fromStdString(dir_));
        // All Files is selected first so the model takes in every entry.
        dlg->selectNameFilter(dlg->nameFilters().back());  // "All Files (*.*)"
        QTRY_VERIFY_WITH_TIMEOUT(files->rowCount(folder) >= entries, 5000);
        // Each filter gets up to 5 s, checked every 20 ms; the list is recorded even on timeout,
        // so a mismatch shows up in the final comparison.
        for (int i = 0; i < dlg->nameFilters().size() && i < int(wanted.size()); i++) {
            dlg->selectNameFilter(dlg->nameFilters()[i]);
            QElapsedTimer t;
            t.start();
            while (listed() != wanted[i] && t.elapsed() < 5000)
                QTest::qWait(20);
            visible.push_back(listed());
        }
        // Back to the first filter, then b.AVI is typed and accepted, as a user would.
        dlg->selectNameFilter(dlg->nameFilters()[0]);
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("b.AVI");
        static_cast<QDialog*>(dlg)->accept();
    });
    Command(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(visible, wanted);
    // The chosen file went through the one open entry: opened, and the main
    // option page came up.
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{dir_ + "/b.AVI"});
    EXPECT_TRUE(MainPage()->isVisible());
    EXPECT_TRUE(MainPage()->IsOpen());
}

TEST_F(Shell, StartedWithoutAMovieShowsTheWelcomePicture)
{
    Start();
    EXPECT_TRUE(boxes_.empty());
    // The view takes the size of welcome.jpg from the program folder.
    EXPECT_EQ(app_->View()->sizeHint(), QImage(QString::fromStdString(programFolder_ + "/welcome.jpg")).size());
    EXPECT_TRUE(log_->Opened().empty());  // the picture is not a movie
    EXPECT_FALSE(MainPage()->isVisible());
    EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(Shell, MissingWelcomePictureIsReportedAndTheProgramGoesOn)
{
    // The picture is removed before Start, so the start itself must report it.
    fs::remove(programFolder_ + "/welcome.jpg");
    Start();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("welcome.jpg must be copied into the application's folder"), std::string::npos);
    EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(Shell, CommandLineMovieOpensBeforeTheSavedOptionsAreRead)
{
    // Saved options with grain on; the movie opens first, then the options
    // are read, then the main page shows them.
    ProcessOptions saved;
    // Grain is saved as on, so the page can only show it checked if the options were read after
    // the movie opened.
    saved.AddGrain = 1;
    ASSERT_TRUE(OptionsFile(optionsPath_).Create(saved));
    std::string movie = Movie("clip.avi");
    Start({QString::fromStdString(movie)});
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{movie});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(MainPage()->isVisible());
    EXPECT_EQ(Options().AddGrain, 1);
    // The main page control must reflect the saved grain value.
    EXPECT_TRUE(ButtonOf(MainPage(), 1015)->isChecked());
    EXPECT_EQ(Frame()->windowTitle(), "Korvyn Plexor - clip.avi");
}

TEST_F(Shell, CommandLineMovieThatDoesNotOpenLeavesTheProgramRunning)
{
    // Nothing exists at this path, so the open fails with exactly one error.
    Start({QString::fromStdString(dir_ + "/missing.avi")});
    EXPECT_EQ(Errors(), std::vector<std::string>{"Could not open or read " + dir_ + "/missing.avi"});
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_FALSE(MainPage()->isVisible());
}

TEST_F(Shell, FileCloseLeavesAnUntitledWindow)
{
    std::string movie = Movie("clip.avi");
    Start({QString::fromStdString(movie)});
    Command(ID_FILE_CLOSE)->trigger();
    // Closing clears the engine's path and resets the document's title to Untitled.
    EXPECT_EQ(app_->Engine()->GetPath(), "");
    EXPECT_EQ(app_->Doc()->Title(), "Untitled");
    EXPECT_EQ(Frame()->windowTitle(), "Korvyn Plexor - Untitled");
}

TEST_F(Shell, DroppedFileOpensAndIsRefusedDuringARun)
{
    Start();
    std::string first = Movie("first.avi");
    SendDrop(Frame(), {first});
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{first});
    MainPage()->OnCancel();

    // 100000 frames at 2 ms each keep the run going for about 200 s, far longer than the test
    // needs.
    log_->frames = 100000;
    log_->frameDelayMs = 2;
    Command(ID_START_PROCESS)->trigger();
    ASSERT_TRUE(Frame()->WorkerAlive());
    // A drop during a run is refused with one warning, and the list of opened movies stays as it
    // was.
    SendDrop(Frame(), {Movie("second.avi")});
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{first});
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warned("Stop current process first")});
    // The stop goes through the progress window, so the test waits until the run has shown it.
    QTRY_VERIFY_WITH_TIMEOUT(RunFlags().ProgressShown == 1, 5000);
    app_->Progress()->OnStop();
    ASSERT_TRUE(WaitForRunEnd());
}

TEST_F(Shell, ClosingDuringARunStopsTheRunAndWaitsForIt)
{
    std::string movie = Movie("clip.avi");
    Start({QString::fromStdString(movie)});
    MainPage()->OnCancel();
    log_->frames = 100000;
    log_->frameDelayMs = 2;
    Command(ID_START_PROCESS)->trigger();
    // Paused is set right after the start, so the close must also end a run that is paused before
    // it is fully under way.
    RunFlags().Paused = 1;  // a paused run ends as well, even one that is only starting
    Frame()->close();
    // close() returns only after the worker has gone, with the abort reported as one message.
    EXPECT_FALSE(Frame()->WorkerAlive());
    EXPECT_EQ(RunFlags().Running, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing aborted"});
}

TEST_F(Shell, ExitDuringARunStopsTheRunBeforeTheWindowsGo)
{
    std::string movie = Movie("clip.avi");
    Start({QString::fromStdString(movie)});
    MainPage()->OnCancel();
    log_->frames = 100000;
    log_->frameDelayMs = 2;
    Command(ID_START_PROCESS)->trigger();
    // Waits until the run is really going, so the exit happens mid-run.
    QTRY_VERIFY_WITH_TIMEOUT(RunFlags().Running == 1, 5000);
    app_->ExitInstance();
    EXPECT_EQ(RunFlags().Running, 0);
    // ExitInstance leaves no main frame behind.
    EXPECT_EQ(app_->MainFrame(), nullptr);
}

TEST(MediaServicesVersion, OldAndKnownBadVersionsAreWarnedAbout)
{
    // Each case pairs a version response with the text the warning must start with; rfind(start,
    // 0) == 0 is a starts-with test.
    struct Case {
        int32_t response;
        const char* start;  // nullptr: no warning
    };
    const Case cases[] = {
        {0x04128000, "Old Quicktime Version 4.12 installed.\nPlease install version 6.5.1 or later if possible\n"},
        {0x06508000, "Quicktime Version 6.50 installed. This version has known problems\nwith the DV codec, you will "
                     "notice specks in the output movie\nPlease install version 6.5.1 or later, "},
        {0x06510000, nullptr},
        {0x05000000, nullptr},
        {0x07608000, nullptr},
    };
    for (const Case& c : cases) {
        std::string w = MediaServicesVersionWarning(c.response);
        if (!c.start)
            EXPECT_EQ(w, "") << std::hex << c.response;
        else
            EXPECT_EQ(w.rfind(c.start, 0), 0u) << w;
    }
}
