/*
 * Picks an output module from a path's extension by a case-insensitive scan of a fixed table, then
 * builds the matching module type.
 */
#include <strings.h>

#include <cstring>

#include "mp2decode/audio_modules.h"

namespace mp2decode {

namespace {

enum class module_kind { cdda, aiff, wave, snd, raw };

struct extension_entry {
    const char* extension;
    module_kind kind;
};

// Entries are compared without the leading dot.
constexpr extension_entry kExtensions[] = {
    {"cdr", module_kind::cdda}, {"cda", module_kind::cdda}, {"cdda", module_kind::cdda},
    {"aif", module_kind::aiff}, {"aiff", module_kind::aiff},
    {"wav", module_kind::wave},
    {"snd", module_kind::snd},  {"au", module_kind::snd},
    {"raw", module_kind::raw},  {"pcm", module_kind::raw},  {"out", module_kind::raw}, {"bin", module_kind::raw},
};

std::unique_ptr<audio_module> make_module(module_kind kind)
{
    switch (kind) {
    case module_kind::cdda:
        return std::make_unique<audio_cdda>();
    case module_kind::aiff:
        return std::make_unique<audio_aiff>();
    case module_kind::wave:
        return std::make_unique<audio_wave>();
    case module_kind::snd:
        return std::make_unique<audio_snd>();
    case module_kind::raw:
        return std::make_unique<audio_raw>();
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

} // namespace

std::unique_ptr<audio_module> audio_output_lookup(const char* path)
{
    if (!path)
        return nullptr;   // the system's sound device is not driven from here
    // Uses the last dot, so "a.b.wav" selects WAVE; a dot only in a directory name leaves a text
    // with '/' that matches nothing.
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return nullptr;
    // A linear scan; strcasecmp comes from POSIX.
    for (const extension_entry& e : kExtensions)
        if (strcasecmp(dot + 1, e.extension) == 0)
            return make_module(e.kind);
    return nullptr;
}

} // namespace mp2decode
