// The quick-start guide: its texts, when it shows itself, what closing it
// saves, and the steps that the pages, the menus and a run give it.
#include "app_test_support.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <unistd.h>

#include "app/guide_hint_table.h"

using namespace apptest;

namespace {

const char* const kCreateFailed = "Could not create noguide file -- application on read-only drive?";

// The options file as closing the guide writes it with every option at its
// default.
const char* const kDefaultFile =
    "This file prevents the quick-start guide from appearing, and stores options.\n"
    "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n"
    "\n";

std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A folder in which no file can be made: a read-only folder, or for a user
// whom permissions do not stop, one of the system's.
std::string UnwritableFolder(const std::string& base)
{
    if (geteuid() != 0) {
        const std::string dir = base + "/read-only";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        return dir;
    }
    return "/proc/self";
}

} // namespace

class Guide : public ShellTest {
protected:
    CGuideDlg* G() const { return app_->Guide(); }
    QPlainTextEdit* HintEdit() const { return G()->findChild<QPlainTextEdit*>("c1010"); }
    QCheckBox* DontShowBox() const { return G()->findChild<QCheckBox*>("c1009"); }
    QString Hint() const { return HintEdit()->toPlainText(); }
    // The entry of the table that the guide shows, or -1.
    int Shown() const
    {
        for (int i = 0; i < kGuideHintCount; i++)
            if (Hint() == QString::fromUtf8(GuideHintTable[i]))
                return i;
        return -1;
    }
    // Every entry the guide shows from now on, each change once.
    std::vector<int>& RecordShown()
    {
        QObject::connect(HintEdit(), &QPlainTextEdit::textChanged, G(), [this] {
            const int e = Shown();
            if (shown_.empty() || shown_.back() != e)
                shown_.push_back(e);
        });
        return shown_;
    }
    void Restart()
    {
        if (app_)
            app_->ExitInstance();
        app_.reset();
        boxes_.clear();
        ResetSharedState();
        Start();
    }

    std::vector<int> shown_;
};

TEST_F(Guide, EveryTextExactlyAndWhichStepShowsIt)
{
    // Each entry: the step and the call that show it, its beginning and a
    // digest of the whole text.
    struct Row {
        int step;
        bool avi;
        const char* begins;
        const char* md5;
    };
    const Row rows[] = {
        {0, false, "Drop a Movie File into the Window.", "d954815c32f7c95fe34d47519d6eafa4"},
        {1, false, "Player controls will open", "a7eeb73ab36a2f9058782bfda752990c"},
        {2, false, "To process one movie,", "1db99c175887a5fb726de36e4e5000a2"},
        {3, false, "After processing is complete,", "2ad9c0c79b2ef7d47e056a645fbb7a71"},
        {4, false, "The Export Movie popup", "3f6c6d43dc5229d9a84ea7e93a5909c6"},
        {5, false, "For more assistance including troubleshooting tips and frequently asked questions, go to ",
         "5c587bea1713fb19e16795f0abd99569"},
        {6, false, "Batch Processing -  To process", "2e2eda86ec347030c80fe9734b3f2a84"},
        {7, false, "Crop 4:3 to 16:9 Letterbox - ", "2e7b2d5b79b30d16a3df72414b9a321b"},
        {8, false, "No Lettterbox - ", "f9a583546f58d47fd46dd42bd3c177b4"},
        {9, false, "Squeeze 16:9 to Letterbox - ", "157567e0638221a6febe261f18a3642a"},
        {10, false, "Red Boost - ", "ef60f3e54114e9c6a620c2c1f7709289"},
        {11, false, "Add Grain - ", "4ccae64facc7148fd5f3f1cb55036a70"},
        {12, false, "DeInterlace - ", "6ecb512ab98a52c674f60e1c13a4e39b"},
        {13, false, "Use 24 fps Motion - ", "3f6103651530b3c309b1d94541528af7"},
        {14, false, "Show Motion Detector Mask  - ", "6eac9cc0746a7fdb9072524c87c9e2ff"},
        {15, false,
         "Show Line Detector Mask - Use this to output the line detector mask instead of processed video, to "
         "allow you to see where the line detector is working. ",
         "09f275a9f051df601cd53d47468e6708"},
        {16, false, "Line Detector On - ", "6c133670eb5c33bfbaa8bfd14573a2ee"},
        {17, false, "Blur Horizontal Lines - ", "39e7275c988265f18c1ae3738fe18dc9"},
        {18, false, "Use YUV Processing - ", "426b788b7f9d9adaa477d828fd54e09e"},
        {19, false, "Resize to - ", "7bfc20dff6f89d8183cac940a5d40831"},
        {20, false, "Always Make Quicktime - ", "70782e2fb49076ad59c44c614372e86e"},
        {21, false, "User Selects Output Folder - ", "1d4f979eb7d334d3000e45d7d4261c05"},
        {22, false, "User Selects Compression - ", "89f36b7abefb2e77d645e2d75a268ce3"},
        {23, false, "Convert 60i to 24P - ", "d920e99a66c7371271d4fd3606d3a206"},
        {24, false, "Remove 3:2 Pulldown to make 24P - ", "490e0758618d6958060cff6f80a7d34e"},
        {25, false, "Remove 2:3:3:2 pulldown to make 24P - ", "cb8a4eee6444a403b81fa721035959f7"},
        {26, false, "Output 23.976 Exact -  Use", "be4956bfb2d8beae6ec143e13ab41bf4"},
        {27, false, "Convert 24P to 60i with 3:2 pulldown - ", "181192ce978d8065aae52c1e6d2b1a50"},
        {28, false, "Convert 24P to 60i with 2:3:3:2 pulldown - ", "46e1497a251af3f28e790504e8eaaaef"},
        {29, false, "2-Pass Removal - ", "c33ace8039e4e2ea401f638aea9a89cd"},
        {30, false, "Motion Detector Sensitivity - range 1-1000, default value = 50  Lower",
         "1d2df2b7fbced4b8475978ee62da04ff"},
        {31, false, "Grain Amount - range 0-10, default value = 4.  Lower", "0c68b70e7d80d65818df6e031750fef1"},
        {32, false, "Red Boost Amount, range 0-10 default value = 7.", "adf13a299a4c426cc85a9ba2a20c5f68"},
        {33, false, "Blur Amount, range 0-3, default value = 2.", "2dbc7d27fa68ffaea2a61e53959d20c6"},
        {34, false, "Output Folder - ", "afa6988a131d0ac5f760592926f3c5f4"},
        {35, false, "Delay Audio - ", "c67b49a3a25a0601b639bc0bb5361572"},
        {36, false, "Flicker Removal, range 0-4 default = 0.  Use", "b18c7638984fea0ef4c7913a17655f04"},
        // Step 3 for AVI output.
        {3, true, "After processing is complete,", "46ef16e1800691b8e092c237b3ffbee4"},
    };
    ASSERT_TRUE(OptionsFile(optionsPath_).Create(ProcessOptions{}));
    Start();
    ASSERT_FALSE(G()->isVisible());
    for (const Row& r : rows) {
        if (r.avi)
            GuideSetStepAvi(r.step);
        else
            GuideSetStep(r.step);
        const QString text = Hint();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(r.begins))) << r.step << ": " << text.toStdString();
        EXPECT_EQ(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toStdString(), r.md5)
            << r.step << (r.avi ? " (AVI)" : "") << ": " << text.toStdString();
    }
    EXPECT_EQ(Shown(), kGuideAviResultHint);
    EXPECT_NE(Hint().indexOf("newmovie.avi"), -1);
    // The quoted words stand with one blank on each side.
    EXPECT_NE(QString(GuideHintTable[13]).indexOf("somewhat \"choppy\" motion"), -1);
    EXPECT_NE(QString(GuideHintTable[28]).indexOf("added, \"split-field\" frames"), -1);

    // GuideSetStep clears the AVI flag: step 3 is the QuickTime wording
    // again.  The flag matters for step 3 only.
    GuideSetStep(3);
    EXPECT_EQ(Shown(), 3);
    GuideSetStepAvi(5);
    EXPECT_EQ(Shown(), 5);
    // No call shows or hides the window.
    EXPECT_FALSE(G()->isVisible());
    Command(ID_QUICK_START_GUIDE)->trigger();
    EXPECT_TRUE(G()->isVisible());
    GuideSetStep(2);
    EXPECT_TRUE(G()->isVisible());
    EXPECT_EQ(Shown(), 2);
}

TEST_F(Guide, StartUpWithoutAnOptionsFileShowsTheGuide)
{
    Start();
    ASSERT_NE(G(), nullptr);
    EXPECT_EQ(G()->objectName(), "GUIDE_DIALOG");
    EXPECT_EQ(G()->windowTitle(), "Quick-Start Guide - Korvyn Plexor");
    EXPECT_TRUE(G()->isVisible());
    EXPECT_FALSE(G()->isModal());
    EXPECT_EQ(Shown(), 0);
    // The hint field: read-only, wrapped, scrolling vertically only.
    ASSERT_NE(HintEdit(), nullptr);
    EXPECT_TRUE(HintEdit()->isReadOnly());
    EXPECT_EQ(HintEdit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(HintEdit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    ASSERT_NE(DontShowBox(), nullptr);
    EXPECT_EQ(DontShowBox()->text(), " Don't show guide on startup");
    EXPECT_FALSE(DontShowBox()->isChecked());
    auto* second = G()->findChild<QLabel*>("DontShowSecondLine");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "and remember process options");
    ASSERT_NE(ButtonOf(G(), 1), nullptr);
    EXPECT_EQ(ButtonOf(G(), 1)->text(), "Close Guide");
    // Defaults in force, nothing written, no box.
    EXPECT_EQ(Options(), ProcessOptions{});
    EXPECT_FALSE(fs::exists(optionsPath_));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(MainPage()->isVisible());

    // A movie named on the command line: the guide goes on to step 1 beside
    // the main option page.
    app_->ExitInstance();
    app_.reset();
    Start({QString::fromStdString(Movie("clip.avi"))});
    EXPECT_TRUE(G()->isVisible());
    EXPECT_EQ(Shown(), 1);
    EXPECT_TRUE(MainPage()->isVisible());
}

TEST_F(Guide, StartUpWithAnOptionsFileReadsItAndStaysHidden)
{
    ProcessOptions saved;
    saved.AddGrain = 1;
    saved.OutputFolder = "/out";
    ASSERT_TRUE(OptionsFile(optionsPath_).Create(saved));
    Start();
    EXPECT_FALSE(G()->isVisible());
    EXPECT_EQ(Options(), saved);
    EXPECT_EQ(Shown(), 0);  // there for Help->Quick-Start Guide
    Command(ID_QUICK_START_GUIDE)->trigger();
    EXPECT_TRUE(G()->isVisible());
    EXPECT_EQ(Shown(), 0);

    app_->ExitInstance();
    app_.reset();
    Start({QString::fromStdString(Movie("clip.avi"))});
    EXPECT_FALSE(G()->isVisible());
    EXPECT_EQ(Shown(), 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Guide, CloseGuideWithTheBoxTickedSavesTheOptions)
{
    Start();
    ASSERT_TRUE(G()->isVisible());
    Click(G(), 1009);
    Click(G(), 1);
    EXPECT_FALSE(G()->isVisible());
    EXPECT_EQ(Slurp(optionsPath_), kDefaultFile);
    EXPECT_TRUE(boxes_.empty());

    // The next start reads it and keeps the guide hidden; ticked again from
    // the Help menu, closing rewrites the file with the options now
    // committed.
    Restart();
    EXPECT_FALSE(G()->isVisible());
    EXPECT_FALSE(DontShowBox()->isChecked());  // unticked at every start
    Options().RedBoost = 1;
    Command(ID_QUICK_START_GUIDE)->trigger();
    Click(G(), 1009);
    Click(G(), 1);
    ProcessOptions back;
    ASSERT_TRUE(OptionsFile(optionsPath_).OpenAtStartup(back));
    EXPECT_EQ(back.RedBoost, 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Guide, ClosingWithoutTheBoxTickedSavesNothing)
{
    // How the guide is closed, and whether the box is ticked (as last
    // clicked) at that moment.
    struct Case {
        const char* what;
        int clicks;  // clicks on the box before closing
        std::function<void(CGuideDlg*)> close;
    };
    auto closeGuide = [](CGuideDlg* g) { ButtonOf(g, 1)->click(); };
    const Case cases[] = {
        {"Close Guide, box never clicked", 0, closeGuide},
        {"Close Guide, box ticked and unticked", 2, closeGuide},
        {"Esc with the box ticked", 1, [](CGuideDlg* g) { QTest::keyClick(g, Qt::Key_Escape); }},
        {"close box with the box ticked", 1, [](CGuideDlg* g) { g->close(); }},
    };
    for (const Case& c : cases) {
        Restart();
        ASSERT_TRUE(G()->isVisible()) << c.what;
        for (int i = 0; i < c.clicks; i++)
            Click(G(), 1009);
        c.close(G());
        EXPECT_FALSE(G()->isVisible()) << c.what;
        EXPECT_FALSE(fs::exists(optionsPath_)) << c.what;
        EXPECT_TRUE(boxes_.empty()) << c.what;
    }

    // An existing file stays as it is when the guide is closed without the
    // box, whatever the options are now.
    ASSERT_TRUE(OptionsFile(optionsPath_).Create(ProcessOptions{}));
    Restart();
    Options().AddGrain = 1;
    Command(ID_QUICK_START_GUIDE)->trigger();
    Click(G(), 1);
    EXPECT_FALSE(G()->isVisible());
    EXPECT_EQ(Slurp(optionsPath_), kDefaultFile);
}

TEST_F(Guide, AFileThatCannotBeCreatedIsReportedWithoutTouchingARun)
{
    optionsPath_ = UnwritableFolder(dir_) + "/noguide";
    Start();
    ASSERT_TRUE(G()->isVisible());
    // A run goes on while the guide is closed from the Help menu.
    std::string movie = Movie("clip.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(movie));
    log_->frames = 100000;
    log_->frameDelayMs = 1;
    G()->hide();
    Click(MainPage(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(app_->Progress()->isVisible() && !app_->Progress()->Text().isEmpty(), 10000);
    ASSERT_TRUE(Command(ID_QUICK_START_GUIDE)->isEnabled());
    Command(ID_QUICK_START_GUIDE)->trigger();
    ASSERT_TRUE(G()->isVisible());
    Click(G(), 1009);
    Click(G(), 1);
    EXPECT_EQ(Errors(), std::vector<std::string>{kCreateFailed});
    EXPECT_FALSE(G()->isVisible());
    EXPECT_FALSE(fs::exists(optionsPath_));
    // The run was not marked failed and keeps its progress window.
    EXPECT_EQ(RunFlags().RunFailed, 0);
    EXPECT_TRUE(app_->Progress()->isVisible());
    EXPECT_EQ(RunFlags().ProgressShown, 1);
    Click(app_->Progress(), 1009);  // Stop
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Errors(), std::vector<std::string>{kCreateFailed});
}

TEST_F(Guide, OptionPagesPutUpTheHintOfWhatWasTurnedOnOrFocused)
{
    Start({QString::fromStdString(Movie("clip.avi"))});
    ASSERT_TRUE(MainPage()->isVisible());
    Click(MainPage(), 2012);  // the 24P page
    Click(MainPage(), 1011);  // the advanced page
    // Film motion turns DeInterlace on too: its own hint shows.
    GuideSetStep(0);
    ButtonOf(MainPage(), 1039)->click();
    EXPECT_EQ(Shown(), 13);
    EXPECT_TRUE(ButtonOf(MainPage(), 1005)->isChecked());
    // A box or radio button turned on shows its hint (a radio button that
    // turns another off shows its own).
    struct Clicked {
        CProcessOptionsDlg* page;
        int id;
        int hint;
    };
    const Clicked clicks[] = {
        {MainPage(), 1003, 7},      {MainPage(), 1016, 10}, {AdvancedPage(), 1013, 16},
        {AdvancedPage(), 1034, 22}, {Page24P(), 1028, 24},  {Page24P(), 1026, 28},
        {Page24P(), 1039, 29},
    };
    for (const Clicked& c : clicks) {
        GuideSetStep(0);
        ButtonOf(c.page, c.id)->click();
        EXPECT_EQ(Shown(), c.hint) << c.id;
    }
    // Turning a box off puts up nothing.
    GuideSetStep(0);
    ButtonOf(AdvancedPage(), 1013)->click();
    EXPECT_EQ(Shown(), 0);

    struct Focus {
        CProcessOptionsDlg* page;
        int id;
        int hint;
    };
    const Focus fields[] = {
        {AdvancedPage(), 1014, 30}, {AdvancedPage(), 1016, 31}, {AdvancedPage(), 1017, 32},
        {AdvancedPage(), 1037, 33}, {AdvancedPage(), 1039, 34}, {Page24P(), 1033, 35},
        {Page24P(), 1027, 36},
    };
    for (const Focus& f : fields) {
        GuideSetStep(0);
        QLineEdit* edit = f.page->Edit(f.id);
        ASSERT_NE(edit, nullptr) << f.id;
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &in);
        EXPECT_EQ(Shown(), f.hint) << f.id;
    }
}

TEST_F(Guide, StepsFromAnotherThreadShowInTheOrderTheyWereMade)
{
    Start();
    ASSERT_EQ(Shown(), 0);
    std::vector<int>& shown = RecordShown();
    std::thread worker([] {
        GuideSetStep(4);
        GuideSetStepAvi(3);
        GuideSetStep(6);
    });
    worker.join();
    // The worker never touches the window: the text changes once the
    // window thread has handled the calls.
    EXPECT_EQ(Shown(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Shown(), 6, 5000);
    EXPECT_EQ(shown, (std::vector<int>{4, kGuideAviResultHint, 6}));

    // A call on the window thread comes after the worker's calls made
    // before it, even when those are still waiting.
    shown.clear();
    std::thread first([] { GuideSetStep(5); });
    first.join();
    GuideSetStep(1);
    EXPECT_EQ(Shown(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(shown, (std::vector<int>{5, 1}));
}

TEST_F(Guide, ARunToAviEndsOnStepOneOnceTheResultIsOpen)
{
    std::string dv = SmallDvAvi();
    ASSERT_FALSE(dv.empty());
    std::string movie = dir_ + "/dv.avi";
    fs::copy_file(dv, movie);
    Start({QString::fromStdString(movie)}, true);
    EXPECT_EQ(Shown(), 1);
    std::vector<int>& shown = RecordShown();
    Click(MainPage(), 3);  // Start
    ASSERT_TRUE(WaitForRunEnd(120000));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/newmovie.avi");
    // The main page's commit, the AVI wording of the result, further help,
    // then the opened result.
    EXPECT_EQ(shown, (std::vector<int>{2, kGuideAviResultHint, 5, 1}));
}
