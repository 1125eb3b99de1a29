/*
 * Shows the compressor chooser, the compression settings dialog and the export Save dialog, and
 * installs them as the callbacks of the vfw and qt media layers. Each Run function builds its
 * dialog inside OnWindowThread, so a call from another thread blocks until the window thread has
 * shown it; the answer starts at its cancel value ("cancel", false or an empty path) and stays so
 * when no window thread can run it. InstallMediaDialogs turns the media layers' four-character
 * codes into strings for the dialogs and back, and rescales quality between 0..100 and
 * 0..kMaxCodecQuality. RemoveMediaDialogs sets each callback back to nullptr.
 */
#include "app/compressor_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <functional>

#include "app/main_frame.h"
#include "app/qt_user_interface.h"
#include "app/simple_edit_app.h"
#include "platform/quicktime.h"
#include "platform/video_for_windows.h"

namespace {

const char* const kUncompressed = "uncompressed";

// Runs fn on the window thread and waits for it; false when there is no
// window thread to run it on.
bool OnWindowThread(const std::function<void()>& fn)
{
    // Already on the window thread: running fn directly avoids a cross-thread call that would wait
    // on itself.
    if (qApp && QThread::currentThread() == qApp->thread()) {
        fn();
        return true;
    }
    CSimpleEditMFCApp* app = TheApp();
    if (!app || !app->Interface())
        return false;
    app->Interface()->RunOnWindowThread(fn, true);
    return true;
}

class CCompressorDlg : public QDialog {
public:
    // withFullFrames puts an "uncompressed" entry first; withQuality adds a 0..100 slider and
    // changes the dialog's title and object name.
    CCompressorDlg(const std::vector<CompressorChoice>& choices, const std::string& current, bool withQuality,
                   int quality, bool withFullFrames)
    {
        setObjectName(withQuality ? "CompressionSettings" : "CompressorChooser");
        setWindowTitle(withQuality ? "Compression Settings" : "Video Compression");
        auto* top = new QVBoxLayout(this);
        top->addWidget(new QLabel("Compressor:", this));
        list_ = new QListWidget(this);
        list_->setObjectName("Compressors");
        if (withFullFrames)
            Add("Full Frames (Uncompressed)", kUncompressed, current);
        for (const CompressorChoice& c : choices)
            Add(QString::fromStdString(c.name.empty() ? c.code : c.name), c.code, current);
        // When no entry matches current, the first row is selected, so Code() names a compressor
        // unless the list is empty.
        if (!list_->currentItem() && list_->count() > 0)
            list_->setCurrentRow(0);
        top->addWidget(list_);
        if (withQuality) {
            auto* row = new QHBoxLayout;
            row->addWidget(new QLabel("Quality:", this));
            quality_ = new QSlider(Qt::Horizontal, this);
            quality_->setObjectName("Quality");
            quality_->setRange(0, 100);
            // Out-of-range qualities are clamped, e.g. 150 shows as 100 and -5 as 0.
            quality_->setValue(quality < 0 ? 0 : quality > 100 ? 100 : quality);
            row->addWidget(quality_, 1);
            top->addLayout(row);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        top->addWidget(buttons);
    }

    std::string Code() const
    {
        QListWidgetItem* item = list_->currentItem();
        // With no selected item, as when the list is empty, the answer is "cancel" even after OK.
        return item ? item->data(Qt::UserRole).toString().toStdString() : std::string("cancel");
    }
    // Without the slider the quality reads as 100.
    int Quality() const { return quality_ ? quality_->value() : 100; }

private:
    void Add(const QString& text, const std::string& code, const std::string& current)
    {
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, QString::fromStdString(code));
        if (code == current)
            list_->setCurrentItem(item);
    }

    QListWidget* list_;
    QSlider* quality_ = nullptr;
};

} // namespace

std::string RunCompressorChooser(const std::vector<CompressorChoice>& choices, const std::string& current)
{
    std::string answer = "cancel";
    OnWindowThread([&] {
        CCompressorDlg dlg(choices, current, false, 100, true);
        if (dlg.exec() == QDialog::Accepted)
            answer = dlg.Code();
    });
    return answer;
}

bool RunCompressionSettings(const std::vector<CompressorChoice>& choices, CompressionSettings& settings)
{
    bool accepted = false;
    // Changes are made on a copy and written back only on acceptance, so a cancel leaves settings
    // untouched.
    CompressionSettings chosen = settings;
    OnWindowThread([&] {
        CCompressorDlg dlg(choices, settings.code, true, settings.quality, false);
        // An OK on an empty list yields "cancel" from Code() and counts as a cancel.
        if (dlg.exec() == QDialog::Accepted && dlg.Code() != "cancel") {
            chosen.code = dlg.Code();
            chosen.quality = dlg.Quality();
            accepted = true;
        }
    });
    if (accepted)
        settings = chosen;
    return accepted;
}

std::string RunExportFileDialog()
{
    std::string path;
    OnWindowThread([&] {
        QWidget* owner = TheApp() ? TheApp()->MainFrame() : nullptr;
        QFileDialog dlg(owner, "Export");
        dlg.setObjectName("ExportDialog");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setNameFilters({"QuickTime Movie (*.mov)", "AVI (*.avi)", "DV Stream (*.dv)", "MPEG-4 (*.mp4)",
                            "Matroska (*.mkv)"});
        dlg.setDefaultSuffix("mov");
        if (TheApp() && TheApp()->Engine() && !TheApp()->Engine()->SourceFolder().empty())
            dlg.setDirectory(QString::fromStdString(TheApp()->Engine()->SourceFolder()));
        // An empty path stands for Cancel; the qt export callback turns it into nullopt.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first().toStdString();
    });
    return path;
}

namespace {

// Four-character codes: the compressor list keeps the first character in the
// low byte, the image types in the high byte.
std::string CodeOfHandler(uint32_t fcc)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += static_cast<char>((fcc >> (8 * i)) & 0xff);
    return s;
}

// Codes shorter than four characters leave the high bytes zero; characters past four are ignored.
// Reverse of CodeOfHandler: "abcd" puts 'a' in the low byte.
uint32_t HandlerOfCode(const std::string& code)
{
    uint32_t fcc = 0;
    for (size_t i = 0; i < 4 && i < code.size(); i++)
        fcc |= uint32_t(uint8_t(code[i])) << (8 * i);
    return fcc;
}

std::string CodeOfType(qt::OSType type)
{
    std::string s;
    for (int i = 3; i >= 0; i--)
        s += static_cast<char>((type >> (8 * i)) & 0xff);
    return s;
}

// Most significant byte first, the reverse order of HandlerOfCode; short codes are padded with
// spaces, so "jpg" becomes the type of "jpg ".
qt::OSType TypeOfCode(const std::string& code)
{
    qt::OSType type = 0;
    for (size_t i = 0; i < 4; i++)
        type = (type << 8) | (i < code.size() ? uint8_t(code[i]) : uint8_t(' '));
    return type;
}

constexpr int kMaxCodecQuality = 1023;

} // namespace

void InstallMediaDialogs()
{
    vfw::SetCompressorChooser([](const std::vector<vfw::CompressorEntry>& offered) {
        std::vector<CompressorChoice> choices;
        for (const vfw::CompressorEntry& e : offered)
            if (e.fccHandler != 0)  // full frames come first in the dialog anyway
                choices.push_back({CodeOfHandler(e.fccHandler), e.name});
        std::string answer = RunCompressorChooser(choices, std::string());
        vfw::ChooserAnswer a;
        // "uncompressed" leaves the answer as default-constructed; any other code becomes a
        // handler.
        if (answer == "cancel")
            a.cancel = true;
        else if (answer != "uncompressed")
            a.fccHandler = HandlerOfCode(answer);
        return a;
    });
    qt::SetImageSettingsChooser(
        [](const std::vector<qt::ImageCompressorChoice>& offered) -> std::optional<qt::ImageSettings> {
            std::vector<CompressorChoice> choices;
            for (const qt::ImageCompressorChoice& c : offered)
                choices.push_back({CodeOfType(c.cType), c.name});
            qt::ImageSettings defaults;
            CompressionSettings settings{CodeOfType(defaults.cType),
                                         (defaults.quality * 100 + kMaxCodecQuality / 2) / kMaxCodecQuality};
            if (!RunCompressionSettings(choices, settings))
                return std::nullopt;
            qt::ImageSettings chosen;
            chosen.cType = TypeOfCode(settings.code);
            // Back to 0..1023 with rounding: 50 gives (51150 + 50) / 100 = 512, 100 gives 1023.
            chosen.quality = (settings.quality * kMaxCodecQuality + 50) / 100;
            return chosen;
        });
    qt::SetExportFileChooser([](qt::Movie) -> std::optional<std::string> {
        std::string path = RunExportFileDialog();
        if (path.empty())
            return std::nullopt;
        return path;
    });
}

void RemoveMediaDialogs()
{
    // Setting each callback to nullptr detaches the dialogs from all three media services.
    vfw::SetCompressorChooser(nullptr);
    qt::SetImageSettingsChooser(nullptr);
    qt::SetExportFileChooser(nullptr);
}
