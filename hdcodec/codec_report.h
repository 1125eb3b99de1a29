// How the HD codec reports its failures.  The codec is a library below the
// engine, so it does not call the user interface itself: the program installs
// a hook (the engine routes it to its message boxes); without one the reports
// go to standard error.
#pragma once

#include <string>

namespace hdcodec {

// Title of every box the codec shows.
inline constexpr const char* kCodecTitle = "Brindell";

using CodecReportHook = void (*)(const std::string& title, const std::string& text);

// Installs hook (nullptr restores the standard-error default).  Safe to call
// from any thread.
void SetCodecReportHook(CodecReportHook hook);

// Shows text under the codec's title through the installed hook.
void CodecReport(const std::string& text);

} // namespace hdcodec
