// Helpers shared by the tests: folders, running the ffmpeg tools, fixtures
// made at test time, and a recorder for the user-interface calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/user_interface.h"

namespace testsupport {

std::string BuildDir();
std::string SourceDir();
// A fresh empty folder under the build tree, unique to this process and name.
std::string TempDir(const std::string& name);

struct CommandResult {
    int status = -1;     // exit status, -1 when it could not run
    std::string out;     // standard output
};
// Runs a shell command line built by the test itself (never from file data).
CommandResult RunCommand(const std::string& cmd);
bool HaveTool(const std::string& tool);

// A media fixture made once per build tree by `ffmpeg -y <args> <path>`;
// returns its path (empty when ffmpeg failed).  Use a distinct name for every
// distinct argument list.
std::string Fixture(const std::string& name, const std::string& ffmpegArgs);

// The per-frame MD5 strings of `ffmpeg -i path <extra> -f framemd5 -` for
// stream selection/options in extra, e.g. "-map 0:v -c copy".
std::vector<std::string> FrameMd5(const std::string& path, const std::string& extra);
std::string Md5Hex(const uint8_t* data, size_t size);

// ffmpeg's decoding of a file's sound as 16-bit samples in machine order;
// `extra` goes before the output, quoted for the shell.
std::vector<int16_t> DecodeAudioS16(const std::string& path, const std::string& extra = "");
// Signal-to-noise ratio in dB of `got` against `ref` over their common length
// (0 when either is empty).
double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got);

// A writable argument vector (ending in a null entry) for entry points that
// take one like a program's main.
class ArgVector {
public:
    ArgVector(std::vector<std::string> args);
    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
};

// Writes an options file ("noguide") with the default options, changed at
// the given indexes (index, value).
void WriteOptionsFile(const std::string& path, const std::map<int, int>& set);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// Waits until done() holds, looking every millisecond, for at most
// deadlineMs; false when the deadline passed first.  For waits on another
// thread: a test never sleeps for a fixed time.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 20000);

// Default options and a run state with no batch, no batch window, no stop
// and no result to open: the start of a conversion test.
void ResetRunState();

// Records every call that reaches the user interface.
class RecordingUi : public UserInterface {
public:
    struct Box {
        BoxKind kind;
        std::string text;
    };
    std::vector<Box> boxes;
    std::vector<std::string> progress;
    bool okCancelAnswer = true;

    void MessageBox(BoxKind kind, const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;
    void SetProgress(const std::string& text, int percent) override;
    // Pictures for the "Current Frame" window are made (tests may look).
    bool CurrentFrameVisible() override { return true; }

    std::vector<std::string> Texts() const;
    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;
};

// Installs a RecordingUi for the scope and removes it again.
class ScopedRecorder {
public:
    ScopedRecorder();
    ~ScopedRecorder();
    RecordingUi ui;
};

} // namespace testsupport
