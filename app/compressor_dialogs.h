// The compressor chooser and the compression settings dialog that the media
// services call when the user selects the compression.  Both may be called
// from the processing worker: they then run on the window thread while the
// caller waits.
#pragma once

#include <string>
#include <vector>

struct CompressorChoice {
    std::string code;  // four-character code
    std::string name;  // shown to the user
};

// The user picks a compressor, or full frames.  Returns the chosen code,
// "uncompressed" or "cancel".
std::string RunCompressorChooser(const std::vector<CompressorChoice>& choices, const std::string& current);

struct CompressionSettings {
    std::string code;   // four-character code of the compressor
    int quality = 100;  // 0..100
};

// The export's file: the Save dialog of File->Export; empty for Cancel.
std::string RunExportFileDialog();

// Installs the dialogs above as the media services' answers (the compressor
// chooser, the compression settings and the export's file), and removes
// them again.
void InstallMediaDialogs();
void RemoveMediaDialogs();

// The compression settings: compressor and quality.  False when cancelled
// (the settings are then unchanged).
bool RunCompressionSettings(const std::vector<CompressorChoice>& choices, CompressionSettings& settings);
