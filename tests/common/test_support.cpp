/*
 * Helpers for the tests: build and source folders come from the environment or from built-in
 * defaults, and each test process gets its own scratch folders, which are kept when a test fails.
 * Shell commands run through popen, and ffmpeg is used both to make fixtures and to give reference
 * hashes and samples. RecordingUi stores every box and progress call so that tests can check them,
 * and ScopedRecorder installs one for its lifetime. ResetRunState and WaitUntil prepare and watch
 * the engine's shared globals.
 */
#include "common/test_support.h"

#include "engine/process_options.h"
#include "engine/run_control.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

namespace fs = std::filesystem;

namespace testsupport {

std::string BuildDir()
{
    // An environment value, when set, overrides the default built into the test binary.
    const char* e = std::getenv("PLEXOR_BUILD_DIR");
    return e ? e : PLEXOR_BUILD_DIR_DEFAULT;
}

std::string SourceDir()
{
    const char* e = std::getenv("PLEXOR_SOURCE_DIR");
    return e ? e : PLEXOR_SOURCE_DIR_DEFAULT;
}

namespace {

// The test folders a test process made: removed when the process ends with
// every test passed, kept for a look when one failed.
class TempDirRegistry {
public:
    // Runs during static destruction, after all tests have finished; a failed run, or no unit test
    // instance, leaves every folder in place, and removal errors are swallowed through ec.
    ~TempDirRegistry()
    {
        const testing::UnitTest* u = testing::UnitTest::GetInstance();
        if (!u || !u->Passed())
            return;
        std::error_code ec;
        for (const fs::path& p : dirs_)
            fs::remove_all(p, ec);
    }
    void Add(const fs::path& p)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path added twice is kept once, so the destructor removes each folder once.
        if (std::find(dirs_.begin(), dirs_.end(), p) == dirs_.end())
            dirs_.push_back(p);
    }

private:
    std::mutex mutex_;
    std::vector<fs::path> dirs_;
};

TempDirRegistry& TempDirs()
{
    static TempDirRegistry registry;
    return registry;
}

}  // namespace

std::string TempDir(const std::string& name)
{
    // The process id keeps parallel test processes apart: "avi_cut" in process 4242 becomes
    // <build>/tmp/avi_cut-4242.
    fs::path p = fs::path(BuildDir()) / "tmp" / (name + "-" + std::to_string(getpid()));
    std::error_code ec;
    // A leftover folder of the same name, from an earlier call or an earlier process with the same
    // id, is removed first so every caller starts empty.
    fs::remove_all(p, ec);
    fs::create_directories(p);
    TempDirs().Add(p);
    return p.string();
}

CommandResult RunCommand(const std::string& cmd)
{
    CommandResult r;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        r.out.append(buf, n);
    int st = pclose(f);
    // A child ended by a signal reports -1, the same as a failed popen; only standard output is
    // captured, so callers add 2>&1 to see errors.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool HaveTool(const std::string& tool)
{
    // command -v succeeds only when the shell can find the tool; all of its output is discarded.
    return RunCommand("command -v " + tool + " >/dev/null 2>&1").status == 0;
}

std::string Fixture(const std::string& name, const std::string& ffmpegArgs)
{
    fs::path dir = fs::path(BuildDir()) / "fixtures";
    fs::create_directories(dir);
    fs::path out = dir / name;
    // An existing file is reused without checking how it was made, which is why each argument list
    // needs its own name.
    if (fs::exists(out))
        return out.string();
    // Make it under a private name and rename, so parallel tests never see a
    // half-written fixture.
    fs::path tmp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
    // stderr is merged into the captured output so that a failure can print ffmpeg's message.
    std::string cmd = "ffmpeg -nostdin -y -loglevel error " + ffmpegArgs + " '" + tmp.string() + "' 2>&1";
    CommandResult r = RunCommand(cmd);
    if (r.status != 0) {
        std::fprintf(stderr, "fixture %s failed: %s\n", name.c_str(), r.out.c_str());
        std::error_code ec;
        fs::remove(tmp, ec);
        return {};
    }
    fs::rename(tmp, out);
    return out.string();
}

ArgVector::ArgVector(std::vector<std::string> args) : args_(std::move(args))
{
    // Each pointer points into a string owned by args_, so args_ must not change after
    // construction; std::string::data() gives a writable char* here.
    for (std::string& a : args_)
        pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
}

std::vector<int16_t> DecodeAudioS16(const std::string& path, const std::string& extra)
{
    std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' " + extra + " -f s16le - 2>/dev/null").out;
    // An odd trailing byte is dropped: 5 bytes of output give 2 samples.
    std::vector<int16_t> s(raw.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got)
{
    const size_t n = std::min(ref.size(), got.size());
    if (n == 0)
        return 0;   // nothing to compare is no match
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        // Example: ref {1000} and got {900} give signal 1,000,000 and noise 10,000, so the result
        // is 10*log10(100) = 20 dB.
        const double d = double(ref[i]) - got[i];
        signal += double(ref[i]) * ref[i];
        noise += d * d;
    }
    // Identical samples would divide by zero, so they report a fixed 200 dB.
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

std::vector<std::string> FrameMd5(const std::string& path, const std::string& extra)
{
    CommandResult r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' " + extra +
                                 " -f framemd5 - 2>/dev/null");
    std::vector<std::string> md5s;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // framemd5 data lines end with the hash after the last comma; header lines start with '#',
        // and the spaces after the comma are stripped.
        size_t comma = line.find_last_of(',');
        if (comma == std::string::npos)
            continue;
        std::string h = line.substr(comma + 1);
        h.erase(0, h.find_first_not_of(' '));
        md5s.push_back(h);
    }
    return md5s;
}

std::string Md5Hex(const uint8_t* data, size_t size)
{
    uint8_t d[16];
    av_md5_sum(d, data, size);
    char hex[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 32);
}

void WriteOptionsFile(const std::string& path, const std::map<int, int>& set)
{
    int values[33] = {0, 0, 0, 0, 0, 0, 50, 0, 0, 3, 0, 7, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                      0, 1440, 1080};
    // Map values replace the defaults at their index; indexes outside 0..32 are ignored.
    for (const auto& [index, value] : set)
        if (index >= 0 && index < 33)
            values[index] = value;
    std::string text = "This file prevents the quick-start guide from appearing, and stores options.\n";
    // All 33 values go on one line, each followed by a space, and a blank line ends the file.
    for (int v : values)
        text += std::to_string(v) + " ";
    text += "\n\n";
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    // An existing file is truncated; a failed open or write is not reported.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void RecordingUi::MessageBox(BoxKind kind, const std::string& text)
{
    boxes.push_back({kind, text});
}

bool RecordingUi::AskOkCancel(const std::string& text)
{
    // The question is recorded as a Message box, so it appears in Texts but never in Errors or
    // Warnings.
    boxes.push_back({BoxKind::Message, text});
    return okCancelAnswer;
}

void RecordingUi::SetProgress(const std::string& text, int percent)
{
    // Stored as "text percent", e.g. "Encoding 50".
    progress.push_back(text + " " + std::to_string(percent));
}

std::vector<std::string> RecordingUi::Texts() const
{
    std::vector<std::string> t;
    for (const Box& b : boxes)
        t.push_back(b.text);
    return t;
}

std::vector<std::string> RecordingUi::Errors() const
{
    std::vector<std::string> t;
    for (const Box& b : boxes)
        if (b.kind == BoxKind::Error)
            t.push_back(b.text);
    return t;
}

std::vector<std::string> RecordingUi::Warnings() const
{
    std::vector<std::string> t;
    for (const Box& b : boxes)
        if (b.kind == BoxKind::Warning)
            t.push_back(b.text);
    return t;
}

ScopedRecorder::ScopedRecorder()
{
    SetUserInterface(&ui);
}

ScopedRecorder::~ScopedRecorder()
{
    // Clears the interface instead of restoring an earlier one, so when an inner recorder ends
    // inside an outer one, no interface is installed.
    SetUserInterface(nullptr);
}

bool WaitUntil(const std::function<bool()>& done, int deadlineMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    // done() is checked before the deadline, so a condition that already holds returns true even
    // with a deadline of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ResetRunState()
{
    // Only these four flags are cleared; others, such as RunFailed, keep their values.
    Options() = ProcessOptions{};
    RunFlags().BatchRun = 0;
    RunFlags().BatchWindowOpen = 0;
    RunFlags().StopRequested = 0;
    RunFlags().OpenResultRequest = 0;
}

} // namespace testsupport
