// Pictures of the windows for a look by eye: written only when
// PLEXOR_SCREENSHOT_DIR names a folder (run under a real display, e.g.
// xvfb-run -a).
#include "app_test_support.h"

using namespace apptest;

class Screenshots : public ShellTest {};

TEST_F(Screenshots, WindowsAsPictures)
{
    const char* out = std::getenv("PLEXOR_SCREENSHOT_DIR");
    if (!out || !*out)
        GTEST_SKIP() << "PLEXOR_SCREENSHOT_DIR not set";
    const std::string folder = out;
    Start();
    auto save = [&folder](QWidget* w, const char* name) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w)) << name;
        EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
    };
    save(Frame(), "main_welcome");
    // The guide shows itself at the first start.
    save(app_->Guide(), "guide_startup");
    std::string movie = Movie("holiday.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(movie));
    save(Frame(), "main_movie");
    save(MainPage(), "page_main");
    Click(MainPage(), 1011);
    save(AdvancedPage(), "page_advanced");
    Click(MainPage(), 2012);
    save(Page24P(), "page_24p");
    for (auto k : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
        Page(k)->OnCancel();
    app_->ShowBatchList();
    Click(app_->BatchList(), 1029);
    save(app_->BatchList(), "batch");
    Click(app_->BatchList(), 1028);
    save(app_->BatchList(), "batch_empty");
    app_->HideBatchList();
    app_->ShowProgressWindow();
    app_->Progress()->SetStatus("Processing frame 123...", 42);
    save(app_->Progress(), "progress");
    app_->HideProgressWindow();
    {
        CAboutDlg about(Frame());
        about.show();
        save(&about, "about");
    }

    // The main window with a movie opened by the real movie object.
    app_->ExitInstance();
    std::string dv = SmallDvAvi();
    ASSERT_FALSE(dv.empty());
    Start({QString::fromStdString(dv)}, true);
    save(Frame(), "main_real_movie");
    EXPECT_TRUE(boxes_.empty());
}
