// The batch window: adding movies, typed and edited entries, the 100-movie
// limit, drops, and the refusals of Start Batch.
#include "app_test_support.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using namespace apptest;

class BatchWindow : public ShellTest {
public:
    void SetUp() override
    {
        ShellTest::SetUp();
        Start();
        app_->ShowBatchList();
    }
    CBatchListDlg* Batch() const { return app_->BatchList(); }
    // Sends a drag-enter and then a drop straight to the batch window, in the order a real drag
    // delivers them, with the paths as local-file URLs.
    void Drop(const std::vector<std::string>& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Batch(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Batch(), &drop);
    }
    // The list field shows entries separated by "\n", while the stored batch text ends each entry
    // with "\r\n".
    std::string ListText() const { return Batch()->ListEdit()->toPlainText().toStdString(); }
};

TEST_F(BatchWindow, ShowsThePlaceholderWhenEmptyAndClearAllEmptiesIt)
{
    EXPECT_EQ(RunFlags().BatchWindowOpen, 1);
    EXPECT_EQ(Batch()->windowTitle(), "Batch Processing");
    EXPECT_EQ(ListText(), "");
    EXPECT_TRUE(Batch()->ListEdit()->placeholderText().endsWith("Drag Files Here to Create Batch"));
    for (int id : {1029, 1031, 1028, 2})
        ASSERT_NE(ButtonOf(Batch(), id), nullptr) << id;
    EXPECT_EQ(ButtonOf(Batch(), 1029)->text(), "Add Current File to Batch");
    EXPECT_EQ(ButtonOf(Batch(), 2)->text(), "Close Window");

    // Text put into RunFlags directly is not shown until ShowList is called; "/x/a.avi\r\n" then
    // reads back as "/x/a.avi\n".
    RunFlags().SetBatchText("/x/a.avi\r\n");
    Batch()->ShowList();
    EXPECT_EQ(ListText(), "/x/a.avi\n");
    // Control 1028 is Clear All: it empties both the stored text and the field.
    Click(Batch(), 1028);
    EXPECT_EQ(RunFlags().BatchText(), "");
    EXPECT_EQ(ListText(), "");
}

TEST_F(BatchWindow, AddCurrentFileAddsOnlyARealMovie)
{
    // Control 1029 is Add Current File to Batch; with no movie open it only warns.
    Click(Batch(), 1029);  // nothing open
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warned("Open a movie first, then add it to the batch")});
    EXPECT_EQ(RunFlags().BatchText(), "");

    // Opening a movie while the window is open adds it, without opening it
    // and without the option page.
    std::string a = Movie("a.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(a));
    QTest::qWait(10);
    EXPECT_EQ(RunFlags().BatchText(), a + "\r\n");
    EXPECT_FALSE(MainPage()->isVisible());
    EXPECT_TRUE(log_->Opened().empty());

    // A movie opened before goes in with the button.
    app_->HideBatchList();
    std::string b = Movie("b.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(b));
    // Opening outside the batch window shows the main option page; it is cancelled so the later
    // button press adds b without a page in the way.
    MainPage()->OnCancel();
    app_->ShowBatchList();
    // Cleared so that only the boxes from the click below are checked.
    boxes_.clear();
    Click(Batch(), 1029);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(RunFlags().BatchText(), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(ListText(), a + "\n" + b + "\n");
}

TEST_F(BatchWindow, TypedAndEditedEntriesCountAndSurviveClosingTheWindow)
{
    // Typed into the empty list.
    Batch()->ListEdit()->setPlainText("/m/one.avi\n\n  /m/two.avi  \n/m/three.avi");
    Click(Batch(), 2);  // Close Window
    EXPECT_FALSE(Batch()->isVisible());
    EXPECT_EQ(RunFlags().BatchWindowOpen, 0);
    EXPECT_EQ(RunFlags().BatchText(), "/m/one.avi\r\n/m/two.avi\r\n/m/three.avi\r\n");
    app_->ShowBatchList();
    EXPECT_EQ(ListText(), "/m/one.avi\n/m/two.avi\n/m/three.avi\n");
    // Edited: a line removed.
    Batch()->ListEdit()->setPlainText("/m/one.avi\n/m/three.avi\n");
    // ReadList takes the edited field into the stored text without closing the window.
    Batch()->ReadList();
    EXPECT_EQ(RunFlags().BatchText(), "/m/one.avi\r\n/m/three.avi\r\n");
}

TEST_F(BatchWindow, HoldsAtMostOneHundredMovies)
{
    std::string text;
    // Fills the list to exactly kBatchMaxMovies entries, the 100 named in the warnings below.
    for (int i = 0; i < kBatchMaxMovies; i++)
        text += "/m/" + std::to_string(i) + ".avi\r\n";
    RunFlags().SetBatchText(text);
    Batch()->ShowList();
    std::string movie = Movie("extra.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(movie));  // adds, but the list is full
    QTest::qWait(10);
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{Warned("The batch list is full: one batch takes at most 100 movies")});
    EXPECT_EQ(RunFlags().BatchText(), text);

    // A typed list of 101 is not started.
    boxes_.clear();
    // One more line makes 101; Start Batch must refuse, yet the edited text is still stored, as
    // the count of 101 shows.
    Batch()->ListEdit()->setPlainText(QString::fromStdString(text + "/m/100.avi\n"));
    Click(Batch(), 1031);
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warned(
                              "The batch list holds more than 100 movies: one batch takes at most 100, please "
                              "remove some and press Start Batch again")});
    EXPECT_FALSE(Frame()->WorkerAlive());
    EXPECT_EQ(RunFlags().BatchRun, 0);
    EXPECT_EQ(CountBatchEntries(RunFlags().BatchText()), 101);  // kept as edited
}

TEST_F(BatchWindow, DroppedFilesAreAddedAndFoldersRefused)
{
    std::string a = Movie("a.avi"), b = Movie("b.mov");
    Drop({a, b});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(RunFlags().BatchText(), a + "\r\n" + b + "\r\n");
    // Dropping the test folder itself is refused by name, and the list keeps a and b.
    Drop({dir_});
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warned(dir_ + " is not a movie file")});
    EXPECT_EQ(RunFlags().BatchText(), a + "\r\n" + b + "\r\n");
    EXPECT_TRUE(log_->Opened().empty());
}

TEST_F(BatchWindow, StartBatchRefusals)
{
    struct Case {
        std::function<void()> setUp;
        const char* warning;
    };
    // The cases run in order and each builds on the state the one before left: clearing Running,
    // then cancelling Advanced while Main stays open, then cancelling Main and opening the 24P
    // page.
    const Case cases[] = {
        {[] { RunFlags().Running = 1; }, "Stop current process first"},
        {[this] {
             RunFlags().Running = 0;
             AdvancedPage()->ShowPage();
             MainPage()->ShowPage();
         },
         "Please OK or Cancel Advanced Options"},
        {[this] { AdvancedPage()->OnCancel(); }, "Please Close or Cancel Process Options"},
        {[this] {
             MainPage()->OnCancel();
             Page24P()->ShowPage();
         },
         "Please OK or Cancel 24P Editing Options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // Boxes are cleared after the set-up, so only the click's warning is compared.
        c.setUp();
        boxes_.clear();
        Click(Batch(), 1031);
        EXPECT_EQ(Warnings(), std::vector<std::string>{Warned(c.warning)});
        EXPECT_EQ(RunFlags().BatchRun, 0);
        EXPECT_FALSE(Frame()->WorkerAlive());
    }
}

TEST_F(BatchWindow, EmptyBatchStartsAndReportsNothingToProcess)
{
    // Control 1031 is Start Batch; an empty list still starts a run, which ends with a message,
    // clears BatchRun and puts up no warning.
    Click(Batch(), 1031);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Nothing to process - batch empty"});
    EXPECT_EQ(RunFlags().BatchRun, 0);  // cleared by the batch at its end
    EXPECT_TRUE(Warnings().empty());  // silent during the batch run
}
