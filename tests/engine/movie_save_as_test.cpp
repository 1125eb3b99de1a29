/*
 * Checks CMovieEngine::SaveAsName through FileEngine, which opens any existing file without
 * reading it, so moves, copies and extension choices can be seen with small text files. Each test
 * sets the kind in the global SourceInfo before opening, because the extension SaveAsName adds
 * depends on the AVI flag. An open file named newmovie is moved to the typed name while any other
 * open file is copied, and a failed save shows one box and leaves the old file open.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/source_info.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Opens any existing file; the kind comes from the test.
class FileEngine : public CMovieEngine {
public:
    // Every path passed to Open, in call order.
    std::vector<std::string> opened;
    int Open(const std::string& path) override
    {
        // Closes first so a failed open leaves no earlier path behind; path_ is set only when the
        // file exists.
        Close();
        opened.push_back(path);
        if (!fs::exists(path))
            return 0;
        path_ = path;
        return 1;
    }
};

// Byte copy of a string, for writing and comparing file contents.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST(MovieSaveAs, NamesAndExtensions)
{
    // The kind's extension is added only when the typed name lacks it, compared without case:
    // final gets .mov, clip.Avi stays, and x.mov saved as AVI becomes x.mov.avi.
    struct Case {
        bool avi;
        const char* typed;
        const char* saved;
    } cases[] = {
        {false, "final", "final.mov"},
        {false, "final.MOV", "final.MOV"},
        {true, "clip", "clip.avi"},
        {true, "clip.Avi", "clip.Avi"},
        {true, "x.mov", "x.mov.avi"},
    };
    // Each row gets its own recorder and folder, so the moved file and any box belong to that row
    // alone.
    for (const Case& c : cases) {
        testsupport::ScopedRecorder rec;
        std::string dir = TempDir("saveas-names");
        // The open file is named newmovie with the kind's extension; it must be gone after the
        // save, so here SaveAsName moves rather than copies.
        std::string result = dir + (c.avi ? "/newmovie.avi" : "/newmovie.mov");
        WriteFile(result, Bytes("result"));
        FileEngine e;
        Source().ClearKind();
        Source().AviSource = c.avi;
        ASSERT_EQ(e.Open(result), 1);
        EXPECT_EQ(e.SaveAsName(dir + "/" + c.typed), 1) << c.typed;
        EXPECT_EQ(e.GetPath(), dir + "/" + c.saved);
        EXPECT_EQ(ReadFile(dir + "/" + c.saved), Bytes("result"));
        EXPECT_FALSE(fs::exists(result));
        EXPECT_TRUE(rec.ui.boxes.empty());
    }
}

TEST(MovieSaveAs, ReplacesAnExistingFileAndCrossesFileSystems)
{
    testsupport::ScopedRecorder rec;
    Source().ClearKind();
    Source().AviSource = 1;
    std::string dir = TempDir("saveas-replace");
    // keep.avi is longer than the result, so reading back exactly "new" shows no old bytes remain
    // past its end.
    WriteFile(dir + "/newmovie.avi", Bytes("new"));
    WriteFile(dir + "/keep.avi", Bytes("older and longer"));
    FileEngine e;
    ASSERT_EQ(e.Open(dir + "/newmovie.avi"), 1);
    ASSERT_EQ(e.SaveAsName(dir + "/keep.avi"), 1);
    EXPECT_EQ(ReadFile(dir + "/keep.avi"), Bytes("new"));

    // /dev/shm, when present, is usually a separate tmpfs, where a plain rename cannot move the
    // file; the file must still arrive and the source disappear.
    if (fs::exists("/dev/shm") && fs::status("/dev/shm").type() == fs::file_type::directory) {
        // The process id keeps this folder apart from other test runs.
        std::string other = "/dev/shm/plexor-saveas-" + std::to_string(::getpid());
        fs::create_directories(other);
        WriteFile(dir + "/newmovie.avi", Bytes("across"));
        ASSERT_EQ(e.Open(dir + "/newmovie.avi"), 1);
        ASSERT_EQ(e.SaveAsName(other + "/far.avi"), 1);
        EXPECT_EQ(ReadFile(other + "/far.avi"), Bytes("across"));
        EXPECT_FALSE(fs::exists(dir + "/newmovie.avi"));
        fs::remove_all(other);
    }
    EXPECT_TRUE(rec.ui.boxes.empty());
}

TEST(MovieSaveAs, ASourceIsCopiedAndAFailureKeepsEverything)
{
    testsupport::ScopedRecorder rec;
    Source().ClearKind();
    Source().AviSource = 1;
    std::string dir = TempDir("saveas-source");
    WriteFile(dir + "/camera.avi", Bytes("source"));
    FileEngine e;
    ASSERT_EQ(e.Open(dir + "/camera.avi"), 1);
    // camera.avi is not named newmovie, so it is copied and stays in place.
    ASSERT_EQ(e.SaveAsName(dir + "/copy.avi"), 1);
    EXPECT_EQ(ReadFile(dir + "/camera.avi"), Bytes("source"));
    EXPECT_EQ(ReadFile(dir + "/copy.avi"), Bytes("source"));

    WriteFile(dir + "/newmovie.avi", Bytes("result"));
    ASSERT_EQ(e.Open(dir + "/newmovie.avi"), 1);
    // A missing folder makes the move fail: the call returns 0 with one box naming both paths.
    EXPECT_EQ(e.SaveAsName(dir + "/no/such/folder/x.avi"), 0);
    ASSERT_EQ(rec.ui.Errors().size(), 1u);
    EXPECT_EQ(rec.ui.Errors()[0], "Could not rename " + dir + "/newmovie.avi to " + dir +
                                      "/no/such/folder/x.avi\nVolume is read-only or file may be in use\nby another "
                                      "application");
    EXPECT_EQ(e.GetPath(), dir + "/newmovie.avi");   // the old file is open again
    EXPECT_EQ(ReadFile(dir + "/newmovie.avi"), Bytes("result"));
}
