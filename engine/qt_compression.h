// The standard image compression settings of QuickTime output: asked for at
// the first entry of a run or batch that needs them and kept for the later
// entries.
#pragma once

#include "platform/quicktime.h"

class QtCompressionSettings {
public:
    ~QtCompressionSettings();

    // A run or batch begins: the next Ask asks the user again.
    void NewRun();
    // Opens the standard compression component and asks for its settings
    // unless they were chosen earlier in this run or batch.  1: settings at
    // hand; 0: cancelled (Cancelled()) or the component could not be opened
    // (after a message).
    int Ask();
    bool Cancelled() const { return cancelled_; }
    bool Chosen() const { return chosen_; }
    // The component holding the settings (null until chosen).
    qt::ComponentInstance Component() const { return component_; }
    qt::CodecType CodecType() const;

private:
    qt::ComponentInstance component_ = nullptr;
    bool chosen_ = false;
    bool cancelled_ = false;
};

// The QuickTime compression settings of the process's runs.
QtCompressionSettings& QtCompression();
