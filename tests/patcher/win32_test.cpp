// Windows-only behaviour: a target held open by another program, file
// times as the user sees them (local time), Big5 names as the file
// system stores them (Unicode), and the registry location of a payload.
#include "PatcherTestSupport.h"

#ifdef _WIN32
#include <windows.h>

#include <string.h>

namespace {

using pw::Bytes;

std::wstring Wide(const std::string &ansi)
{
    wchar_t buf[1024];
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buf, 1024);
    return n > 0 ? std::wstring(buf) : std::wstring();
}

class Win32Test : public PatcherTest {
protected:
    Bytes V1 = Data(31, 4000), V2;
    void SetUp() override
    {
        PatcherTest::SetUp();
        V2 = V1;
        V2.insert(V2.begin() + 5, 20, 9);
    }
};

TEST_F(Win32Test, TargetHeldOpenWithoutDeleteSharing)
{
    pw::PayloadPlan s;
    s.Records.push_back(pw::PatchedFileRecord("a.dll", V2, {pw::SimpleVariant(V1, V2)}));
    UsePayload(s);
    ASSERT_TRUE(WriteFile(InApp("a.dll"), V1));
    HANDLE held = CreateFileA(InApp("a.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::string error;
    int outcome = Run(App, &error);
    CloseHandle(held);
    EXPECT_EQ(RunFailed, outcome);
    EXPECT_EQ(Msg(MsgCannotMoveToBackup), error);
    EXPECT_EQ(V1, FileBytes(InApp("a.dll")));
    EXPECT_EQ(0, TempFilesLeft());
}

// Names in a folder that start with "TRQ": what a run must not leave.
std::vector<std::string> LeftoversIn(const std::string &folder)
{
    std::vector<std::string> found;
    PlatListFolder(folder.c_str(), [](const char *name, int, void *ctx) {
        if (!strncmp(name, "TRQ", 3))
            ((std::vector<std::string> *)ctx)->push_back(name);
        return 0;
    }, &found);
    return found;
}

// Files installed from a CD are often read-only.  They are replaced like
// any other, and neither the old version set aside (single-file layout)
// nor an older read-only backup copy (multi-file layout) may stay behind
// or block the run.
TEST_F(Win32Test, ReadOnlyFilesAreReplacedWithoutLeftovers)
{
    pw::PayloadPlan single;
    single.LayoutMode = pw::SingleFile;
    single.Records.push_back(pw::PatchedFileRecord("", V2, {pw::SimpleVariant(V1, V2)}));
    UsePayload(single);
    std::string target = InApp("one.exe");
    ASSERT_TRUE(WriteFile(target, V1));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string error;
    EXPECT_EQ(RunApplied, Run(target, &error)) << error;
    EXPECT_EQ(V2, FileBytes(target));
    EXPECT_EQ(std::vector<std::string>(), LeftoversIn(App));

    pw::PayloadPlan multi;
    multi.Records.push_back(pw::PatchedFileRecord("a.dll", V2, {pw::SimpleVariant(V1, V2)}));
    UsePayload(multi);
    ASSERT_TRUE(WriteFile(InApp("a.dll"), V1));
    ASSERT_TRUE(SetFileAttributesA(InApp("a.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA(InApp("backup").c_str(), NULL));
    ASSERT_TRUE(WriteFile(InApp("backup\\a.dll"), Text("an older backup")));
    ASSERT_TRUE(SetFileAttributesA(InApp("backup\\a.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(RunApplied, Run(App, &error)) << error;
    EXPECT_EQ(V2, FileBytes(InApp("a.dll")));
    // The older backup is never deleted; this run's is kept beside it.
    EXPECT_EQ(Text("an older backup"), FileBytes(InApp("backup\\a.dll")));
    EXPECT_EQ(V1, FileBytes(InApp("backup\\TRQ0.old")));
    EXPECT_EQ(0, TempFilesLeft());
    // The backups keep the old versions' attribute; let the clean-up in.
    PlatMakeWritable(InApp("backup\\a.dll").c_str());
    PlatMakeWritable(InApp("backup\\TRQ0.old").c_str());
}

TEST_F(Win32Test, SingleFileTargetHeldOpen)
{
    pw::PayloadPlan s;
    s.LayoutMode = pw::SingleFile;
    s.Records.push_back(pw::PatchedFileRecord("", V2, {pw::SimpleVariant(V1, V2)}));
    UsePayload(s);
    std::string target = InApp("one.exe");
    ASSERT_TRUE(WriteFile(target, V1));
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::string error;
    int outcome = Run(target, &error);
    CloseHandle(held);
    EXPECT_EQ(RunFailed, outcome);
    EXPECT_EQ(Msg(MsgCannotReplace), error);
    EXPECT_EQ(V1, FileBytes(target));
    EXPECT_EQ(0, TempFilesLeft());
}

TEST_F(Win32Test, WrittenFilesShowTheStoredLocalTime)
{
    const uint32_t stamp = 0x5A8B6000;   // 2025-04-11 12:00:00 local
    pw::PayloadPlan s;
    pw::RecordPlan r = pw::PatchedFileRecord("a.dll", V2, {pw::SimpleVariant(V1, V2)});
    r.NewTime = stamp;
    s.Records.push_back(r);
    s.Records.push_back(pw::EmbeddedFileRecord("e.txt", Text("e"), stamp + 1));
    UsePayload(s);
    ASSERT_TRUE(WriteFile(InApp("a.dll"), V1));
    ASSERT_EQ(RunApplied, Run(App));
    struct {
        std::string Path;
        uint32_t Stamp;
    } files[] = {{InApp("a.dll"), stamp}, {InApp("e.txt"), stamp + 1}};
    for (auto &f : files) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(f.Path.c_str(), GetFileExInfoStandard, &data));
        FILETIME local;
        WORD date, time;
        ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
        ASSERT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
        EXPECT_EQ(f.Stamp, (uint32_t)date << 16 | time) << f.Path;
    }
}

TEST_F(Win32Test, Big5NamesReachTheFileSystemAsUnicode)
{
    pw::PayloadPlan s;
    s.Records.push_back(pw::EmbeddedFileRecord("新功能\\許可.txt", Text("big5")));
    UsePayload(s);
    ASSERT_EQ(RunApplied, Run(App));
    std::wstring path = Wide(App) + L"\\新功能\\許可.txt";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}

TEST_F(Win32Test, RegistryLocationReplacesTheUsersTarget)
{
    const char *key = "Software\\LodramEngineTest";
    HKEY h;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL) !=
        ERROR_SUCCESS)
        GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    std::string value = App;
    RegSetValueExA(h, "Path", 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);

    pw::PayloadPlan s;
    s.RegistryKey = key;
    s.RegistryValue = "Path";
    s.Records.push_back(pw::PatchedFileRecord("a.dll", V2, {pw::SimpleVariant(V1, V2)}));
    UsePayload(s);
    ASSERT_TRUE(WriteFile(InApp("a.dll"), V1));
    std::string elsewhere = Path("elsewhere");
    PlatMakeFolder(elsewhere.c_str());
    EXPECT_EQ(RunApplied, Run(elsewhere));
    // Old and new versions, and the backups, all in the registry's place.
    EXPECT_EQ(V2, FileBytes(InApp("a.dll")));
    EXPECT_EQ(V1, FileBytes(InApp("backup\\a.dll")));
    EXPECT_FALSE(Exists(elsewhere + "\\a.dll"));

    // A missing value leaves the user's target in place.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    ASSERT_TRUE(WriteFile(elsewhere + "\\a.dll", V1));
    EXPECT_EQ(RunApplied, Run(elsewhere));
    EXPECT_EQ(V2, FileBytes(elsewhere + "\\a.dll"));
}

}  // namespace
#endif
