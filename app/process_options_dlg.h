// The three option pages: the main page, the advanced page and the 24P
// page.  Each edits working copies of the processing options; its OK
// ("Close" on the main page) checks them and commits them to the values the
// engine reads.  Clicks on the boxes keep the combinations consistent.
#pragma once

#include <QDialog>

#include <map>

#include "engine/process_options.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class CSimpleEditMFCApp;

enum class OptionsPageKind { Main = 0, Advanced = 1, P24 = 2 };

// A page's working copies: the options plus the main page's "No Letterbox".
struct WorkingCopies : ProcessOptions {
    int32_t NoLetterbox = 1;
};

// The 23 check boxes and radio buttons of the three pages in hint order;
// the hint of entry i is i + 7.
struct OptionCheckBox {
    OptionsPageKind page;
    int id;
    const char* label;
    int32_t WorkingCopies::*option;
};
extern const OptionCheckBox OptionCheckBoxTable[23];

class CProcessOptionsDlg : public QDialog {
    Q_OBJECT
public:
    CProcessOptionsDlg(OptionsPageKind kind, CSimpleEditMFCApp* app);

    OptionsPageKind Kind() const { return kind_; }
    bool IsOpen() const { return open_; }
    const WorkingCopies& Working() const { return working_; }
    WorkingCopies& Working() { return working_; }

    QAbstractButton* Button(int id) const;
    QLineEdit* Edit(int id) const;

    // Shows the page, loads it and marks it open.
    void ShowPage();
    // Committed values into the working copies and the controls.
    void LoadPage();
    // The main page's seven buttons from its working copies.
    void RefreshMainPage();
    // The rules of a click on any box of this page.
    void OnOptionClicked();
    void ResetConflictingOptions();
    // OK ("Close" on the main page): 1 committed, 0 refused.
    int CommitPage();
    void OnStart();
    void OnCancel();
    void OnAdvancedOptions();
    void On24POptions();
    void OnBrowseOutputFolder();

    void reject() override { OnCancel(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A processing worker runs: the committed options are the run's.
    bool RunGoesOn() const;
    void BuildMainPage();
    void BuildAdvancedPage();
    void Build24PPage();
    QAbstractButton* AddBox(int id, const QString& label, bool radio);
    QLineEdit* AddEdit(int id, int hint);
    void SetButton(int id, bool on);
    bool Checked(int id) const;
    // Several radio buttons set at once, or none of them (an exclusive
    // group cannot show "none chosen" by itself).
    void SetRadios(QButtonGroup* group, std::initializer_list<std::pair<int, bool>> states);
    // The value of a 24P option that the click rules use: the 24P page's
    // working copy while that page is open, else the committed value.
    int32_t Value24P(int32_t ProcessOptions::*option) const;
    CProcessOptionsDlg* Page(OptionsPageKind kind) const;
    void MainPageClicked();
    void AdvancedPageClicked();
    void Page24PClicked();
    int CommitMain();
    int CommitAdvanced();
    int Commit24P();

    OptionsPageKind kind_;
    CSimpleEditMFCApp* app_;
    bool open_ = false;
    WorkingCopies working_;
    std::map<int, QAbstractButton*> buttons_;
    std::map<int, QLineEdit*> edits_;
    std::map<QObject*, int> editHints_;
    QButtonGroup* radios_ = nullptr;
};

// Reads a number the way "%d" does: leading blanks, an optional sign and
// digits; false (value unchanged) when the text does not begin with one.
bool ReadEditNumber(const QString& text, int32_t& value);
