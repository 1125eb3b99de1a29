/*
 * Keeps one process-wide set of compression settings: Ask opens the default component and asks the
 * user until a choice is made, and NewRun, also run on destruction, closes the component and
 * clears the choice.
 */
#include "engine/qt_compression.h"

#include "engine/user_interface.h"

QtCompressionSettings& QtCompression()
{
    static QtCompressionSettings settings;
    return settings;
}

QtCompressionSettings::~QtCompressionSettings()
{
    NewRun();
}

void QtCompressionSettings::NewRun()
{
    if (component_)
        qt::CloseComponent(component_);
    component_ = nullptr;
    chosen_ = false;
    cancelled_ = false;
}

int QtCompressionSettings::Ask()
{
    cancelled_ = false;
    if (chosen_)
        return 1;
    if (!component_)
        component_ = qt::OpenDefaultComponent(qt::fourcc::kStdCompressionType, qt::fourcc::kStdImageSubtype);
    if (!component_) {
        ShowQtError(qt::GetMoviesError() ? qt::GetMoviesError() : qt::cantFindHandler,
                    "OpenDefaultComponent Error");
        return 0;
    }
    // A failed request counts as cancelled and leaves chosen_ false, so the next Ask asks again.
    if (qt::SCRequestImageSettings(component_) != qt::noErr) {
        cancelled_ = true;
        return 0;
    }
    chosen_ = true;
    return 1;
}

qt::CodecType QtCompressionSettings::CodecType() const
{
    qt::ImageSettings s;
    if (!component_ || qt::SCGetImageSettings(component_, &s) != qt::noErr)
        return 0;
    return s.cType;
}
