// plexor_run: runs a conversion or a batch without windows and prints every
// message box on standard output, one line each.  A tool for tests and
// benchmarks.
//
//   plexor_run [--options FILE] [--chooser CODE|uncompressed|cancel] [--progress] SOURCE [SOURCE...]
//
// Exit status: 0 when the run ends with "Processing completed OK" or "Batch
// processing completed OK", 1 otherwise, 2 on a usage error.

#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/options_file.h"
#include "app/run_driver_setup.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"
#include "platform/thread.h"

namespace {

// Builds a single-line copy of a box's text by turning each newline into a literal backslash and n
// and dropping every carriage return, so "a\r\nb" prints as a\nb and each box stays on one output
// line.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// Every method that writes to an output or touches lastMessage_ takes the same mutex, so boxes
// from the processing thread and the read in main never interleave. Only boxes of kind Message are
// remembered, and main turns the last of these into the exit status.
class ConsoleUi : public UserInterface {
public:
    explicit ConsoleUi(bool progress) : progress_(progress) {}

    void MessageBox(BoxKind kind, const std::string& text) override
    {
        std::lock_guard<std::mutex> l(m_);
        const char* tag = kind == BoxKind::Error ? "error" : kind == BoxKind::Warning ? "warning" : "message";
        std::printf("%s: %s\n", tag, Escape(text).c_str());
        std::fflush(stdout);
        if (kind == BoxKind::Message)
            lastMessage_ = text;
    }
    bool AskOkCancel(const std::string& text) override
    {
        std::lock_guard<std::mutex> l(m_);
        std::printf("question: %s\n", Escape(text).c_str());
        std::fflush(stdout);
        // Every OK/Cancel question is answered OK, so a run never stops for input; the question is
        // still printed so tests can see it.
        return true;
    }
    void SetProgress(const std::string& text, int percent) override
    {
        // Progress goes to standard error and only with --progress, so standard output holds
        // nothing but box lines.
        if (!progress_)
            return;
        std::lock_guard<std::mutex> l(m_);
        std::fprintf(stderr, "%s %d%%\n", text.c_str(), percent);
    }
    std::string LastMessage()
    {
        std::lock_guard<std::mutex> l(m_);
        return lastMessage_;
    }

private:
    bool progress_;
    std::mutex m_;
    std::string lastMessage_;
};

// Status 2 is the usage-error exit status that main passes straight back.
int Usage()
{
    std::fprintf(stderr,
                 "usage: plexor_run [--options FILE] [--chooser CODE|uncompressed|cancel] [--progress] "
                 "SOURCE [SOURCE...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> optionsPath, chooser;
    bool progress = false;
    std::vector<std::string> sources;
    // An option that needs a value takes the next argument only if one exists; a trailing
    // "--options" falls through to the dash check and ends in Usage. A lone "-" is kept as a
    // source.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--options" && i + 1 < argc)
            optionsPath = argv[++i];
        else if (a == "--chooser" && i + 1 < argc)
            chooser = argv[++i];
        else if (a == "--progress")
            progress = true;
        else if (a == "--help" || a == "-h")
            return Usage();
        else if (a.size() > 1 && a[0] == '-' && a != "-")
            return Usage();
        else
            sources.push_back(a);
    }
    if (sources.empty())
        return Usage();
    // A batch list holds one name a line, trimmed of blanks: a name that
    // would come out of it as another name (or none) cannot be in a batch.
    for (const std::string& s : sources) {
        // A single source is never written into batch text, so the round-trip check through
        // SplitBatchText only applies when there are two or more.
        if (sources.size() > 1 && SplitBatchText(s) != std::vector<std::string>{s}) {
            std::fprintf(stderr, "plexor_run: \"%s\" cannot be named in a batch list\n", Escape(s).c_str());
            return 2;
        }
    }
    if (chooser && !SetChooserAnswer(*chooser)) {
        std::fprintf(stderr, "plexor_run: --chooser takes a four-character code, uncompressed or cancel\n");
        return 2;
    }

    ConsoleUi ui(progress);
    SetUserInterface(&ui);
    if (optionsPath) {
        OptionsFile file(*optionsPath);
        if (!file.OpenAtStartup(Options())) {
            std::fprintf(stderr, "plexor_run: cannot read options file %s\n", optionsPath->c_str());
            return 2;
        }
    }

    std::unique_ptr<CMovieEngine> engine = MakeMovieEngine();
    SetMovieEngine(engine.get());

    RunControl& rc = RunFlags();
    // One source is opened directly as a single run; several are joined with CRLF line ends into
    // the batch text and left for the processing thread to open.
    if (sources.size() == 1) {
        rc.BatchRun = 0;
        if (!engine->Open(sources[0])) {
            // Both global pointers are cleared before engine and ui go out of scope, so nothing is
            // left pointing at destroyed objects.
            SetMovieEngine(nullptr);
            SetUserInterface(nullptr);
            return 1;
        }
    } else {
        std::string text;
        for (const std::string& s : sources)
            text += s + "\r\n";
        rc.SetBatchText(text);
        rc.BatchRun = 1;
    }

    std::promise<void> done;
    auto finished = done.get_future();
    // The lambda captures done by reference, which holds because main blocks on finished until
    // set_value runs. The stack size is 8u << 20 = 8388608 bytes.
    if (!StartDetachedThread([&done] {
            ProcessThreadProc();
            done.set_value();
        },
                             8u << 20)) {
        std::fprintf(stderr, "plexor_run: cannot start the processing thread\n");
        return 1;
    }
    finished.wait();

    // Warnings and errors never change the last message, so a run that ends on a warning leaves an
    // empty or earlier message and exits 1.
    std::string last = ui.LastMessage();
    engine->Close();
    SetMovieEngine(nullptr);
    SetUserInterface(nullptr);
    return (last == "Processing completed OK" || last == "Batch processing completed OK") ? 0 : 1;
}
