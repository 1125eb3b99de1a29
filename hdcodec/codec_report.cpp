/*
 * Holds the report hook in an atomic function pointer that starts as a writer of "title: text"
 * lines to standard error and returns to it when given null.
 */
#include "hdcodec/codec_report.h"

#include <atomic>
#include <cstdio>

namespace hdcodec {

namespace {

void ReportToStderr(const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

std::atomic<CodecReportHook> g_hook{&ReportToStderr};

} // namespace

void SetCodecReportHook(CodecReportHook hook)
{
    g_hook.store(hook ? hook : &ReportToStderr);
}

void CodecReport(const std::string& text)
{
    g_hook.load()(kCodecTitle, text);
}

} // namespace hdcodec
