// The options file "noguide": it stores the processing options from one
// start of the program to the next, and its presence keeps the quick-start
// guide from opening at start-up.
#pragma once

#include <string>

#include "engine/process_options.h"

// Where the file lives: $PLEXOR_CONFIG_DIR/noguide, else
// $XDG_CONFIG_HOME/plexor/noguide, else ~/.config/plexor/noguide.
std::string OptionsFilePath();

// The header line, without its line end.
extern const char* const kOptionsFileHeader;

// Reads the 33 integers and the folder from text that follows the header
// line.  Reading stops at the first thing that is not a number; that option
// and the rest keep their values.  Values are then brought into the ranges
// that the option pages enforce.  False when the folder held a control
// character (a NUL byte among them): it is then empty.
bool LoadOptionsFile(const std::string& text, ProcessOptions& o);
// A byte below 0x20, or 0x7F, in text.
bool HasControlCharacter(const std::string& text);
// The 33 integers, a line end, the folder and a line end.
std::string SaveOptionsFile(const ProcessOptions& o);
// Brings every value into the range that the option pages enforce.
void ClampOptions(ProcessOptions& o);

// The file's life: opened at start-up when it exists, created when the
// guide is closed with "don't show" ticked, rewritten on every commit of the
// main option page.
class OptionsFile {
public:
    explicit OptionsFile(std::string path = OptionsFilePath()) : path_(std::move(path)) {}

    // Reads the file into o when it exists as a file (a folder of the name
    // is none); true when it was read (the guide then stays hidden).  A
    // folder with a control character is refused with a warning.
    bool OpenAtStartup(ProcessOptions& o);
    // Writes the file when it was opened or created before; does nothing
    // otherwise.  A link is written through to its target; a read-only file
    // is left as it is (with a warning, once).
    void Resave(const ProcessOptions& o);
    // Creates (or rewrites) the file; on failure shows "Could not create
    // noguide file -- application on read-only drive?" and returns false.
    bool Create(const ProcessOptions& o);

    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }

private:
    enum class WriteResult { Written, ReadOnly, Failed };
    WriteResult Write(const ProcessOptions& o);
    std::string path_;
    bool open_ = false;
    bool readOnlyWarned_ = false;
};

// The program's options file.
OptionsFile& TheOptionsFile();
