// The MPEG-2 source: the open file, the decode thread that reads, decodes
// and hands over its pictures, and the entry points that steer it (open,
// close, play and pause, seek, single step, the start of a conversion's
// decode) and check the processing mode of a conversion.  One per process
// (installed through SetMpegImport); its state lives in the object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/mpeg_player_seam.h"
#include "mpeg/ac3_decoder.h"
#include "mpeg/ac3_track_decoder.h"
#include "mpeg/mpeg_sound_output.h"
#include "mpeg/picture_handoff.h"
#include "mpeg/stream_reader.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_syntax.h"

namespace mpeg {

// The demultiplexer's view of our AC-3 decoder.
class Ac3DemuxDecoder : public Ac3TrackDecoder {
public:
    void InitTracks() override { decoder_.InitTracks(); }
    int DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int track, int* used) override
    {
        return decoder_.DecodeTrackBuffer(bytes, count, produced, track, used);
    }
    const uint8_t* TrackOutput(int track) const override { return decoder_.TrackOutput(track); }

private:
    Ac3Decoder decoder_;
};

// The texts of the processing modes that MPEG-2 sources refuse, by mode.
const char* ProcessModeName(int mode);

class MpegSourceControl : public MpegImport {
public:
    MpegSourceControl();
    ~MpegSourceControl() override;
    MpegSourceControl(const MpegSourceControl&) = delete;
    MpegSourceControl& operator=(const MpegSourceControl&) = delete;

    int Open(const std::string& path) override;
    void Close() override;
    void Shutdown() override;
    void ForgetFile() override;
    void PlayPause(bool preview) override;
    void Seek(int percent) override;
    void StepForward() override;
    void StartDecodeForRun(const MpegRunOutput& output) override;
    bool IsRunning() override { return running_ != 0; }
    void WaitWhileRunning() override;
    void SetColorRange() override;
    int CheckProcessMode() override;
    MpegStreamFacts Facts() override;
    int ExtractTransportAudio(const std::string& source, const std::string& mp2Path) override;
    int DecodeMpegAudio(const std::string& mp2Path, const std::string& aiffPath) override;
    int LastRunStatus() override { return lastRunStatus_; }

    int ProcessMode() const { return processMode_; }
    int DisplayCounter() const { return hand_.displayCounter; }
    // Use the SSE2 conversion (the plain one gives the same bitmaps).
    void SetSimd(bool on) { simd_ = on; }
    // Trace lines of the reader and the decode thread on standard error.
    void SetTrace(bool on) { trace_ = on; }

private:
    bool FileOpen() const { return reader_ && reader_->IsOpen(); }
    // Joins a thread that has ended, then starts the decode in locateMode.
    bool Start(int locateMode, bool forRun);
    // Waits for the decode thread to end; the window thread keeps serving
    // the calls queued for it meanwhile.
    void Join();
    void DecodeThread(int locateMode, bool forRun);
    bool FindSequence();
    void FinishOutput(bool forRun);

    std::mutex m_;
    std::condition_variable ended_;
    std::mutex threadMutex_;   // the thread object: started and joined under it
    std::thread thread_;
    std::atomic<int> running_{0};
    std::atomic<int> locateMode_{0};   // of the decode that runs
    std::atomic<int> processMode_{0};
    std::atomic<int> lastRunStatus_{0};
    std::atomic<bool> starting_{false};
    HandOffControl hand_;

    // Used by the decode thread while it runs, else by the entry points.
    std::unique_ptr<MpegStreamReader> reader_;
    std::unique_ptr<VideoSyntax> syntax_;
    std::unique_ptr<PictureHandOff> handOff_;
    std::unique_ptr<VideoDecoder> decoder_;
    Ac3DemuxDecoder ac3_;
    RunSoundOutput sound_;
    int64_t total_ = 0;
    int64_t target_ = 0;
    int lastSeek_ = 0;
    int64_t continueSector_ = 0;
    bool sequenceSeen_ = false;
    MpegRunOutput runOutput_;
    bool simd_ = true;
    bool trace_ = false;

    // What the decodes found (read by other threads).
    MpegStreamFacts facts_;
};

} // namespace mpeg

// Installs the process's MPEG-2 source control (once; later calls keep it).
void InstallMpegImport();
