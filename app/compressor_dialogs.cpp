#include "app/compressor_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <functional>

#include "app/qt_user_interface.h"
#include "app/simple_edit_app.h"

namespace {

const char* const kUncompressed = "uncompressed";

// Runs fn on the window thread and waits for it; false when there is no
// window thread to run it on.
bool OnWindowThread(const std::function<void()>& fn)
{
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
        if (!list_->currentItem() && list_->count() > 0)
            list_->setCurrentRow(0);
        top->addWidget(list_);
        if (withQuality) {
            auto* row = new QHBoxLayout;
            row->addWidget(new QLabel("Quality:", this));
            quality_ = new QSlider(Qt::Horizontal, this);
            quality_->setObjectName("Quality");
            quality_->setRange(0, 100);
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
        return item ? item->data(Qt::UserRole).toString().toStdString() : std::string("cancel");
    }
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
    CompressionSettings chosen = settings;
    OnWindowThread([&] {
        CCompressorDlg dlg(choices, settings.code, true, settings.quality, false);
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
