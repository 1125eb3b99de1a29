/*
 * Prints an ID3 tag to standard error. For each frame id in a fixed list, the frame's strings are
 * converted to Latin-1: the first is printed after a right-aligned label and the rest are indented
 * under it. Then the first comment with an empty description is printed, wrapped to the comment
 * width. A conversion that runs out of memory prints a message and ends the display.
 */
#include "mp2decode/tag_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <id3tag.h>

#include "mp2decode/player.h"

namespace mp2decode {

namespace {

struct tag_frame {
    const char* id;
    const char* label;   // none: the strings are indented
};

constexpr tag_frame kFrames[] = {
    {ID3_FRAME_TITLE, "Title"},       {"TIT3", nullptr},           {"TCOP", nullptr},
    {"TPRO", nullptr},                {"TCOM", "Composer"},        {ID3_FRAME_ARTIST, "Artist"},
    {"TPE2", "Orchestra"},            {"TPE3", "Conductor"},       {"TEXT", "Lyricist"},
    {ID3_FRAME_ALBUM, "Album"},       {ID3_FRAME_YEAR, "Year"},    {ID3_FRAME_TRACK, "Track"},
    {"TPUB", "Publisher"},            {ID3_FRAME_GENRE, "Genre"},  {"TRSN", "Station"},
    {"TENC", "Encoder"},
};

constexpr int kLabelWidth = 10;
constexpr size_t kCommentWidth = 66;
const char kIndent[] = "          ";   // kLabelWidth blanks

void print_labelled(const char* label, const char* text)
{
    // The label ends at column kLabelWidth, so "Title" gets five blanks before it. Labelled and
    // indented text then start in the same column.
    std::fprintf(stderr, "%*s%s: %s\n", kLabelWidth - static_cast<int>(std::strlen(label)), "", label, text);
}

void print_indented(const char* text)
{
    std::fprintf(stderr, "%s  %s\n", kIndent, text);
}

struct latin1 {
    // Owns the Latin-1 copy and frees it; text is null when the copy could not be made.
    explicit latin1(const id3_ucs4_t* ucs4) : text(reinterpret_cast<char*>(id3_ucs4_latin1duplicate(ucs4))) {}
    ~latin1() { std::free(text); }
    latin1(const latin1&) = delete;
    latin1& operator=(const latin1&) = delete;
    char* text;
};

void out_of_memory()
{
    player_error("id3", "not enough memory to display tag");
}

// The comment, at line feeds and at the last blank within the width.
bool show_comment(const id3_tag* tag)
{
    for (unsigned i = 0;; ++i) {
        const id3_frame* frame = id3_tag_findframe(tag, ID3_FRAME_COMMENT, i);
        if (!frame)
            return true;
        const id3_ucs4_t* description = id3_field_getstring(id3_frame_field(frame, 2));
        // Comments that have a description, or no readable one, are passed over. The first comment
        // with an empty description is shown and ends the search.
        if (!description || *description)
            continue;
        const id3_ucs4_t* ucs4 = id3_field_getfullstring(id3_frame_field(frame, 3));
        if (!ucs4)
            return true;
        latin1 text(ucs4);
        if (!text.text) {
            out_of_memory();
            return false;
        }
        bool first = true;
        auto print = [&](const std::string& line) {
            if (first)
                print_labelled("Comment", line.c_str());
            else
                print_indented(line.c_str());
            first = false;
        };
        std::string all = text.text;
        size_t start = 0;
        // Each line feed starts a new line, so a text ending in a line feed prints a final empty
        // line.
        while (start <= all.size()) {
            size_t end = all.find('\n', start);
            std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            while (line.size() > kCommentWidth) {
                // A line over 66 characters breaks at the last blank at or before index 66, and
                // that blank is dropped; with no blank, the line is cut at 66. For example, 70
                // characters with a blank at 60 print 60 characters, then the last 9.
                size_t blank = line.rfind(' ', kCommentWidth);
                size_t cut = blank == std::string::npos ? kCommentWidth : blank;
                print(line.substr(0, cut));
                line.erase(0, blank == std::string::npos ? cut : cut + 1);
            }
            print(line);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return true;
    }
}

} // namespace

void show_id3(const id3_tag* tag)
{
    for (const tag_frame& info : kFrames) {
        const id3_frame* frame = id3_tag_findframe(tag, info.id, 0);
        if (!frame)
            continue;
        const id3_field* field = id3_frame_field(frame, 1);
        if (!field)
            continue;
        const unsigned count = id3_field_getnstrings(field);
        for (unsigned j = 0; j < count; ++j) {
            const id3_ucs4_t* ucs4 = id3_field_getstrings(field, j);
            if (!ucs4)
                continue;
            // A genre string goes through id3_genre_name first, so the name it gives is what gets
            // printed.
            if (std::strcmp(info.id, ID3_FRAME_GENRE) == 0)
                ucs4 = id3_genre_name(ucs4);
            latin1 text(ucs4);
            if (!text.text) {
                out_of_memory();
                return;
            }
            if (std::strcmp(info.id, "TCOP") == 0 || std::strcmp(info.id, "TPRO") == 0)
                std::fprintf(stderr, "%s  %s %s\n", kIndent,
                             info.id[1] == 'C' ? "Copyright (C)" : "Produced (P)", text.text);
            else if (info.label && j == 0)
                print_labelled(info.label, text.text);
            else
                print_indented(text.text);
        }
    }
    show_comment(tag);
}

} // namespace mp2decode
