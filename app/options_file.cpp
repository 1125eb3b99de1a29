#include "app/options_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/user_interface.h"

namespace fs = std::filesystem;

const char* const kOptionsFileHeader =
    "This file prevents the quick-start guide from appearing, and stores options.";

std::string OptionsFilePath()
{
    if (const char* d = std::getenv("PLEXOR_CONFIG_DIR"); d && *d)
        return (fs::path(d) / "noguide").string();
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return (fs::path(x) / "plexor" / "noguide").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".config" / "plexor" / "noguide").string();
}

namespace {

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One number: skip white space, then an optionally signed decimal number.
// False when no number is there.
bool ReadNumber(const std::string& t, size_t& pos, int32_t& value)
{
    size_t p = pos;
    while (p < t.size() && IsSpace(t[p]))
        p++;
    bool neg = false;
    if (p < t.size() && (t[p] == '-' || t[p] == '+'))
        neg = t[p++] == '-';
    if (p >= t.size() || !std::isdigit(static_cast<unsigned char>(t[p])))
        return false;
    int64_t v = 0;
    while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) {
        v = v * 10 + (t[p++] - '0');
        v = std::min<int64_t>(v, int64_t(INT32_MAX) + 1);
    }
    if (neg)
        v = -v;
    value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    pos = p;
    return true;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return std::clamp(v, lo, hi);
}

} // namespace

void ClampOptions(ProcessOptions& o)
{
    for (int i = 0; i < kProcessOptionCount; i++) {
        int32_t& v = o.*ProcessOptionTable[i];
        switch (i) {
        case 6: v = Clamp(v, 0, 1000); break;                  // MotionSensitivity
        case 8: case 9: break;                                  // stored, unread
        case 11: case 13: v = Clamp(v, 1, 100); break;          // red boost, grain amounts
        case 18: v = Clamp(v, 0, 4); break;                     // FlickerRemoval
        case 20: v = Clamp(v, -300, 300); break;                // DelayAudio
        case 28: v = Clamp(v, 1, 3); break;                     // BlurAmount
        case 31: v = Clamp(v, 16, 1920) & ~1; break;            // ResizeWidth
        case 32: v = Clamp(v, 16, 1200) & ~1; break;            // ResizeHeight
        default: v = v != 0 ? 1 : 0; break;                     // switches
        }
    }
    if (o.OutputFolder.size() > kOutputFolderMax)
        o.OutputFolder.resize(kOutputFolderMax);
}

bool HasControlCharacter(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool LoadOptionsFile(const std::string& text, ProcessOptions& o)
{
    size_t pos = 0;
    int read = 0;
    for (; read < kProcessOptionCount; read++) {
        int32_t v;
        if (!ReadNumber(text, pos, v))
            break;
        o.*ProcessOptionTable[read] = v;
    }
    if (read == kProcessOptionCount) {
        // The blanks behind the last number and its line end; the folder is
        // the whole next line, leading blanks included.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            pos++;
        if (pos < text.size() && text[pos] == '\r')
            pos++;
        if (pos < text.size() && text[pos] == '\n')
            pos++;
    } else {
        // A damaged file: the folder is read from where the numbers stopped.
        while (pos < text.size() && IsSpace(text[pos]))
            pos++;
    }
    // The folder: the rest of the line, without its line end.
    if (pos >= text.size()) {
        o.OutputFolder.clear();
    } else {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        o.OutputFolder = line;
    }
    ClampOptions(o);
    // A NUL byte would cut the path short, other control characters make a
    // name nobody meant: such a folder is not used.
    if (HasControlCharacter(o.OutputFolder)) {
        o.OutputFolder.clear();
        return false;
    }
    return true;
}

std::string SaveOptionsFile(const ProcessOptions& o)
{
    std::string s;
    for (int i = 0; i < kProcessOptionCount; i++)
        s += std::to_string(o.*ProcessOptionTable[i]) + " ";
    s += "\n";
    s += o.OutputFolder;
    s += "\n";
    return s;
}

bool OptionsFile::OpenAtStartup(ProcessOptions& o)
{
    open_ = false;
    // Only a plain file (or a link to one) is an options file: a folder of
    // that name is not.
    std::error_code ec;
    if (!fs::is_regular_file(path_, ec))
        return false;
    std::ifstream f(path_, std::ios::binary);
    if (!f)
        return false;
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    size_t nl = text.find('\n');
    text = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    if (!LoadOptionsFile(text, o))
        ShowWarning(Format("The output folder in %s holds a control character and is not used", path_.c_str()));
    open_ = true;
    return true;
}

OptionsFile::WriteResult OptionsFile::Write(const ProcessOptions& o)
{
    std::error_code ec;
    fs::path target(path_);
    // A link is written through: its target gets the new text and the link
    // stays.
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec)
            return WriteResult::Failed;
    }
    const fs::file_status old = fs::status(target, ec);
    const bool exists = fs::exists(old);
    if (exists && !fs::is_regular_file(old))
        return WriteResult::Failed;
    // A read-only file is the user's way of keeping the options as they are.
    const fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (exists && (access(target.c_str(), W_OK) != 0 || (old.permissions() & anyWrite) == fs::perms::none))
        return WriteResult::ReadOnly;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // Write beside the file and rename over it, so that the file is always
    // whole and a shorter text leaves nothing of the old one behind.
    const std::string tmp = target.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            return WriteResult::Failed;
        f << kOptionsFileHeader << "\n" << SaveOptionsFile(o);
        f.flush();
        if (!f) {
            f.close();
            fs::remove(tmp, ec);
            return WriteResult::Failed;
        }
    }
    // The new file keeps the old one's permissions.
    if (exists)
        fs::permissions(tmp, old.permissions(), ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

void OptionsFile::Resave(const ProcessOptions& o)
{
    if (!open_)
        return;
    if (Write(o) == WriteResult::ReadOnly && !readOnlyWarned_) {
        readOnlyWarned_ = true;
        ShowWarning(Format("The options file %s is read-only: the options are not saved", path_.c_str()));
    }
}

bool OptionsFile::Create(const ProcessOptions& o)
{
    if (Write(o) != WriteResult::Written) {
        ShowError("Could not create noguide file -- application on read-only drive?");
        return false;
    }
    open_ = true;
    return true;
}

OptionsFile& TheOptionsFile()
{
    static OptionsFile file;
    return file;
}
