// Complete runs as the window starts them: the log of a run, the
// target search and its questions, refusals with MsgNoTargetFound and MsgDoesNotFit,
// replacement failures that must leave the user's files intact, and no
// temporary file left behind whatever the outcome.
#include "PatcherTestSupport.h"
#include "PlatFaults.h"

#include <errno.h>
#include <algorithm>
#include <string.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

using pw::Bytes;


class RunsTest : public PatcherTest {
protected:
    Bytes A1 = Data(11, 3000), A2, B1 = Data(12, 40000), B2;
    void SetUp() override
    {
        PatcherTest::SetUp();
        A2 = A1;
        A2.insert(A2.begin() + 10, 50, 3);
        B2 = B1;
        B2.erase(B2.begin() + 2000, B2.begin() + 2500);
        B2[30000] ^= 0xFF;
    }
    pw::PayloadPlan MultiPlan()
    {
        pw::PayloadPlan s;
        s.Info = "multi";
        s.Records.push_back(pw::PatchedFileRecord("a.txt", A2, {pw::SimpleVariant(A1, A2)}));
        pw::RecordPlan b = pw::PatchedFileRecord("bin\\b.dat", B2, {pw::SimpleVariant(B1, B2)});
        b.NewTime = 0x5A8B6000;
        s.Records.push_back(b);
        s.Records.push_back(pw::EmbeddedFileRecord("docs/new.txt", Text("new file"), 0x5A8B6123));
        return s;
    }
    pw::PayloadPlan SinglePlan(bool optional = false)
    {
        pw::PayloadPlan s;
        s.LayoutMode = pw::SingleFile;
        s.Records.push_back(pw::PatchedFileRecord("", B2, {pw::SimpleVariant(B1, B2)}, pw::Range(), optional));
        return s;
    }
    void InstallVersion1()
    {
        ASSERT_TRUE(WriteFile(InApp("a.txt"), A1));
        ForceFolders(InApp("bin\\x").c_str());
        ASSERT_TRUE(WriteFile(InApp("bin\\b.dat"), B1));
    }
    std::string Line33(const std::string &shown)
    {
        return "檢查是否這升級程式能夠套用到〔" + shown + "〕...           ";
    }
};

TEST_F(RunsTest, MultiFileApply)
{
    UsePayload(MultiPlan());
    InstallVersion1();
    EXPECT_EQ(RunApplied, Run(App));
    std::vector<std::string> expected = {
        Line33(App),
        "Checking patchinfo for file \"a.txt\": (ok)",
        "Checking patchinfo for file \"bin\\b.dat\": (ok)",
        "Skipping embedded file \"docs/new.txt\".",
        "",
        "Tests Ok. Now applying the patch.",
        "",
        "Patching file \"a.txt\": (ok)",
        "Patching file \"bin\\b.dat\": (ok)",
        "Writing embedded file \"docs/new.txt\".",
        "",
        "太好了，升級程式已套用成功了。",
    };
    EXPECT_EQ(expected, Shown.Log);
    EXPECT_TRUE(Shown.Boxes.empty());
    EXPECT_TRUE(Shown.Questions.empty());
    EXPECT_EQ(A2, FileBytes(InApp("a.txt")));
    EXPECT_EQ(B2, FileBytes(InApp("bin\\b.dat")));
    EXPECT_EQ(A1, FileBytes(InApp("backup\\a.txt")));
    EXPECT_EQ(B1, FileBytes(InApp("backup\\bin\\b.dat")));
    EXPECT_EQ(Text("new file"), FileBytes(InApp("docs\\new.txt")));
    EXPECT_EQ(0x5A8B6000u, PlatGetDosTime(InApp("bin\\b.dat").c_str()));
    EXPECT_EQ(0x5A8B6123u, PlatGetDosTime(InApp("docs\\new.txt").c_str()));
    EXPECT_EQ(0, TempFilesLeft());
    EXPECT_EQ(App, Shown.TargetField);
    EXPECT_EQ(Idle, RunState);

    // Again: everything is up to date, the backups stay as they were.
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ("Checking patchinfo for file \"a.txt\": (ok, already updated)", Shown.Log[1]);
    EXPECT_EQ(A1, FileBytes(InApp("backup\\a.txt")));
    EXPECT_EQ(B1, FileBytes(InApp("backup\\bin\\b.dat")));
    EXPECT_EQ(0, TempFilesLeft());
}

// The apply pass writes each product beside its target and renames it
// into place.  Where it cannot (here the target's folder does not exist
// yet), the product goes to the temporary folder and is copied: the
// same result, stamped, with nothing left in either place.
TEST_F(RunsTest, ProductsReachTheirTargetsFromEitherFolder)
{
    pw::PayloadPlan s;
    pw::RecordPlan beside = pw::PatchedFileRecord("bin\\b.dat", B2, {pw::SimpleVariant(B1, B2)});
    beside.NewTime = 0x5A8B6000;
    pw::RecordPlan elsewhere =
        pw::PatchedFileRecord("new\\sub\\c.dat", A2, {pw::SimpleVariant(A1, A2, "a.txt")});
    elsewhere.NewTime = 0x5A8B6042;
    s.Records = {beside, elsewhere};
    UsePayload(s);
    InstallVersion1();
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(B2, FileBytes(InApp("bin\\b.dat")));
    EXPECT_EQ(B1, FileBytes(InApp("backup\\bin\\b.dat")));
    EXPECT_EQ(0x5A8B6000u, PlatGetDosTime(InApp("bin\\b.dat").c_str()));
    EXPECT_EQ(A2, FileBytes(InApp("new\\sub\\c.dat")));
    EXPECT_EQ(0x5A8B6042u, PlatGetDosTime(InApp("new\\sub\\c.dat").c_str()));
    EXPECT_EQ(A1, FileBytes(InApp("a.txt")));
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(RunsTest, ChosenFileMeansItsFolder)
{
    UsePayload(MultiPlan());
    InstallVersion1();
    EXPECT_EQ(RunApplied, Run(InApp("a.txt")));
    EXPECT_EQ(A2, FileBytes(InApp("a.txt")));
    EXPECT_EQ(B2, FileBytes(InApp("bin\\b.dat")));
}

// A file from before the run at a backup's name is never deleted: it
// may be an older backup, or a file of the software itself.  It stays,
// the replaced version is kept beside it, and the log says where.
TEST_F(RunsTest, FileAtTheBackupNameStaysAndTheBackupIsKeptBesideIt)
{
    UsePayload(MultiPlan());
    InstallVersion1();
    ForceFolders(InApp("backup\\x").c_str());
    ASSERT_TRUE(WriteFile(InApp("backup\\a.txt"), Text("ancient")));
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(Text("ancient"), FileBytes(InApp("backup\\a.txt")));
    EXPECT_EQ(A1, FileBytes(InApp("backup\\TRQ0.old")));
    EXPECT_EQ(A2, FileBytes(InApp("a.txt")));
    std::vector<std::string> expected = {
        "Patching file \"a.txt\": (ok)",
        "The backup folder already holds a file named \"a.txt\"; it stays as it is, and",
        "the replaced version was kept as:",
        InApp("backup\\TRQ0.old"),
        "Patching file \"bin\\b.dat\": (ok)",
    };
    auto at = std::find(Shown.Log.begin(), Shown.Log.end(), expected[0]);
    ASSERT_NE(Shown.Log.end(), at);
    EXPECT_EQ(expected, std::vector<std::string>(at, at + std::min<size_t>(5, Shown.Log.end() - at)));
}

// A backup folder named like a folder of the software ("bin"), and an
// embedded app.dat over the installed one: the backup path is the live
// bin\app.dat, which no record names.  It must survive the run.
TEST_F(RunsTest, BackupFolderNamedLikeAnInstalledFolderLosesNothing)
{
    pw::PayloadPlan s;
    s.BackupFolder = "bin";
    s.Records.push_back(pw::EmbeddedFileRecord("app.dat", Text("new app data")));
    UsePayload(s);
    ASSERT_TRUE(WriteFile(InApp("app.dat"), Text("old app data")));
    ForceFolders(InApp("bin\\x").c_str());
    ASSERT_TRUE(WriteFile(InApp("bin\\app.dat"), Text("live, named by no record")));
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(Text("live, named by no record"), FileBytes(InApp("bin\\app.dat")));
    EXPECT_EQ(Text("new app data"), FileBytes(InApp("app.dat")));
    EXPECT_EQ(Text("old app data"), FileBytes(InApp("bin\\TRQ0.old")));
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(RunsTest, PatchThatDoesNotFit)
{
    UsePayload(MultiPlan());
    InstallVersion1();
    ASSERT_TRUE(WriteFile(InApp("bin\\b.dat"), Text("something else")));
    std::string error;
    EXPECT_EQ(RunRefused, Run(App, &error));
    std::string refusal = "錯誤發生，升級程式不可以套用至〔" + App + "〕。";
    EXPECT_EQ(refusal, error);
    std::vector<std::string> expected = {
        Line33(App),
        "Checking patchinfo for file \"a.txt\": (ok)",
        "Checking patchinfo for file \"bin\\b.dat\": (no matching source)",
        "Error, cannot create new file, but patched software won't work without it.",
        refusal,
    };
    EXPECT_EQ(expected, Shown.Log);
    ASSERT_EQ(1u, Shown.Boxes.size());
    EXPECT_EQ("錯誤|" + refusal, Shown.Boxes[0]);
    EXPECT_EQ(A1, FileBytes(InApp("a.txt")));     // nothing was changed
    EXPECT_FALSE(IsFolder(InApp("backup")));
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(RunsTest, SingleFileLayout)
{
    UsePayload(SinglePlan());
    std::string target = InApp("b.dat");
    ASSERT_TRUE(WriteFile(target, B1));
    EXPECT_EQ(RunApplied, Run(target));
    std::vector<std::string> expected = {
        Line33(target), "", "Tests Ok. Now applying the patch.", "",
        "Patching file \"" + target + "\": (ok)", "", "太好了，升級程式已套用成功了。",
    };
    EXPECT_EQ(expected, Shown.Log);
    EXPECT_EQ(B2, FileBytes(target));
    EXPECT_FALSE(IsFolder(InApp("backup")));       // no backups in this layout
    EXPECT_EQ(0, TempFilesLeft());
    // Nothing left beside the target either.
    int entries = 0;
    PlatListFolder(App.c_str(), [](const char *name, int, void *n) {
        if (name[0] != '.') ++*(int *)n;
        return 0;
    }, &entries);
    EXPECT_EQ(1, entries);
}

TEST_F(RunsTest, SingleFileOptionalWithoutSource)
{
    UsePayload(SinglePlan(true));
    std::string target = InApp("b.dat");
    ASSERT_TRUE(WriteFile(target, Text("unrelated")));
    EXPECT_EQ(RunApplied, Run(target));
    // The warning continues the line written last (MsgCheckingTarget's).
    EXPECT_EQ(Line33(target) + "(no matching source)", Shown.Log[0]);
    EXPECT_EQ("Warning, cannot create new file, but patched software will work without it.",
              Shown.Log[1]);
    EXPECT_EQ(Text("unrelated"), FileBytes(target));
}

TEST_F(RunsTest, SingleFileSearchOfAFolder)
{
    UsePayload(SinglePlan());
    ASSERT_TRUE(WriteFile(InApp("other.dat"), Text("nope")));
    ASSERT_TRUE(WriteFile(InApp("b.dat"), B1));
    ForceFolders(InApp("sub\\b.dat").c_str());
    ASSERT_TRUE(WriteFile(InApp("sub\\b.dat"), B1));   // subfolders are not entered

    // Declined: MsgNoTargetFound, the file untouched.
    std::string error;
    EXPECT_EQ(RunRefused, Run(App, &error));
    EXPECT_EQ(Msg(MsgNoTargetFound), error);
    ASSERT_EQ(1u, Shown.Questions.size());
    EXPECT_EQ("找到升級程式目標|這升級程式能被套用到〔" + InApp("b.dat") +
                  "〕。你要套用升級程式嗎？",
              Shown.Questions[0]);
    EXPECT_EQ(B1, FileBytes(InApp("b.dat")));
    EXPECT_EQ(App, std::string(SourceRoot));       // put back after the search
    EXPECT_EQ(0, TempFilesLeft());

    // Accepted: applied there, without the logged check pass.
    Shown.Questions.clear();
    Shown.Answers = {true};
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(B2, FileBytes(InApp("b.dat")));
    EXPECT_EQ(B1, FileBytes(InApp("sub\\b.dat")));
    EXPECT_EQ(InApp("b.dat"), Shown.TargetField);
    EXPECT_EQ("Tests Ok. Now applying the patch.", Shown.Log[2]);
}

TEST_F(RunsTest, MultiFileSearchOffersFolders)
{
    UsePayload(MultiPlan());
    std::string place = InApp("v1");
    PlatMakeFolder(place.c_str());
    ASSERT_TRUE(WriteFile(place + "\\a.txt", A1));
    ForceFolders((place + "\\bin\\x").c_str());
    ASSERT_TRUE(WriteFile(place + "\\bin\\b.dat", B1));
    ASSERT_TRUE(WriteFile(InApp("a.txt"), A1));        // files are never offered

    SearchForTarget = true;                             // as at start-up
    Shown.Answers = {true};
    EXPECT_EQ(RunApplied, Run(App));
    ASSERT_EQ(1u, Shown.Questions.size());
    EXPECT_NE(std::string::npos, Shown.Questions[0].find(place));
    EXPECT_EQ(B2, FileBytes(place + "\\bin\\b.dat"));
    EXPECT_EQ(A1, FileBytes(InApp("a.txt")));
}

TEST_F(RunsTest, WindowStateAfterARun)
{
    // A failed run leaves everything available for another attempt.
    UsePayload(MultiPlan());
    Shown.TargetField = App;
    EXPECT_EQ(RunRefused, Run(App));
    EXPECT_TRUE(Shown.Hidden.empty());
    EXPECT_TRUE(Shown.Enabled[UiApplyButton]);
    EXPECT_TRUE(Shown.Enabled[UiExitButton]);
    EXPECT_FALSE(Shown.Busy);
    EXPECT_EQ(Idle, RunState);
    EXPECT_EQ("結束", Shown.ExitCaption);

    // A successful one hides Apply and disables Browse and the field.
    InstallVersion1();
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(std::vector<int>({UiApplyButton}), Shown.Hidden);
    EXPECT_FALSE(Shown.Enabled[UiBrowseButton]);
    EXPECT_FALSE(Shown.Enabled[UiTargetField]);

    // Idle with an empty target field: Apply is disabled.
    Shown.TargetField.clear();
    SetRunState(Idle);
    EXPECT_FALSE(Shown.Enabled[UiApplyButton]);
}

TEST_F(RunsTest, StoppedSearchFindsNothing)
{
    // The user confirmed closing the window: the search ends at the next
    // entry and the run ends with MsgNoTargetFound.
    UsePayload(SinglePlan());
    ASSERT_TRUE(WriteFile(InApp("b.dat"), B1));
    StopRequested = true;
    Shown.Answers = {true};
    std::string error;
    EXPECT_EQ(RunRefused, Run(App, &error));
    EXPECT_EQ(Msg(MsgNoTargetFound), error);
    EXPECT_TRUE(Shown.Questions.empty());
    EXPECT_EQ(B1, FileBytes(InApp("b.dat")));
}

TEST_F(RunsTest, UnreadableRegistryLocationKeepsTheUsersTarget)
{
    pw::PayloadPlan s = MultiPlan();
    s.RegistryKey = "Software\\NoSuchVendor\\NoSuchProduct";
    s.RegistryValue = "Path";
    UsePayload(s);
    InstallVersion1();
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_EQ(A2, FileBytes(InApp("a.txt")));
}

TEST_F(RunsTest, StartUpTargetThatFitsIsAppliedWithoutQuestions)
{
    UsePayload(MultiPlan());
    InstallVersion1();
    SearchForTarget = true;
    EXPECT_EQ(RunApplied, Run(App));
    EXPECT_TRUE(Shown.Questions.empty());
    EXPECT_EQ(std::vector<std::string>({Line33(App), "", "Tests Ok. Now applying the patch.", ""}),
              std::vector<std::string>(Shown.Log.begin(), Shown.Log.begin() + 4));
}

TEST_F(RunsTest, LoadFailureEndsTheRun)
{
    UsePayload(Text("not a patch at all, just text"));
    std::string error;
    EXPECT_EQ(RunFailed, Run(App, &error));
    EXPECT_EQ(Msg(MsgPatchUnreadable), error);
    EXPECT_EQ(Lines(Msg(MsgPatchUnreadable)), Shown.Log);
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(RunsTest, TargetThatCannotBeWritten)
{
    // The new version's name is taken by a folder: the copy cannot be
    // created.  The old version comes back from the backup folder.
    InstallVersion1();
    pw::PayloadPlan s = MultiPlan();
    s.Records.erase(s.Records.begin() + 1);
    s.Records[0] = pw::PatchedFileRecord("a.txt", A2, {pw::SimpleVariant(A1, A2, "old.txt")});
    UsePayload(s);
    ASSERT_TRUE(WriteFile(InApp("old.txt"), A1));
    ASSERT_TRUE(PlatDeleteFile(InApp("a.txt").c_str()));
    PlatMakeFolder(InApp("a.txt").c_str());
    std::string error;
    EXPECT_EQ(RunFailed, Run(App, &error));
    EXPECT_EQ(Msg(MsgCannotReplace), DropCause(error, Msg(MsgCannotReplace)));
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(RunsTest, MultiFileCopyFailureRestoresTheOldVersion)
{
    // CopyIntoPlace with a product that vanished: MsgOpenTempFailed, and the
    // old version set aside in the backup folder is back in place.
    UsePayload(MultiPlan());
    LoadPatch();
    ASSERT_TRUE(WriteFile(InApp("x.dat"), Text("old")));
    strcpy(TargetRoot, App.c_str());
    strcpy(CurrentName, "x.dat");
    char backup[TEXT_CAP];
    ASSERT_TRUE(MoveToBackup(InApp("x.dat").c_str(), backup));
    EXPECT_FALSE(Exists(InApp("x.dat")));
    const std::string message = "Error, opening temp file failed!";
    EXPECT_EQ(message, DropCause(ErrorOf([&] {
                  CopyIntoPlace(Path("gone.tmp").c_str(), InApp("x.dat").c_str(), backup);
              }), message));
    EXPECT_EQ(Text("old"), FileBytes(InApp("x.dat")));
}

// The old version cannot go back under its name (something else took
// the name meanwhile, here a folder): the error tells where it stays,
// and it is still there, whole.
TEST_F(RunsTest, OldVersionThatCannotGoBackIsNamed)
{
    UsePayload(MultiPlan());
    LoadPatch();
    ASSERT_TRUE(WriteFile(InApp("x.dat"), Text("old")));
    ASSERT_TRUE(WriteFile(Path("product.tmp"), Text("new")));
    strcpy(TargetRoot, App.c_str());
    strcpy(CurrentName, "x.dat");
    char backup[TEXT_CAP];
    ASSERT_TRUE(MoveToBackup(InApp("x.dat").c_str(), backup));
    ForceFolders(InApp("x.dat\\in the way").c_str());
    std::string text = ErrorOf([&] {
        CopyIntoPlace(Path("product.tmp").c_str(), InApp("x.dat").c_str(), backup);
    });
    char where[MESSAGE_CAP];
    MessageText(MsgOldVersionLeftAt, where);
    EXPECT_EQ(Msg(MsgCannotReplace) + where + backup, DropCause(text, Msg(MsgCannotReplace)));
    EXPECT_EQ(Text("old"), FileBytes(backup));
}

// The new version cannot be written and the old one is refused its way
// back from the backup folder (the platform fault seam makes both
// fail): the run fails naming the path where the old version stays,
// and it is there, whole.  For a patched file and for an embedded one.
TEST_F(RunsTest, RefusedPutBackNamesWhereTheOldVersionStays)
{
    struct Case {
        const char *what;
        const char *file;           /* the record whose write fails */
        int putBackRename;          /* which rename of the file's name puts it back */
        PatchMessage message;
    } cases[] = {
        {"patched file", "b.dat", 2, MsgCannotReplace},
        {"embedded file", "new.txt", 2, MsgWriteFileFailed},
    };
    char where[MESSAGE_CAP];
    MessageText(MsgOldVersionLeftAt, where);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        App = Root + c.file;            // a fresh installation per case
        ASSERT_TRUE(PlatMakeFolder(App.c_str()));
        UsePayload(MultiPlan());
        InstallVersion1();
        ForceFolders(InApp("docs\\x").c_str());
        ASSERT_TRUE(WriteFile(InApp("docs\\new.txt"), Text("old doc")));
        Bytes old = FileBytes(InApp(std::string(c.file) == "b.dat" ? "bin\\b.dat" : "docs\\new.txt"));
        // The first rename of the name moves the old version to the
        // backup folder; the one that would bring it back is refused.
        ClearPlatFaults();
        FailPlatCalls(FaultCreate, c.file, 1);
        FailPlatCalls(FaultRename, c.file, c.putBackRename);
        // Products are renamed into place from beside their targets;
        // refused, they are copied, and the copy is what fails here
        // (a.txt's and b.dat's products: two refusals).
        FailPlatCalls(FaultRename, ".tmp", 1, 2);
        std::string error;
        EXPECT_EQ(RunFailed, Run(App, &error));
        EXPECT_EQ(4, PlatFaultsMade());
        ClearPlatFaults();

        // The step's message (with the system's words where it does not
        // name the cause itself), then where the old version stays.
        ASSERT_EQ(0u, error.find(Msg(c.message))) << error;
        size_t at = error.find(where);
        ASSERT_NE(std::string::npos, at) << error;
        std::string left = error.substr(at + strlen(where));
        EXPECT_NE(std::string::npos, left.find("backup")) << left;
        EXPECT_EQ(old, FileBytes(left));
        EXPECT_EQ(0, TempFilesLeft());
    }
}

#ifndef _WIN32
// A write that fails in the middle of the copy (the file-size limit
// stands in for a full disk): MsgCannotReplace, no truncated target, the old
// version back under its name.
TEST_F(RunsTest, CopyFailingHalfWayLeavesNoTruncatedTarget)
{
    Bytes big = Data(5, 300000);
    ASSERT_TRUE(WriteFile(Path("product.tmp"), big));
    ASSERT_TRUE(WriteFile(InApp("t.dat"), Text("old version")));
    ASSERT_TRUE(PlatRename(InApp("t.dat").c_str(), InApp("t.dat.aside").c_str()));

    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    std::string text = ErrorOf([&] {
        CopyIntoPlace(Path("product.tmp").c_str(), InApp("t.dat").c_str(),
                      InApp("t.dat.aside").c_str());
    });
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Msg(MsgCannotReplace) + "\r\n" + strerror(EFBIG), text);
    EXPECT_EQ(Text("old version"), FileBytes(InApp("t.dat")));
    EXPECT_FALSE(Exists(InApp("t.dat.aside")));
}
#endif

}  // namespace
