// The processing worker: one conversion of the open movie, or one for each
// entry of the batch list, with the checks, the route choice, the outcome
// messages and the final names of batch results.
#pragma once

#include <string>
#include <vector>

struct ProcessOptions;

constexpr int kMaxBatchEntries = 100;

// The worker's body; returns 0.
int ProcessThreadProc();

// Starts ProcessThreadProc on a detached thread with an 8 MB stack.
bool StartProcessThread();

// Splits the batch text into at most 100 entries at its line feeds; each
// entry loses its line end ("\r\n" or "\n").  A last line without a line end
// counts; empty lines are skipped.  total, when given, receives the number
// of entries the text holds (more than 100 when some were left out).
std::vector<std::string> SplitBatchText(const std::string& text, size_t* total = nullptr);

// The final name of a batch result.  source is the entry's path, mpeg tells
// an MPEG-2 source, outputFolder is empty unless the user chose one.
std::string BatchFinalName(const std::string& source, bool mpeg, bool aviOutput,
                           const std::string& outputFolder);

// The folder (with its trailing separator) that a run's "newmovie" file goes
// into: the chosen output folder, else the source's folder.
std::string ResultFolder(const ProcessOptions& o, const std::string& sourceFolder);
// The run's "newmovie" file: "newmovie.avi" or "newmovie.mov" in that folder.
std::string ResultPath(const ProcessOptions& o, const std::string& sourceFolder, bool aviOutput);

// A "newmovie" result of a run ("newmovie." begins the file name), which
// must be renamed before it is converted again.
bool IsNewMoviePath(const std::string& path);
// True when writing the result at `result` would empty `source`: the source
// is that very file under another name (a symbolic link to it).  A result
// name with further hard links is made anew, so it leaves the source whole.
bool ResultWouldReplaceSource(const std::string& source, const std::string& result);

// The path stem for the MPEG import's auxiliary files.
std::string MakeAuxFileBase(const std::string& source, const std::string& outputFolder);
