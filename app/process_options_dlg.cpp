/*
 * Builds the three option pages (main, advanced and 24P editing) as modeless dialogs and moves
 * option values between the committed ProcessOptions and each page's working copies. ShowPage
 * loads a page's working copies from the committed options. Each click runs that page's handler,
 * which updates the working copies, puts up guide hints, and refuses or resets choices that clash
 * with 24P editing. OK, through CommitPage, validates the page and writes its copies back. The
 * pages reach each other through the app: the main page reads the 24P page's pending choices while
 * that page is open, refuses its own OK while either other page is open, and a 24P commit rewrites
 * the main page's working copies.
 */
#include "app/process_options_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>

#include "app/batch_list_dlg.h"
#include "app/guide_dlg.h"
#include "app/main_frame.h"
#include "app/simple_edit_app.h"
#include "engine/mpeg_player_seam.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"

using W = WorkingCopies;
using P = ProcessOptions;

// Row order matters: loops and hint numbers use the fixed index ranges 0..6 for main, 7..15 for
// advanced and 16..22 for 24P, so inserting or moving a row shifts them. The ids 1038 and 1039
// appear on two pages each, which is why Entry matches on page and id together.
const OptionCheckBox OptionCheckBoxTable[23] = {
    {OptionsPageKind::Main, 1003, "Crop 4:3 to 16:9 Letterbox", &W::CropLetterbox},
    {OptionsPageKind::Main, 1004, "No Letterbox", &W::NoLetterbox},
    {OptionsPageKind::Main, 1002, "Squeeze 16:9 to Letterbox", &W::SqueezeLetterbox},
    {OptionsPageKind::Main, 1016, "Red Boost", &W::RedBoost},
    {OptionsPageKind::Main, 1015, "Add Grain", &W::AddGrain},
    {OptionsPageKind::Main, 1005, "DeInterlace Where Motion is Present", &W::DeInterlace},
    {OptionsPageKind::Main, 1039, "Use 24P Film Motion", &W::FilmMotion24P},
    {OptionsPageKind::Advanced, 1012, "Show Motion Detector Mask", &W::ShowMotionMask},
    {OptionsPageKind::Advanced, 1018, "Show Line Detector Mask", &W::ShowLineMask},
    {OptionsPageKind::Advanced, 1013, "Line Detector On", &W::LineDetectorOn},
    {OptionsPageKind::Advanced, 1019, "Blur horizontal lines on motion", &W::BlurLines},
    {OptionsPageKind::Advanced, 1036, "Use YUV processing", &W::YuvProcessing},
    {OptionsPageKind::Advanced, 1045, " Resize to", &W::ResizeOn},
    {OptionsPageKind::Advanced, 1035, "Always make Quicktime", &W::AlwaysMakeQuickTime},
    {OptionsPageKind::Advanced, 1038, "User selects output folder", &W::UserSelectsOutputFolder},
    {OptionsPageKind::Advanced, 1034, "User selects compression", &W::UserSelectsCompression},
    {OptionsPageKind::P24, 1029, "Convert 60i to 24P", &W::Convert60iTo24P},
    {OptionsPageKind::P24, 1028, "Remove 3:2 pulldown to make 24P", &W::Remove32Pulldown},
    {OptionsPageKind::P24, 1023, "Remove 2:3:3:2 pulldown to make 24P", &W::Remove2332Pulldown},
    {OptionsPageKind::P24, 1038, "Output 23.976 exact", &W::Output23976Exact},
    {OptionsPageKind::P24, 1025, "Convert 24P to 60i with 3:2 pulldown", &W::Convert24PTo60i32},
    {OptionsPageKind::P24, 1026, "Convert 24P to 60i with 2:3:3:2 pulldown", &W::Convert24PTo60i2332},
    {OptionsPageKind::P24, 1039, "2-pass Pulldown Removal", &W::TwoPassPulldown},
};

namespace {

// A newly checked box's guide step is its table index plus this value: index 0 gives step 7 and
// index 22 gives step 29. The edit hints passed to AddEdit start at 30, after these.
constexpr int kFirstHint = 7;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdStart = 3;

const char* const kRefused24P = "This option cannot be used with 24P Editing Options";
const char* const kTurnsOff24P = "This option will turn off 24P Edit Processing";

// Linear search on page and id. When nothing matches it falls back to the first row instead of
// failing, so a mistyped id shows that row's label.
const OptionCheckBox& Entry(OptionsPageKind page, int id)
{
    for (const OptionCheckBox& e : OptionCheckBoxTable)
        if (e.page == page && e.id == id)
            return e;
    return OptionCheckBoxTable[0];
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The small pictures beside the letterbox choices: a frame with the bars
// that the choice gives.
QPixmap LetterboxPicture(int barHeight, bool squeezed)
{
    QPixmap pm(48, 32);
    pm.fill(Qt::black);
    QPainter p(&pm);
    // With barHeight 4, the picture is 48x24 between two 4-pixel bars, and the figure below is 16
    // high and 16 wide, or 12 wide when squeezed. With barHeight 0 the picture fills the whole
    // frame.
    QRect picture(0, barHeight, 48, 32 - 2 * barHeight);
    p.fillRect(picture, QColor(110, 160, 210));
    p.setBrush(QColor(240, 200, 80));
    p.setPen(Qt::NoPen);
    int h = picture.height() * 2 / 3;
    int w = squeezed ? h * 3 / 4 : h;
    p.drawEllipse(QRect(24 - w / 2, picture.center().y() - h / 2, w, h));
    return pm;
}

// A ragged edge turned smooth: the picture beside the deinterlace box.
QPixmap DeinterlacePicture()
{
    QPixmap pm(48, 32);
    pm.fill(QColor(110, 160, 210));
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 80));
    // Odd rows start at x 6 and even rows at x 10, which gives the ragged left figure; the solid
    // block at x 28 is the smooth one.
    for (int y = 4; y < 28; y++)
        p.drawRect(QRect(y % 2 ? 6 : 10, y, 14, 1));
    p.drawRect(QRect(28, 4, 14, 24));
    return pm;
}

} // namespace

// Skips leading whitespace, takes an optional sign and the leading digits, and ignores anything
// after them, so "12abc" reads as 12. It saturates instead of overflowing: "99999999999" gives
// INT32_MAX and "-99999999999" gives INT32_MIN. When no digit follows, it returns false and leaves
// value untouched, so callers preload value with the current setting to keep it on bad input.
bool ReadEditNumber(const QString& text, int32_t& value)
{
    std::string s = text.toStdString();
    size_t p = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r'))
        p++;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+'))
        neg = s[p++] == '-';
    if (p >= s.size() || s[p] < '0' || s[p] > '9')
        return false;
    int64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        v = v * 10 + (s[p++] - '0');
        // Capping at INT32_MAX + 1 keeps v inside int64 range for any number of digits and still
        // lets "-2147483648" negate to exactly INT32_MIN.
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;
    }
    v = neg ? -v : v;
    value = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return true;
}

// The page is top-level and modeless, and its controls depend only on kind, so each kind needs its
// own instance.
CProcessOptionsDlg::CProcessOptionsDlg(OptionsPageKind kind, CSimpleEditMFCApp* app)
    : QDialog(nullptr), kind_(kind), app_(app)
{
    switch (kind_) {
    case OptionsPageKind::Main:
        setObjectName("OPTIONS_DIALOG");
        setWindowTitle("Process Options");
        BuildMainPage();
        break;
    case OptionsPageKind::Advanced:
        setObjectName("ADVANCED_DIALOG");
        setWindowTitle("Advanced Options");
        BuildAdvancedPage();
        break;
    case OptionsPageKind::P24:
        setObjectName("24P_DIALOG");
        setWindowTitle("24P Editing Options");
        Build24PPage();
        break;
    }
    setModal(false);
}

QAbstractButton* CProcessOptionsDlg::AddBox(int id, const QString& label, bool radio)
{
    QAbstractButton* b = radio ? static_cast<QAbstractButton*>(new QRadioButton(label, this))
                               : static_cast<QAbstractButton*>(new QCheckBox(label, this));
    b->setObjectName(QString("c%1").arg(id));
    // The map is keyed by id for each page; a second AddBox with the same id on one page would
    // replace the first entry.
    buttons_[id] = b;
    if (radio)
        radios_->addButton(b, id);
    // Every box on a page goes to one handler, which reads the state of all boxes rather than only
    // the one clicked.
    connect(b, &QAbstractButton::clicked, this, [this] { OnOptionClicked(); });
    return b;
}

QLineEdit* CProcessOptionsDlg::AddEdit(int id, int hint)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QString("c%1").arg(id));
    edits_[id] = e;
    // A negative hint means no guide step, so the edit gets no focus filter.
    if (hint >= 0) {
        editHints_[e] = hint;
        e->installEventFilter(this);
    }
    return e;
}

// Puts up the edit's guide step when it gains focus. Returning the base result lets the event
// still reach the edit as usual.
bool CProcessOptionsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        auto it = editHints_.find(watched);
        if (it != editHints_.end())
            GuideSetStep(it->second);
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

QPushButton* PushButton(QWidget* parent, int id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString("c%1").arg(id));
    // Off so that Enter triggers only the default button set in OkCancelRow, not whichever button
    // has focus.
    b->setAutoDefault(false);
    return b;
}

// OK hides the page only when CommitPage accepts; Cancel hides it and commits nothing.
QHBoxLayout* OkCancelRow(CProcessOptionsDlg* page, const QString& okText)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = PushButton(page, kIdOk, okText);
    ok->setDefault(true);
    QPushButton* cancel = PushButton(page, kIdCancel, "Cancel");
    QObject::connect(ok, &QPushButton::clicked, page, [page] { page->CommitPage(); });
    QObject::connect(cancel, &QPushButton::clicked, page, [page] { page->OnCancel(); });
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QWidget* WithPicture(QWidget* parent, QWidget* control, const QPixmap& picture)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* pic = new QLabel(w);
    pic->setPixmap(picture);
    l->addWidget(pic);
    l->addWidget(control, 1);
    return w;
}

} // namespace

void CProcessOptionsDlg::BuildMainPage()
{
    radios_ = new QButtonGroup(this);
    radios_->setExclusive(true);
    auto* top = new QVBoxLayout(this);
    auto* heading = new QLabel("Select Your Processing Options and Click Start", this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    top->addWidget(heading);

    auto* letterbox = new QGroupBox("Letterbox options", this);
    auto* ll = new QVBoxLayout(letterbox);
    // The three letterbox choices are radio buttons in radios_, so choosing one clears the other
    // two.
    ll->addWidget(WithPicture(letterbox, AddBox(1002, Entry(OptionsPageKind::Main, 1002).label, true),
                              LetterboxPicture(4, true)));
    ll->addWidget(WithPicture(letterbox, AddBox(1003, Entry(OptionsPageKind::Main, 1003).label, true),
                              LetterboxPicture(4, false)));
    ll->addWidget(WithPicture(letterbox, AddBox(1004, Entry(OptionsPageKind::Main, 1004).label, true),
                              LetterboxPicture(0, false)));
    top->addWidget(letterbox);

    top->addWidget(WithPicture(this, AddBox(1005, Entry(OptionsPageKind::Main, 1005).label, false),
                               DeinterlacePicture()));
    for (int id : {1039, 1015, 1016})
        top->addWidget(AddBox(id, Entry(OptionsPageKind::Main, id).label, false));

    auto* more = new QHBoxLayout;
    QPushButton* adv = PushButton(this, 1011, "Advanced Options");
    QPushButton* p24 = PushButton(this, 2012, "24P Editing Options");
    connect(adv, &QPushButton::clicked, this, [this] { OnAdvancedOptions(); });
    connect(p24, &QPushButton::clicked, this, [this] { On24POptions(); });
    more->addWidget(adv);
    more->addWidget(p24);
    top->addLayout(more);

    // Start goes in at index 1, between the stretch and OK (labelled Close here), so the row reads
    // Start, Close, Cancel.
    auto* row = OkCancelRow(this, "Close");
    QPushButton* start = PushButton(this, kIdStart, "Start");
    connect(start, &QPushButton::clicked, this, [this] { OnStart(); });
    row->insertWidget(1, start);
    top->addLayout(row);
}

void CProcessOptionsDlg::BuildAdvancedPage()
{
    auto* top = new QVBoxLayout(this);
    auto* title = new QLabel("Advanced Options", this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    top->addWidget(title);
    top->addWidget(new QLabel("More about these options: see the Korvyn Plexor pages on the Korvyn web site.", this));

    // One row per line: the controls from the left, the rest empty.
    auto row = [top](std::initializer_list<QWidget*> widgets) {
        auto* l = new QHBoxLayout;
        for (QWidget* w : widgets)
            l->addWidget(w);
        l->addStretch(1);
        top->addLayout(l);
    };
    auto label = [this](const char* t) { return new QLabel(t, this); };
    const OptionsPageKind adv = OptionsPageKind::Advanced;
    row({label("Motion Detector Sensitivity:"), AddEdit(1014, 30)});
    row({AddBox(1012, Entry(adv, 1012).label, false)});
    row({AddBox(1018, Entry(adv, 1018).label, false)});
    row({AddBox(1013, Entry(adv, 1013).label, false)});
    row({AddBox(1019, Entry(adv, 1019).label, false), label("    Amount"), AddEdit(1037, 33)});
    row({label("Grain Amount"), AddEdit(1016, 31)});
    row({label("Red Boost Amount"), AddEdit(1017, 32)});
    row({AddBox(1036, Entry(adv, 1036).label, false)});
    // The resize width and height edits pass -1, so they show no guide step on focus.
    row({AddBox(1045, Entry(adv, 1045).label, false), AddEdit(1041, -1), label("H  x"), AddEdit(1042, -1),
         label("V")});
    row({AddBox(1035, Entry(adv, 1035).label, false)});
    row({AddBox(1038, Entry(adv, 1038).label, false)});
    auto* folder = new QHBoxLayout;
    QLineEdit* folderEdit = AddEdit(1039, 34);
    // Typed names are capped here at kOutputFolderMax; a browsed name is checked separately in
    // OnBrowseOutputFolder.
    folderEdit->setMaxLength(static_cast<int>(kOutputFolderMax));
    folderEdit->setMinimumWidth(320);
    folder->addWidget(folderEdit, 1);
    QPushButton* browse = PushButton(this, 1040, "Browse");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowseOutputFolder(); });
    folder->addWidget(browse);
    top->addLayout(folder);
    row({AddBox(1034, Entry(adv, 1034).label, false)});
    for (int id : {1014, 1037, 1016, 1017, 1041, 1042})
        edits_[id]->setFixedWidth(64);
    top->addLayout(OkCancelRow(this, "OK"));
}

void CProcessOptionsDlg::Build24PPage()
{
    // The five radio buttons of both groups form one set: choosing one
    // clears the other four.
    radios_ = new QButtonGroup(this);
    radios_->setExclusive(true);
    auto* top = new QVBoxLayout(this);
    auto* title = new QLabel("Use these options when preparing clips for editing in a 24P timeline.\n"
                             "More about them: see the Korvyn Plexor pages on the Korvyn web site.",
                             this);
    top->addWidget(title);

    auto* pre = new QGroupBox("Pre-Edit Processing", this);
    auto* pl = new QVBoxLayout(pre);
    // Ids 1029, 1028 and 1023 here, with 1025 and 1026 below, are the radios; 1039 and 1038 are
    // plain boxes outside the group.
    for (int id : {1029, 1028, 1023})
        pl->addWidget(AddBox(id, Entry(OptionsPageKind::P24, id).label, true));
    for (int id : {1039, 1038})
        pl->addWidget(AddBox(id, Entry(OptionsPageKind::P24, id).label, false));
    auto* delay = new QHBoxLayout;
    delay->addWidget(new QLabel("Delay Audio", pre));
    QLineEdit* delayEdit = AddEdit(1033, 35);
    delayEdit->setMaximumWidth(70);
    delay->addWidget(delayEdit);
    delay->addWidget(new QLabel("frames", pre));
    delay->addStretch(1);
    pl->addLayout(delay);
    top->addWidget(pre);

    auto* post = new QGroupBox("Post-Edit Processing", this);
    auto* ql = new QVBoxLayout(post);
    for (int id : {1025, 1026})
        ql->addWidget(AddBox(id, Entry(OptionsPageKind::P24, id).label, true));
    top->addWidget(post);

    auto* flicker = new QHBoxLayout;
    flicker->addWidget(new QLabel("Flicker Removal", this));
    QLineEdit* flickerEdit = AddEdit(1027, 36);
    flickerEdit->setMaximumWidth(70);
    flicker->addWidget(flickerEdit);
    flicker->addStretch(1);
    top->addLayout(flicker);
    top->addLayout(OkCancelRow(this, "OK"));
}

// Returns null for an id not made on this page, which Checked turns into false and SetButton into
// doing nothing.
QAbstractButton* CProcessOptionsDlg::Button(int id) const
{
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QLineEdit* CProcessOptionsDlg::Edit(int id) const
{
    auto it = edits_.find(id);
    return it == edits_.end() ? nullptr : it->second;
}

bool CProcessOptionsDlg::Checked(int id) const
{
    QAbstractButton* b = Button(id);
    return b && b->isChecked();
}

// An exclusive group won't let setChecked(false) clear a checked radio, so radios go through
// SetRadios instead.
void CProcessOptionsDlg::SetButton(int id, bool on)
{
    QAbstractButton* b = Button(id);
    if (!b)
        return;
    if (radios_ && radios_->id(b) != -1)
        SetRadios(radios_, {{id, on}});
    else
        b->setChecked(on);
}

// Exclusivity is off while the states apply, so a radio can be cleared and a whole group set in
// any order, including all off. Ids not in the group are skipped.
void CProcessOptionsDlg::SetRadios(QButtonGroup* group, std::initializer_list<std::pair<int, bool>> states)
{
    group->setExclusive(false);
    for (const auto& [id, on] : states)
        if (QAbstractButton* b = group->button(id))
            b->setChecked(on);
    group->setExclusive(true);
}

// Sibling pages come from the app; the result is null with no app, or when the app has no page of
// that kind.
CProcessOptionsDlg* CProcessOptionsDlg::Page(OptionsPageKind kind) const
{
    return app_ ? app_->OptionsPage(kind) : nullptr;
}

// While the 24P page is open, its unconfirmed choices count, so a clash with a box just ticked
// there is caught before its OK. Otherwise the committed value is read.
int32_t CProcessOptionsDlg::Value24P(int32_t ProcessOptions::*option) const
{
    CProcessOptionsDlg* p24 = Page(OptionsPageKind::P24);
    if (p24 && p24->IsOpen())
        return p24->Working().*option;
    return Options().*option;
}

// Every showing reloads the working copies from the committed options, which drops anything left
// from a cancelled visit.
void CProcessOptionsDlg::ShowPage()
{
    show();
    LoadPage();
    open_ = true;
    raise();
    activateWindow();
}

void CProcessOptionsDlg::LoadPage()
{
    const ProcessOptions& c = Options();
    switch (kind_) {
    case OptionsPageKind::Main:
        for (auto m : {&P::CropLetterbox, &P::SqueezeLetterbox, &P::DeInterlace, &P::SwapWeaveFields, &P::Reserved8,
                       &P::RedBoost, &P::AddGrain, &P::FilmMotion24P})
            working_.*m = c.*m;
        // Derived rather than stored: No Letterbox is on exactly when neither crop nor squeeze is
        // committed, so crop 0 and squeeze 0 give 1.
        working_.NoLetterbox = !c.CropLetterbox && !c.SqueezeLetterbox ? 1 : 0;
        RefreshMainPage();
        break;
    case OptionsPageKind::Advanced:
        for (auto m : {&P::ShowMotionMask, &P::ShowLineMask, &P::LineDetectorOn, &P::MotionSensitivity,
                       &P::YuvProcessing, &P::BlurLines, &P::ResizeOn, &P::AlwaysMakeQuickTime,
                       &P::UserSelectsCompression, &P::UserSelectsOutputFolder})
            working_.*m = c.*m;
        // Rows 7..15 are the advanced boxes, each set from the working copy just loaded.
        for (int i = 7; i <= 15; i++)
            SetButton(OptionCheckBoxTable[i].id, working_.*OptionCheckBoxTable[i].option != 0);
        // The edits show committed values directly and are read back only on OK.
        edits_[1014]->setText(QString::number(c.MotionSensitivity));
        edits_[1017]->setText(QString::number(c.RedBoostAmount));
        edits_[1016]->setText(QString::number(c.GrainAmount));
        edits_[1037]->setText(QString::number(c.BlurAmount));
        edits_[1041]->setText(QString::number(c.ResizeWidth));
        edits_[1042]->setText(QString::number(c.ResizeHeight));
        edits_[1039]->setText(QString::fromStdString(c.OutputFolder));
        break;
    case OptionsPageKind::P24:
        for (auto m : {&P::Remove2332Pulldown, &P::Remove32Pulldown, &P::Convert60iTo24P, &P::TwoPassPulldown,
                       &P::Output23976Exact, &P::Convert24PTo60i2332, &P::Convert24PTo60i32})
            working_.*m = c.*m;
        // All five radios are set in one call, so the group shows exactly the committed flags,
        // including none checked.
        SetRadios(radios_, {{1023, working_.Remove2332Pulldown != 0},
                            {1029, working_.Convert60iTo24P != 0},
                            {1028, working_.Remove32Pulldown != 0},
                            {1025, working_.Convert24PTo60i32 != 0},
                            {1026, working_.Convert24PTo60i2332 != 0}});
        SetButton(1039, working_.TwoPassPulldown != 0);
        SetButton(1038, working_.Output23976Exact != 0);
        edits_[1027]->setText(QString::number(c.FlickerRemoval));
        edits_[1033]->setText(QString::number(c.DelayAudio));
        break;
    }
}

// Pushes the working copies back to the main page's boxes after something else has changed them;
// other kinds return at once.
void CProcessOptionsDlg::RefreshMainPage()
{
    if (kind_ != OptionsPageKind::Main)
        return;
    SetButton(1005, working_.DeInterlace != 0);
    SetButton(1039, working_.FilmMotion24P != 0);
    SetRadios(radios_, {{1003, working_.CropLetterbox != 0},
                        {1004, working_.NoLetterbox != 0},
                        {1002, working_.SqueezeLetterbox != 0}});
    SetButton(1016, working_.RedBoost != 0);
    SetButton(1015, working_.AddGrain != 0);
}

void CProcessOptionsDlg::OnOptionClicked()
{
    switch (kind_) {
    case OptionsPageKind::Main: MainPageClicked(); break;
    case OptionsPageKind::Advanced: AdvancedPageClicked(); break;
    case OptionsPageKind::P24: Page24PClicked(); break;
    }
}

void CProcessOptionsDlg::MainPageClicked()
{
    // A box that has just been turned on puts its hint up; the last wins.
    for (int i = 0; i <= 6; i++) {
        const OptionCheckBox& e = OptionCheckBoxTable[i];
        if (Checked(e.id) && working_.*e.option == 0)
            GuideSetStep(i + kFirstHint);
    }

    // Crop, squeeze, red boost and grain cannot be combined with a 24P pulldown removal or a
    // 60i-to-24P conversion, whether that choice is pending on an open 24P page or committed.
    const bool blocked = Value24P(&P::Remove2332Pulldown) || Value24P(&P::Remove32Pulldown) ||
                         Value24P(&P::Convert60iTo24P);
    auto refuse = [this] {
        ShowWarning(kRefused24P);
        ResetConflictingOptions();
    };
    // A refusal ends this click at once. ResetConflictingOptions puts the letterbox back to No
    // Letterbox and clears red boost and grain, on both the boxes and the working copies.
    if (Checked(1003) && blocked)
        return refuse();
    working_.CropLetterbox = Checked(1003);
    working_.NoLetterbox = Checked(1004);
    for (auto [id, m] : {std::pair{1002, &W::SqueezeLetterbox}, std::pair{1016, &W::RedBoost},
                         std::pair{1015, &W::AddGrain}}) {
        if (Checked(id) && blocked)
            return refuse();
        working_.*m = Checked(id);
    }

    const bool any24P = Value24P(&P::Remove2332Pulldown) || Value24P(&P::Remove32Pulldown) ||
                        Value24P(&P::Convert60iTo24P) || Value24P(&P::Convert24PTo60i32) ||
                        Value24P(&P::Convert24PTo60i2332);
    bool noticeShown = false;
    // Shows the turn-off warning at most once per click, even when both deinterlace and 24P film
    // motion trigger it.
    auto notice = [&noticeShown] {
        if (!noticeShown)
            ShowWarning(kTurnsOff24P);
        noticeShown = true;
    };
    if (Checked(1005) && any24P)
        notice();
    // Turning deinterlace off also clears 24P film motion, box and copy. For example, with both
    // on, clearing 1005 leaves both at 0, because Checked(1039) is false in the test below.
    if (!Checked(1005) && working_.DeInterlace) {
        working_.DeInterlace = 0;
        SetButton(1039, false);
        working_.FilmMotion24P = 0;
    } else {
        working_.DeInterlace = Checked(1005);
    }
    if (Checked(1039)) {
        if (any24P)
            notice();
        // Turning film motion on forces deinterlace on as well, so the two stay together.
        if (!working_.FilmMotion24P) {
            working_.FilmMotion24P = 1;
            SetButton(1005, true);
            working_.DeInterlace = 1;
        }
    } else {
        working_.FilmMotion24P = 0;
    }

    // Either flag clears the committed 24P options immediately, not at OK, and reloads the 24P
    // page so it shows them cleared.
    if (working_.DeInterlace || working_.FilmMotion24P) {
        Clear24POptionsIn(Options());
        if (CProcessOptionsDlg* p24 = Page(OptionsPageKind::P24))
            p24->LoadPage();
    }
}

void CProcessOptionsDlg::AdvancedPageClicked()
{
    for (int i = 7; i <= 15; i++) {
        const OptionCheckBox& e = OptionCheckBoxTable[i];
        if (Checked(e.id) && working_.*e.option == 0)
            GuideSetStep(i + kFirstHint);
    }
    // Unlike the main page, here the 60i-to-24P conversion does not block the masks or blur.
    const bool blocked = Value24P(&P::Remove2332Pulldown) || Value24P(&P::Remove32Pulldown);
    auto refuse = [this] {
        ShowWarning(kRefused24P);
        ResetConflictingOptions();
    };
    if (Checked(1012) && blocked)
        return refuse();
    working_.ShowMotionMask = Checked(1012);
    if (Checked(1018) && blocked)
        return refuse();
    working_.ShowLineMask = Checked(1018);
    working_.LineDetectorOn = Checked(1013);
    if (Checked(1019) && blocked)
        return refuse();
    working_.BlurLines = Checked(1019);
    working_.YuvProcessing = Checked(1036);
    working_.ResizeOn = Checked(1045);
    working_.AlwaysMakeQuickTime = Checked(1035);
    working_.UserSelectsOutputFolder = Checked(1038);
    working_.UserSelectsCompression = Checked(1034);
}

void CProcessOptionsDlg::Page24PClicked()
{
    for (int i = 16; i <= 22; i++) {
        const OptionCheckBox& e = OptionCheckBoxTable[i];
        if (Checked(e.id) && working_.*e.option == 0)
            GuideSetStep(i + kFirstHint);
    }
    // Rows 16..22 are copied from their boxes on every click, so the working copies follow the
    // page.
    for (int i = 16; i <= 22; i++)
        working_.*OptionCheckBoxTable[i].option = Checked(OptionCheckBoxTable[i].id);
}

void CProcessOptionsDlg::ResetConflictingOptions()
{
    // The boxes and their working copies together, so that a later OK never
    // commits a value that the page shows as off.
    if (kind_ == OptionsPageKind::Main) {
        working_.CropLetterbox = 0;
        working_.NoLetterbox = 1;
        working_.SqueezeLetterbox = 0;
        working_.RedBoost = 0;
        working_.AddGrain = 0;
        SetRadios(radios_, {{1003, false}, {1004, true}, {1002, false}});
        SetButton(1016, false);
        SetButton(1015, false);
    } else if (kind_ == OptionsPageKind::Advanced) {
        working_.ShowMotionMask = 0;
        working_.ShowLineMask = 0;
        working_.BlurLines = 0;
        SetButton(1012, false);
        SetButton(1018, false);
        SetButton(1019, false);
    }
}

// A run counts as going on while the running flag is set or the main window's worker is still
// alive.
bool CProcessOptionsDlg::RunGoesOn() const
{
    return RunFlags().Running || (app_ && app_->MainFrame() && app_->MainFrame()->WorkerAlive());
}

int CProcessOptionsDlg::CommitPage()
{
    // No page commits during a run; the page stays open with whatever has been entered.
    if (RunGoesOn()) {
        ShowWarning("Stop current process before changing options");
        return 0;
    }
    int ok = 0;
    switch (kind_) {
    case OptionsPageKind::Main: ok = CommitMain(); break;
    case OptionsPageKind::Advanced: ok = CommitAdvanced(); break;
    case OptionsPageKind::P24: ok = Commit24P(); break;
    }
    if (!ok)
        return 0;
    // The page closes only after a successful commit; a refused value leaves it open for
    // correction.
    open_ = false;
    hide();
    return 1;
}

int CProcessOptionsDlg::CommitMain()
{
    CProcessOptionsDlg* adv = Page(OptionsPageKind::Advanced);
    CProcessOptionsDlg* p24 = Page(OptionsPageKind::P24);
    // The main OK is refused while either sub-page is open, so that page's pending choices are
    // settled first.
    if (adv && adv->IsOpen()) {
        ShowWarning("Please OK or Cancel Advanced Options");
        return 0;
    }
    if (p24 && p24->IsOpen()) {
        ShowWarning("Please OK or Cancel 24P Editing Options");
        return 0;
    }
    ProcessOptions& c = Options();
    for (auto m : {&P::SqueezeLetterbox, &P::FilmMotion24P, &P::CropLetterbox, &P::RedBoost, &P::AddGrain,
                   &P::DeInterlace, &P::Reserved8, &P::SwapWeaveFields})
        c.*m = working_.*m;
    // A committed deinterlace also clears the committed 24P options.
    if (c.DeInterlace)
        Clear24POptionsIn(c);
    GuideSetStep(2);
    if (app_ && app_->Guide())
        app_->Guide()->ResaveOptionsFile();
    return 1;
}

int CProcessOptionsDlg::CommitAdvanced()
{
    ProcessOptions& c = Options();
    // Everything is read and checked first: an OK that refuses a value
    // commits nothing.
    int32_t sensitivity = c.MotionSensitivity, redAmount = c.RedBoostAmount, grainAmount = c.GrainAmount;
    int32_t width = c.ResizeWidth, height = c.ResizeHeight, blur = c.BlurAmount;
    // A field with no number keeps its committed value, which is then checked just like a typed
    // one.
    ReadEditNumber(edits_[1014]->text(), sensitivity);
    ReadEditNumber(edits_[1017]->text(), redAmount);
    ReadEditNumber(edits_[1016]->text(), grainAmount);
    ReadEditNumber(edits_[1041]->text(), width);
    ReadEditNumber(edits_[1042]->text(), height);
    ReadEditNumber(edits_[1037]->text(), blur);
    // Even values in range pass: 720 is accepted, while 721 (odd) and 1922 (too large) are
    // refused.
    if (width < 16 || width > 1920 || (width & 1)) {
        ShowWarning("Resize width must be an even number from 16 to 1920");
        return 0;
    }
    if (height < 16 || height > 1200 || (height & 1)) {
        ShowWarning("Resize height must be an even number from 16 to 1200");
        return 0;
    }
    if (blur < 1 || blur > 3) {
        ShowWarning("Blur Amount must be 1, 2 or 3");
        return 0;
    }
    std::string folder = edits_[1039]->text().toStdString();
    // Longer names are cut silently to kOutputFolderMax.
    if (folder.size() > kOutputFolderMax)
        folder.resize(kOutputFolderMax);

    c.ShowMotionMask = working_.ShowMotionMask;
    c.ShowLineMask = working_.ShowLineMask;
    c.LineDetectorOn = working_.LineDetectorOn;
    // These amounts are clamped rather than refused: a sensitivity of 5000 commits as 1000, and a
    // grain amount of 0 commits as 1.
    c.MotionSensitivity = Clamp(sensitivity, 0, 1000);
    c.RedBoostAmount = Clamp(redAmount, 1, 100);
    c.GrainAmount = Clamp(grainAmount, 1, 100);
    c.ResizeOn = working_.ResizeOn;
    c.BlurLines = working_.BlurLines;
    c.YuvProcessing = working_.YuvProcessing;
    c.ResizeWidth = width;
    c.ResizeHeight = height;
    c.UserSelectsOutputFolder = working_.UserSelectsOutputFolder;
    c.UserSelectsCompression = working_.UserSelectsCompression;
    c.AlwaysMakeQuickTime = working_.AlwaysMakeQuickTime;
    c.BlurAmount = blur;
    c.OutputFolder = folder;
    // The MPEG-2 pictures follow the YUV range chosen here.
    MpegSetColorRange();
    return 1;
}

int CProcessOptionsDlg::Commit24P()
{
    ProcessOptions& c = Options();
    int32_t flicker = c.FlickerRemoval, delay = c.DelayAudio;
    ReadEditNumber(edits_[1027]->text(), flicker);
    ReadEditNumber(edits_[1033]->text(), delay);
    // Both values are checked before any field is written, so a refused OK leaves all 24P options
    // as they were.
    if (flicker < 0 || flicker > 4) {
        ShowWarning("Flicker Removal must be 0-4");
        return 0;
    }
    if (delay < -300 || delay > 300) {
        ShowWarning("Delay Audio must be from -300 to 300 frames");
        return 0;
    }
    for (auto m : {&P::Remove2332Pulldown, &P::Convert60iTo24P, &P::Remove32Pulldown, &P::TwoPassPulldown,
                   &P::Convert24PTo60i32, &P::Output23976Exact, &P::Convert24PTo60i2332})
        c.*m = working_.*m;
    c.FlickerRemoval = flicker;
    c.DelayAudio = delay;

    CProcessOptionsDlg* main = Page(OptionsPageKind::Main);
    // With no main page, the changes below go into a scratch copy that is then dropped.
    WorkingCopies scratch;
    WorkingCopies& mw = main ? main->Working() : scratch;
    // These four flags clear the main page's letterbox, red boost and grain working copies. The
    // change reaches the committed options only at the main page's OK.
    if (c.Remove2332Pulldown || c.Remove32Pulldown || c.Convert24PTo60i2332 || c.Convert60iTo24P) {
        mw.CropLetterbox = 0;
        mw.NoLetterbox = 1;
        mw.SqueezeLetterbox = 0;
        mw.RedBoost = 0;
        mw.AddGrain = 0;
    }
    if (c.Remove2332Pulldown || c.Remove32Pulldown || c.Convert60iTo24P || c.Output23976Exact ||
        c.Convert24PTo60i32 || c.Convert24PTo60i2332) {
        if (mw.DeInterlace || mw.FilmMotion24P)
            ShowWarning("Some options not available for 24P Edit Processing have been turned off");
        mw.DeInterlace = 0;
        mw.FilmMotion24P = 0;
        c.Reserved9 = 3;
        // Only the 60i-to-24P conversion keeps the masks and line detector; blur lines go off in
        // every 24P case.
        if (!c.Convert60iTo24P) {
            c.ShowMotionMask = 0;
            c.ShowLineMask = 0;
            c.LineDetectorOn = 0;
        }
        c.BlurLines = 0;
        if (main)
            main->RefreshMainPage();
    }
    return 1;
}

void CProcessOptionsDlg::OnStart()
{
    if (!CommitPage())
        return;
    // The options are already committed and the page closed, even when an open batch window blocks
    // the single run.
    if (RunFlags().BatchWindowOpen) {
        ShowWarning("Press Start Batch to process all movies");
        return;
    }
    // Marks the run that follows as not being a batch run.
    RunFlags().BatchRun = 0;
    if (app_ && app_->MainFrame())
        app_->MainFrame()->StartProcessing();
}

void CProcessOptionsDlg::OnCancel()
{
    // Nothing is written back; the next ShowPage reloads the page from the committed options.
    open_ = false;
    hide();
}

void CProcessOptionsDlg::OnAdvancedOptions()
{
    if (CProcessOptionsDlg* p = Page(OptionsPageKind::Advanced))
        p->ShowPage();
}

void CProcessOptionsDlg::On24POptions()
{
    if (CProcessOptionsDlg* p = Page(OptionsPageKind::P24))
        p->ShowPage();
}

void CProcessOptionsDlg::OnBrowseOutputFolder()
{
    std::string folder;
    // A chosen name longer than kOutputFolderMax is refused outright and the edit keeps its old
    // text.
    if (ChooseOutputFolder(folder, this)) {
        if (folder.size() > kOutputFolderMax) {
            ShowWarning("The output folder name is too long (at most 255 characters)");
        } else {
            edits_[1039]->setText(QString::fromStdString(folder));
            // The run reads the committed folder: during a run the choice
            // waits in the edit for the page's OK.
            if (!RunGoesOn())
                Options().OutputFolder = folder;
        }
    }
    // Brings the page back to the front after the folder chooser closes, whether or not a folder
    // was chosen.
    raise();
    activateWindow();
}
