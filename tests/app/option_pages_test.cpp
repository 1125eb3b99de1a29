// The three option pages: the click rules with their messages, the checks of
// the OK buttons, and what reaches the committed options.
#include "app_test_support.h"

#include <QFileDialog>

using namespace apptest;

namespace {

// The message every refused click is expected to show; kTurnsOff is the message shown when a click
// clears 24P options that were already committed.
const char* const kRefused = "This option cannot be used with 24P Editing Options";
const char* const kTurnsOff = "This option will turn off 24P Edit Processing";

} // namespace

// Fixture for the option-page tests; every test starts with Start already run, and the helpers
// read and drive the pages by control id.
class OptionPages : public ShellTest {
public:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Start runs only after the base SetUp, so every test here begins from the state Start
        // sets up.
        Start();
    }
    // Reads the checked state of the button with this id on the given page; the tests use it to
    // see what the page shows, apart from the working copies.
    bool On(CProcessOptionsDlg* page, int id) const { return ButtonOf(page, id)->isChecked(); }
    void Type(CProcessOptionsDlg* page, int id, const char* text) { page->Edit(id)->setText(text); }
    // Lists the checked 24P radio buttons in a fixed id order, so tests can compare whole vectors;
    // an empty result means no choice is shown.
    std::vector<int> Checked24PRadios() const
    {
        std::vector<int> on;
        for (int id : {1029, 1028, 1023, 1025, 1026})
            if (On(Page24P(), id))
                on.push_back(id);
        return on;
    }
};

// Each case: committed options before the pages open, what the user does,
// the warnings shown (in order), and what must hold afterwards.
struct RuleCase {
    const char* name;
    // Applied to the shared committed options after the reset and before act runs, so each case
    // sets its own starting state.
    std::function<void(ProcessOptions&)> committed;
    std::function<void(OptionPages&)> act;
    // Compared as a whole and in order with the boxes raised during act; an empty list means no
    // box may appear.
    std::vector<std::string> warnings;
    // Runs after the warnings are compared, so it sees the pages and options exactly as act left
    // them.
    std::function<void(OptionPages&)> check;
};

TEST_F(OptionPages, ClickRulesAndTheirMessages)
{
    using T = OptionPages;
    // All cases share one fixture and run in order; the loop below closes the pages and resets
    // state between them, so no case depends on the one before.
    const RuleCase cases[] = {
        {"crop refused with 3:2 removal committed; the looks go off in the page and the working copies",
         [](ProcessOptions& o) {
             o.Remove32Pulldown = 1;
             o.RedBoost = 1;
             o.AddGrain = 1;
         },
         [](T& t) {
             t.app_->ShowOptionsDialog();
             // Crop is refused because 3:2 removal is committed; the case name says the refusal
             // also turns Red Boost and Add Grain off.
             Click(t.MainPage(), 1003);
         },
         {kRefused},
         [](T& t) {
             EXPECT_FALSE(t.On(t.MainPage(), 1003));
             EXPECT_TRUE(t.On(t.MainPage(), 1004));
             EXPECT_FALSE(t.On(t.MainPage(), 1016));
             EXPECT_FALSE(t.On(t.MainPage(), 1015));
             // After Close, the committed options are checked: crop was never set, and the
             // turned-off looks were written back as 0.
             Click(t.MainPage(), 1);  // Close
             EXPECT_EQ(Options().CropLetterbox, 0);
             EXPECT_EQ(Options().RedBoost, 0);
             EXPECT_EQ(Options().AddGrain, 0);
         }},
        {"crop refused by a 3:2 removal chosen on the open 24P page, not yet committed",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowOptionsDialog();
             // 2012 opens the 24P page; the 3:2 removal chosen there is only a working choice, yet
             // it is enough to refuse crop.
             Click(t.MainPage(), 2012);
             Click(t.Page24P(), 1028);
             Click(t.MainPage(), 1003);
         },
         {kRefused},
         [](T& t) {
             EXPECT_TRUE(t.On(t.MainPage(), 1004));
             // The 24P page was never OK'd, so the committed 3:2 removal flag stays 0.
             EXPECT_EQ(Options().Remove32Pulldown, 0);
         }},
        {"a look turned off by a refusal is never committed",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 1016);  // Red Boost, accepted
             Click(t.MainPage(), 2012);
             Click(t.Page24P(), 1028);   // 3:2 removal chosen, not committed
             Click(t.MainPage(), 1015);  // Add Grain: refused, Red Boost goes off too
             // Cancelling the 24P page drops the uncommitted 3:2 choice, so Close on the main page
             // commits only its own working copies, where Red Boost is already off.
             t.Page24P()->OnCancel();
             Click(t.MainPage(), 1);
         },
         {kRefused},
         [](T& t) {
             EXPECT_FALSE(t.On(t.MainPage(), 1016));
             EXPECT_EQ(Options().RedBoost, 0);
             EXPECT_EQ(Options().AddGrain, 0);
         }},
        {"detector masks and blur allowed with 60i to 24P alone",
         [](ProcessOptions& o) { o.Convert60iTo24P = 1; },
         [](T& t) {
             // 1011 opens the advanced page; with only 60i to 24P committed, none of the four
             // clicks is refused, and OK (id 1) commits all four.
             Click(t.MainPage(), 1011);
             for (int id : {1012, 1018, 1013, 1019})
                 Click(t.AdvancedPage(), id);
             Click(t.AdvancedPage(), 1);
         },
         {},
         [](T&) {
             EXPECT_EQ(Options().ShowMotionMask, 1);
             EXPECT_EQ(Options().ShowLineMask, 1);
             EXPECT_EQ(Options().LineDetectorOn, 1);
             EXPECT_EQ(Options().BlurLines, 1);
         }},
        {"line mask refused with 2:3:3:2 removal",
         [](ProcessOptions& o) { o.Remove2332Pulldown = 1; },
         [](T& t) {
             Click(t.MainPage(), 1011);
             Click(t.AdvancedPage(), 1012);
         },
         {kRefused},
         [](T& t) {
             EXPECT_FALSE(t.On(t.AdvancedPage(), 1012));
             // The refused click leaves the working copy at 0, not just the button unchecked.
             EXPECT_EQ(t.AdvancedPage()->Working().ShowMotionMask, 0);
         }},
        {"deinterlace clears the committed 24P options at once, and Cancel does not bring them back",
         [](ProcessOptions& o) {
             o.Remove32Pulldown = 1;
             o.TwoPassPulldown = 1;
         },
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 2012);
             Click(t.MainPage(), 1005);
             // The main page is cancelled after the warning, yet the 24P options were cleared in
             // the committed options when deinterlace was clicked.
             t.MainPage()->OnCancel();
         },
         {kTurnsOff},
         [](T& t) {
             ProcessOptions o = Options();
             EXPECT_EQ(o.Remove32Pulldown, 0);
             EXPECT_EQ(o.TwoPassPulldown, 0);
             EXPECT_EQ(o.Output23976Exact, 0);
             EXPECT_EQ(o.DeInterlace, 0);  // the main page was cancelled
             EXPECT_TRUE(t.Checked24PRadios().empty());
             // The 24P page shows the cleared state too: no radio checked and 1039 off.
             EXPECT_FALSE(t.On(t.Page24P(), 1039));
         }},
        {"film motion turns deinterlace on; deinterlace off turns film motion off",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 1039);
             // Film motion (1039) forces deinterlace on in both the button and the working copy;
             // the next click on 1005 turns deinterlace off, which takes film motion with it.
             EXPECT_TRUE(t.On(t.MainPage(), 1005));
             EXPECT_EQ(t.MainPage()->Working().DeInterlace, 1);
             Click(t.MainPage(), 1005);
         },
         {},
         [](T& t) {
             EXPECT_FALSE(t.On(t.MainPage(), 1039));
             EXPECT_EQ(t.MainPage()->Working().FilmMotion24P, 0);
             EXPECT_EQ(t.MainPage()->Working().DeInterlace, 0);
         }},
        {"Close on the main page waits for the advanced page; nothing is committed",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 1015);
             Click(t.MainPage(), 1011);
             // Close is refused while the advanced page opened by 1011 is still open, so Add Grain
             // is not committed and the main page stays open.
             Click(t.MainPage(), 1);
         },
         {"Please OK or Cancel Advanced Options"},
         [](T& t) {
             EXPECT_EQ(Options().AddGrain, 0);
             EXPECT_TRUE(t.MainPage()->IsOpen());
         }},
        {"24P to 60i with 3:2 keeps the looks and turns deinterlace off",
         [](ProcessOptions& o) {
             o.DeInterlace = 1;
             o.RedBoost = 1;
             o.CropLetterbox = 1;
         },
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 2012);
             Click(t.Page24P(), 1025);
             // OK on the 24P page commits the 24P to 60i choice (1025) and raises the turned-off
             // warning; on the main page the looks and crop stay on and only deinterlace goes off.
             Click(t.Page24P(), 1);
         },
         {"Some options not available for 24P Edit Processing have been turned off"},
         [](T& t) {
             EXPECT_EQ(Options().Convert24PTo60i32, 1);
             EXPECT_EQ(Options().Reserved9, 3);
             const WorkingCopies& w = t.MainPage()->Working();
             EXPECT_EQ(w.RedBoost, 1);
             EXPECT_EQ(w.CropLetterbox, 1);
             EXPECT_EQ(w.DeInterlace, 0);
             EXPECT_FALSE(t.On(t.MainPage(), 1005));
             EXPECT_TRUE(t.On(t.MainPage(), 1003));
         }},
        {"3:2 removal turns the looks, masks and blur off",
         [](ProcessOptions& o) {
             o.RedBoost = 1;
             o.AddGrain = 1;
             o.SqueezeLetterbox = 1;
             o.ShowMotionMask = 1;
             o.LineDetectorOn = 1;
             o.BlurLines = 1;
         },
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 2012);
             Click(t.Page24P(), 1028);
             Click(t.Page24P(), 1);
             // Both pages are OK'd, so each sum of 0 shows that every look, mask and blur flag was
             // committed off along with the 3:2 removal.
             Click(t.MainPage(), 1);
         },
         {},
         [](T&) {
             ProcessOptions o = Options();
             EXPECT_EQ(o.Remove32Pulldown, 1);
             EXPECT_EQ(o.RedBoost + o.AddGrain + o.SqueezeLetterbox, 0);
             EXPECT_EQ(o.ShowMotionMask + o.LineDetectorOn + o.BlurLines, 0);
         }},
        {"options are not changed while a run goes on",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 1015);
             // Close is refused while Running is set; the flag is cleared straight after, so later
             // cases do not see a run in progress.
             RunFlags().Running = 1;
             Click(t.MainPage(), 1);
             RunFlags().Running = 0;
         },
         {"Stop current process before changing options"},
         [](T& t) {
             EXPECT_EQ(Options().AddGrain, 0);
             EXPECT_TRUE(t.MainPage()->isVisible());
         }},
        {"Start while the batch window is open commits but starts nothing",
         [](ProcessOptions&) {},
         [](T& t) {
             t.app_->ShowBatchList();
             t.app_->ShowOptionsDialog();
             Click(t.MainPage(), 1015);
             // Id 3 is Start; with the batch window open it commits Add Grain and shows the batch
             // message, but no worker is started.
             Click(t.MainPage(), 3);
         },
         {"Press Start Batch to process all movies"},
         [](T& t) {
             EXPECT_EQ(Options().AddGrain, 1);
             EXPECT_FALSE(t.Frame()->WorkerAlive());
         }},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with all three pages cancelled, whatever the previous case left open.
        for (auto kind : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
            Page(kind)->OnCancel();
        // Hidden here because the Start case leaves the batch window open.
        app_->HideBatchList();
        ResetSharedState();
        c.committed(Options());
        // Cleared after the setup, so only boxes raised by act are counted.
        boxes_.clear();
        c.act(*this);
        std::vector<std::string> expected;
        // Each expected text goes through Warned, so the comparison uses the same form that
        // Warnings returns.
        for (const std::string& w : c.warnings)
            expected.push_back(Warned(w));
        EXPECT_EQ(Warnings(), expected);
        c.check(*this);
    }
}

TEST_F(OptionPages, OkChecksTheNumbersAndRefusesWithoutCommittingAnything)
{
    // One OK check on one edit field: the text typed, the box expected (nullptr means none), and
    // the committed value read afterwards through a member pointer.
    struct EditCase {
        OptionsPageKind page;
        int edit;
        const char* text;
        const char* warning;  // nullptr: accepted
        int32_t ProcessOptions::*option;
        int32_t committed;    // the value afterwards
    };
    using K = OptionsPageKind;
    using P = ProcessOptions;
    const char* blur = "Blur Amount must be 1, 2 or 3";
    const char* width = "Resize width must be an even number from 16 to 1920";
    const char* height = "Resize height must be an even number from 16 to 1200";
    const char* flicker = "Flicker Removal must be 0-4";
    const char* delay = "Delay Audio must be from -300 to 300 frames";
    // Refused rows expect the committed value left by ResetSharedState. Accepted rows may still be
    // changed: 5000 becomes 1000, -3 becomes 0, "abc" gives 50, " 75 frames" gives 75, grain 0
    // becomes 1, and red boost 250 becomes 100. Width 721 is refused for being odd, and 14 for
    // being below 16.
    const EditCase cases[] = {
        {K::Advanced, 1037, "0", blur, &P::BlurAmount, 1},
        {K::Advanced, 1037, "7", blur, &P::BlurAmount, 1},
        {K::Advanced, 1037, "3", nullptr, &P::BlurAmount, 3},
        {K::Advanced, 1041, "1921", width, &P::ResizeWidth, 1440},
        {K::Advanced, 1041, "721", width, &P::ResizeWidth, 1440},
        {K::Advanced, 1041, "14", width, &P::ResizeWidth, 1440},
        {K::Advanced, 1041, "1920", nullptr, &P::ResizeWidth, 1920},
        {K::Advanced, 1042, "1202", height, &P::ResizeHeight, 1080},
        {K::Advanced, 1042, "-16", height, &P::ResizeHeight, 1080},
        {K::Advanced, 1042, "16", nullptr, &P::ResizeHeight, 16},
        {K::Advanced, 1014, "5000", nullptr, &P::MotionSensitivity, 1000},
        {K::Advanced, 1014, "-3", nullptr, &P::MotionSensitivity, 0},
        {K::Advanced, 1014, "abc", nullptr, &P::MotionSensitivity, 50},
        {K::Advanced, 1014, " 75 frames", nullptr, &P::MotionSensitivity, 75},
        {K::Advanced, 1016, "0", nullptr, &P::GrainAmount, 1},
        {K::Advanced, 1017, "250", nullptr, &P::RedBoostAmount, 100},
        {K::P24, 1027, "-1", flicker, &P::FlickerRemoval, 0},
        {K::P24, 1027, "5", flicker, &P::FlickerRemoval, 0},
        {K::P24, 1027, "4", nullptr, &P::FlickerRemoval, 4},
        {K::P24, 1033, "301", delay, &P::DelayAudio, 0},
        {K::P24, 1033, "-301", delay, &P::DelayAudio, 0},
        {K::P24, 1033, "-300", nullptr, &P::DelayAudio, -300},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string("edit ") + std::to_string(c.edit) + " \"" + c.text + "\"");
        ResetSharedState();
        CProcessOptionsDlg* page = Page(c.page);
        page->ShowPage();
        // A second change on the same page, which a refusal must not commit.
        if (c.page == K::Advanced) {
            Click(page, 1036);  // Use YUV processing
            Type(page, 1039, "/tmp/out");
        } else {
            Click(page, 1028);
        }
        Type(page, c.edit, c.text);
        // Cleared just before OK, so only boxes from the OK check are counted.
        boxes_.clear();
        Click(page, 1);
        EXPECT_EQ(Options().*c.option, c.committed);
        if (c.warning) {
            EXPECT_EQ(Warnings(), std::vector<std::string>{Warned(c.warning)});
            EXPECT_TRUE(page->isVisible());
            EXPECT_TRUE(page->IsOpen());
            // A sum of 0 shows the refusal committed neither second change; the folder also stays
            // empty.
            EXPECT_EQ(Options().YuvProcessing + Options().Remove32Pulldown, 0);
            EXPECT_EQ(Options().OutputFolder, "");
            // A second OK without a correction is refused again.
            boxes_.clear();
            Click(page, 1);
            // A second OK with no correction gives exactly one box again; Cancel then closes the
            // page before the next row.
            EXPECT_EQ(Warnings().size(), 1u);
            page->OnCancel();
        } else {
            EXPECT_TRUE(Warnings().empty());
            EXPECT_FALSE(page->isVisible());
            EXPECT_FALSE(page->IsOpen());
            // On acceptance the page closes, and exactly one of the two flags is set, the one that
            // page's second change turned on.
            EXPECT_EQ(Options().YuvProcessing + Options().Remove32Pulldown, 1);
        }
    }
}

TEST_F(OptionPages, The24PRadioButtonsFormOneSetThatCanShowNoneChosen)
{
    app_->ShowOptionsDialog();
    Click(MainPage(), 2012);
    EXPECT_TRUE(Checked24PRadios().empty());
    Click(Page24P(), 1028);
    EXPECT_EQ(Checked24PRadios(), std::vector<int>{1028});
    // 1025 sits in the other group, yet checking it unchecks 1028, so the five radios act as one
    // set.
    Click(Page24P(), 1025);  // in the other group
    EXPECT_EQ(Checked24PRadios(), std::vector<int>{1025});
    Click(Page24P(), 1025);  // no way to clear all five
    EXPECT_EQ(Checked24PRadios(), std::vector<int>{1025});
    EXPECT_EQ(Page24P()->Working().Convert24PTo60i32, 1);
    EXPECT_EQ(Page24P()->Working().Remove32Pulldown, 0);
    // Loading a page with none chosen clears the shown choice.
    Page24P()->LoadPage();
    EXPECT_TRUE(Checked24PRadios().empty());
}

TEST_F(OptionPages, MainPageCloseSavesAnExistingOptionsFile)
{
    // The file that closing the guide with its box ticked made.
    Click(app_->Guide(), 1009);
    // Ticking 1009 and closing the guide writes the options file; the following main-page Close
    // then saves to that file, which is read back below.
    Click(app_->Guide(), 1);
    ASSERT_TRUE(fs::exists(optionsPath_));
    app_->ShowOptionsDialog();
    Click(MainPage(), 1015);
    Click(MainPage(), 1);
    ProcessOptions back;
    ASSERT_TRUE(OptionsFile(optionsPath_).OpenAtStartup(back));
    EXPECT_EQ(back.AddGrain, 1);
}

TEST_F(OptionPages, BrowseSetsTheFolderAtOnceAndCancelChangesNothing)
{
    Options().OutputFolder = "/old";
    AdvancedPage()->ShowPage();
    // The handler rejects the next modal dialog, so Browse is cancelled and neither the edit nor
    // the committed folder changes.
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    Click(AdvancedPage(), 1040);
    EXPECT_EQ(AdvancedPage()->Edit(1039)->text(), "/old");
    EXPECT_EQ(Options().OutputFolder, "/old");

    std::string out = dir_ + "/out";
    fs::create_directories(out);
    // Accepts a file dialog set to the new folder; any other modal, or one still visible
    // afterwards, is rejected so the click cannot block the test.
    OnNextModal([out](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (dlg) {
            dlg->setDirectory(QString::fromStdString(out));
            static_cast<QDialog*>(dlg)->accept();
        }
        if (w->isVisible())
            static_cast<QDialog*>(w)->reject();
    });
    Click(AdvancedPage(), 1040);
    // The chosen folder reaches both the edit and the committed options without an OK.
    EXPECT_EQ(AdvancedPage()->Edit(1039)->text().toStdString(), out);
    EXPECT_EQ(Options().OutputFolder, out);
}
