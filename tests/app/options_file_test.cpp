/*
 * Checks the options file, which holds a header line, one line of blank-separated ProcessOptions
 * numbers and then the output folder line. OptionsFile is bound to one path: Create writes a new
 * file and opens it, OpenAtStartup reads an existing one, and Resave rewrites it only after one of
 * those has opened it. LoadOptionsFile and SaveOptionsFile convert the text after the header,
 * which is why the parsing tests pass text without kHeader. ProcessOptionTable, ProcessOptionNames
 * and kProcessOptionCount reach the fields by their place in the line. testsupport::ScopedRecorder
 * collects the warning and error boxes so their text can be compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/options_file.h"
#include "common/test_support.h"

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Returns the file's bytes as a string, so expected text, including every newline, can be compared
// exactly.
std::string Slurp(const std::string& path)
{
    auto b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Written files start with this line; whole-file comparisons prepend it to what follows.
const std::string kHeader = "This file prevents the quick-start guide from appearing, and stores options.\n";

} // namespace

TEST(OptionsFile, DefaultsAreWrittenByteForByte)
{
    std::string dir = TempDir("opt-defaults");
    OptionsFile f(dir + "/noguide");
    ProcessOptions o;
    ASSERT_TRUE(f.Create(o));
    // 33 numbers, indexes 0 to 32, each followed by a blank and ended by a newline, then an empty
    // folder line and its newline.
    EXPECT_EQ(Slurp(dir + "/noguide"),
              kHeader + "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n\n");

    // Fields are set away from their defaults first, so comparing with ProcessOptions{} proves
    // that loading overwrote them, including emptying the folder.
    ProcessOptions back;
    back.DeInterlace = 1;
    back.OutputFolder = "x";
    OptionsFile reader(dir + "/noguide");
    ASSERT_TRUE(reader.OpenAtStartup(back));
    EXPECT_EQ(back, ProcessOptions{});
}

// EXPECT_EQ(back, o) holds only if every value set here is inside the range the loader clamps to,
// so none is changed on reading.
TEST(OptionsFile, RoundTripKeepsEveryValueAndTheWholeFolder)
{
    std::string dir = TempDir("opt-roundtrip");
    ProcessOptions o;
    o.CropLetterbox = 1;
    o.MotionSensitivity = 1000;
    o.Reserved8 = -77;
    o.Reserved9 = 12345;
    o.GrainAmount = 100;
    o.DelayAudio = -300;
    o.BlurAmount = 3;
    o.ResizeWidth = 16;
    o.ResizeHeight = 1200;
    o.OutputFolder = "  /media/out dir/x";   // leading blanks and a last character kept
    OptionsFile f(dir + "/noguide");
    ASSERT_TRUE(f.Create(o));
    ProcessOptions back;
    // A second OptionsFile on the same path reads what the first one wrote.
    ASSERT_TRUE(OptionsFile(dir + "/noguide").OpenAtStartup(back));
    EXPECT_EQ(back, o);
}

// Each case writes the default line with one number replaced, loads it and checks the result. For
// example, index 6 turns 5000 into 1000 and -4 into 0, index 28 turns 0 into 1 and 4 into 3, and
// index 31 turns 3000 into 1920 and 15 into 16. Index 31 also turns 721 into 720, and index 32
// turns 1081 into 1080, so even a value inside the range can change. Indexes 8 and 9 keep -5 and
// 99 as they are.
TEST(OptionsFile, ValuesAreBroughtIntoThePagesRanges)
{
    struct Case {
        int index;
        int32_t stored;
        int32_t loaded;
    } cases[] = {
        {0, 2, 1},       {2, -1, 1},       {6, 5000, 1000},  {6, -4, 0},     {11, 0, 1},    {11, 101, 100},
        {13, -9, 1},     {18, 7, 4},       {18, -1, 0},      {20, 1000, 300}, {20, -301, -300}, {28, 0, 1},
        {28, 4, 3},      {31, 3000, 1920}, {31, 15, 16},     {31, 721, 720}, {32, 1081, 1080}, {32, 5000, 1200},
        {8, -5, -5},     {9, 99, 99},
    };
    for (const Case& c : cases) {
        ProcessOptions defaults;
        std::string line;
        // The pointer-to-member table gives each field its default in file order, except the one
        // under test.
        for (int i = 0; i < kProcessOptionCount; i++)
            line += std::to_string(i == c.index ? c.stored : defaults.*ProcessOptionTable[i]) + " ";
        ProcessOptions o;
        // The folder line comes after the numbers, so it still has to load even when one of them
        // was clamped.
        LoadOptionsFile(line + "\n/out\n", o);
        EXPECT_EQ(o.*ProcessOptionTable[c.index], c.loaded) << ProcessOptionNames[c.index] << " " << c.stored;
        EXPECT_EQ(o.OutputFolder, "/out");
    }
}

// Each text stands for what follows the header. Seven numbers leave the later fields at their
// defaults and still find the folder on the next line. In "0 0 1 x 5 5 5" reading stops at x, so
// sensitivity keeps 50 and the rest of that line becomes the folder. A folder without a final
// newline runs to the end of the text, and with CRLF the carriage return is dropped. The huge
// first number overflows int32 but loads as a switch that is on.
TEST(OptionsFile, ShortAndDamagedFiles)
{
    struct Case {
        const char* text;
        int32_t deinterlace;      // option 2
        int32_t sensitivity;      // option 6
        const char* folder;
    } cases[] = {
        {"", 0, 50, ""},                                 // header only
        {"0 0 1 0 0 0 70\n/media/a\n", 1, 70, "/media/a"},  // seven numbers, then the folder
        {"0 0 1 x 5 5 5\n", 1, 50, "x 5 5 5"},           // stops at the first non-number
        {"0 0 1 0 0 0 60 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n/no/line/end", 1, 60,
         "/no/line/end"},
        {"0 0 1 0 0 0 60 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \r\n/dos\r\n", 1, 60, "/dos"},
        {"99999999999999999999 0 1", 1, 50, ""},          // a huge number is taken as a switch, on
    };
    for (const Case& c : cases) {
        ProcessOptions o;
        LoadOptionsFile(c.text, o);
        EXPECT_EQ(o.DeInterlace, c.deinterlace) << c.text;
        EXPECT_EQ(o.MotionSensitivity, c.sensitivity) << c.text;
        EXPECT_EQ(o.OutputFolder, c.folder) << c.text;
    }
    // A 300-character folder line is cut to its first 255 characters.
    ProcessOptions o;
    LoadOptionsFile("0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 1440 1080 \n" +
                        std::string(300, 'a') + "\n",
                    o);
    EXPECT_EQ(o.OutputFolder, std::string(255, 'a'));
}

// Before Create or OpenAtStartup, Resave creates nothing. Afterwards, a Resave with a shorter
// folder must replace the whole file: the exact comparison shows that no tail of the 200 'z'
// characters is left behind.
TEST(OptionsFile, RewriteReplacesTheWholeFileAndOnlyWhenOpen)
{
    std::string dir = TempDir("opt-rewrite");
    std::string path = dir + "/noguide";
    OptionsFile f(path);
    ProcessOptions o;
    f.Resave(o);   // not open yet: nothing is written
    EXPECT_FALSE(std::filesystem::exists(path));

    o.OutputFolder = std::string(200, 'z');
    ASSERT_TRUE(f.Create(o));
    o.OutputFolder = "/short";
    f.Resave(o);
    EXPECT_EQ(Slurp(path), kHeader + SaveOptionsFile(o));
    ProcessOptions back;
    ASSERT_TRUE(OptionsFile(path).OpenAtStartup(back));
    EXPECT_EQ(back.OutputFolder, "/short");
}

// A missing file makes OpenAtStartup return false, leaves the options at their defaults and shows
// no box.
TEST(OptionsFile, AbsentFileLeavesDefaultsAndCreationFailureIsReported)
{
    testsupport::ScopedRecorder rec;
    ProcessOptions o;
    OptionsFile missing(TempDir("opt-missing") + "/noguide");
    EXPECT_FALSE(missing.OpenAtStartup(o));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(o, ProcessOptions{});
    EXPECT_TRUE(rec.ui.boxes.empty());

    // /dev/null is not a folder, so nothing can be created under it; exactly one error box
    // results.
    OptionsFile bad("/dev/null/plexor/noguide");
    EXPECT_FALSE(bad.Create(o));
    EXPECT_FALSE(bad.IsOpen());
    ASSERT_EQ(rec.ui.Errors().size(), 1u);
    EXPECT_EQ(rec.ui.Errors()[0], "Could not create noguide file -- application on read-only drive?");
}

// Unlike the default line, this numbers line has 1 at index 26.
TEST(OptionsFile, AFolderWithAControlCharacterIsNotUsed)
{
    const std::string dir = TempDir("opt-control");
    const std::string numbers = "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 0 1 0 1 0 0 1440 1080 \n";
    // The folders hold NUL, tab, ESC, a carriage return in mid-line (not a CRLF ending) and DEL.
    // The std::string constructor keeps the NUL byte in the text.
    const std::string folders[] = {dir + "/victim" + std::string(1, '\0') + "/out", "/out\tdir", "/out\x1b[2Jdir",
                                   "/out\rdir", "/out\x7f"};
    for (const std::string& folder : folders) {
        testsupport::ScopedRecorder rec;
        std::string text = kHeader + numbers + folder + "\n";
        // The file is written by hand, header included, because Create could not store such a
        // folder.
        testsupport::WriteFile(dir + "/noguide", std::vector<uint8_t>(text.begin(), text.end()));
        ProcessOptions o;
        OptionsFile f(dir + "/noguide");
        ASSERT_TRUE(f.OpenAtStartup(o));
        EXPECT_EQ(o.OutputFolder, "");
        EXPECT_EQ(o.UserSelectsOutputFolder, 1);
        EXPECT_EQ(rec.ui.Warnings(), std::vector<std::string>{"The output folder in " + dir +
                                                              "/noguide holds a control character and is not "
                                                              "used\nPress OK to continue."});
    }
    // Blanks and other printable characters stay.
    ProcessOptions o;
    // Blanks, parentheses and the two bytes of a UTF-8 é count as printable and stay in the
    // folder.
    EXPECT_TRUE(LoadOptionsFile(numbers + " /media/my out (2)/\xc3\xa9\n", o));
    EXPECT_EQ(o.OutputFolder, " /media/my out (2)/\xc3\xa9");
}

TEST(OptionsFile, SavingRespectsReadOnlyFilesLinksAndFolders)
{
    namespace fs = std::filesystem;
    testsupport::ScopedRecorder rec;
    ProcessOptions changed;
    changed.DeInterlace = 1;

    // A read-only file stays as it is; the user hears of it once.
    const std::string dir = TempDir("opt-readonly");
    OptionsFile ro(dir + "/noguide");
    ASSERT_TRUE(ro.Create(ProcessOptions{}));
    const std::string before = Slurp(dir + "/noguide");
    // The permissions are changed after Create, so ro is already open when the Resave calls come.
    fs::permissions(dir + "/noguide", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Two Resave calls, but exactly one warning is expected.
    ro.Resave(changed);
    ro.Resave(changed);
    EXPECT_EQ(Slurp(dir + "/noguide"), before);
    EXPECT_EQ(fs::status(dir + "/noguide").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(rec.ui.Warnings(), std::vector<std::string>{"The options file " + dir +
                                                          "/noguide is read-only: the options are not "
                                                          "saved\nPress OK to continue."});

    // A link is written through to its target, and its target keeps its
    // permissions.
    rec.ui.boxes.clear();
    const std::string linked = TempDir("opt-link");
    fs::create_directories(linked + "/real");
    ASSERT_TRUE(OptionsFile(linked + "/real/noguide").Create(ProcessOptions{}));
    // 0600 on the target shows that the write through the link keeps the target's mode.
    fs::permissions(linked + "/real/noguide", fs::perms::owner_read | fs::perms::owner_write);
    // The link target is relative, so it is resolved from the link's folder.
    fs::create_symlink("real/noguide", linked + "/noguide");
    OptionsFile viaLink(linked + "/noguide");
    ProcessOptions o;
    ASSERT_TRUE(viaLink.OpenAtStartup(o));
    viaLink.Resave(changed);
    EXPECT_TRUE(fs::is_symlink(linked + "/noguide"));
    ProcessOptions back;
    ASSERT_TRUE(OptionsFile(linked + "/real/noguide").OpenAtStartup(back));
    EXPECT_EQ(back, changed);
    EXPECT_EQ(fs::status(linked + "/real/noguide").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A folder of the name is no options file, and is not replaced by one.
    const std::string folder = TempDir("opt-folder");
    // A folder named noguide fails both to open and to be created, stays a folder, and yields the
    // same error box as an unwritable location.
    fs::create_directories(folder + "/noguide");
    OptionsFile notAFile(folder + "/noguide");
    EXPECT_FALSE(notAFile.OpenAtStartup(o));
    EXPECT_FALSE(notAFile.IsOpen());
    EXPECT_FALSE(notAFile.Create(changed));
    EXPECT_TRUE(fs::is_directory(folder + "/noguide"));
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"Could not create noguide file -- application on read-only "
                                                        "drive?"});
}

// Precedence is PLEXOR_CONFIG_DIR (the name is joined to it directly), then XDG_CONFIG_HOME plus
// "/plexor", then HOME plus "/.config/plexor".
TEST(OptionsFile, LocationFollowsTheEnvironment)
{
    // Each variable is unset before the next is tried, so that the one earlier in precedence does
    // not win.
    setenv("PLEXOR_CONFIG_DIR", "/cfg/dir", 1);
    EXPECT_EQ(OptionsFilePath(), "/cfg/dir/noguide");
    unsetenv("PLEXOR_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(OptionsFilePath(), "/xdg/plexor/noguide");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(OptionsFilePath(), "/home/u/.config/plexor/noguide");
}
