// Support of the engine tests: recording user interface, per-test
// folders, file helpers and fixtures.  See PatcherTestSupport.h.
#include "PatcherTestSupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

Screen Shown;

static void AddLine(const char *line) { Shown.Log.push_back(line); }
static void DeleteLine(int index)
{
    // The log only ever takes back its last line.
    ASSERT_EQ((size_t)index + 1, Shown.Log.size());
    Shown.Log.pop_back();
}
static void ClearLines() { Shown.Log.clear(); }
static void Box(const char *text, const char *caption)
{
    Shown.Boxes.push_back(std::string(caption) + "|" + text);
}
static bool Ask(const char *text, const char *caption)
{
    Shown.Questions.push_back(std::string(caption) + "|" + text);
    if (Shown.Answers.empty())
        return false;
    bool a = Shown.Answers.front();
    Shown.Answers.pop_front();
    return a;
}
static void SetText(int control, const char *text)
{
    if (control == UiInfoBox) {
        Shown.Info = text;
        Shown.InfoSets++;
    } else if (control == UiTargetField) {
        Shown.TargetField = text;
    } else if (control == UiExitButton) {
        Shown.ExitCaption = text;
    }
}
static void GetText(int control, char *out, uint32_t cap)
{
    out[0] = 0;
    if (control == UiTargetField)
        snprintf(out, cap, "%s", Shown.TargetField.c_str());
}

static void Enable(int control, bool enable) { Shown.Enabled[control] = enable; }
static void Hide(int control) { Shown.Hidden.push_back(control); }
static void Cursor(bool busy) { Shown.Busy = busy; }

static const UiBackend Recording = {
    AddLine, DeleteLine, ClearLines, Box, Ask, SetText, GetText,
    Enable, Hide, Cursor, NULL,
};

void InstallRecordingUi() { SetUiBackend(&Recording); }

pw::Bytes Data(uint32_t seed, uint32_t size)
{
    std::mt19937 rng(seed);
    pw::Bytes b(size);
    for (auto &c : b)
        c = (uint8_t)(rng() % 97);
    return b;
}

pw::Bytes Text(const std::string &s) { return pw::Bytes(s.begin(), s.end()); }

bool WriteFile(const std::string &path, const pw::Bytes &data)
{
    PlatFile *f = PlatCreate(path.c_str());
    if (!f)
        return false;
    bool ok = data.empty() || PlatWrite(f, data.data(), (uint32_t)data.size());
    return PlatClose(f) && ok;
}

bool ReadFile(const std::string &path, pw::Bytes *data)
{
    data->clear();
    PlatFile *f = PlatOpenRead(path.c_str(), PlatShareRead | PlatShareWrite);
    if (!f)
        return false;
    uint64_t size = 0;
    bool ok = PlatSize(f, &size) != 0;
    data->resize(size);
    if (ok && size)
        ok = PlatReadExact(f, data->data(), (uint32_t)size) != 0;
    PlatClose(f);
    return ok;
}

pw::Bytes FileBytes(const std::string &path)
{
    pw::Bytes b;
    EXPECT_TRUE(ReadFile(path, &b)) << path;
    return b;
}

bool Exists(const std::string &path) { return PlatPathKind(path.c_str()) == PlatIsFile; }
bool IsFolder(const std::string &path) { return PlatPathKind(path.c_str()) == PlatIsFolder; }

std::string Msg(int n)
{
    char text[MESSAGE_CAP];
    MessageText(n, text);
    return text;
}

std::string DropCause(const std::string &text, const std::string &message)
{
    const std::string head = message + "\r\n";
    if (text == message || text.compare(0, head.size(), head) != 0)
        return text;
    char detail[MESSAGE_CAP];
    MessageText(MsgOldVersionLeftAt, detail);
    if (text.compare(message.size(), strlen(detail), detail) == 0)
        return text;                    // no cause, a detail line follows
    size_t end = text.find("\r\n", head.size());
    return message + (end == std::string::npos ? "" : text.substr(end));
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            out.push_back(line);
            line.clear();
        } else if (c != '\n') {
            line += c;
        }
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

// Native spelling of a platform path, for std::filesystem.
static std::string Native(const std::string &path)
{
#ifdef _WIN32
    return path;
#else
    std::string p = path;
    for (char &c : p)
        if (c == '\\')
            c = '/';
    return p;
#endif
}

void PatcherTest::SetUp()
{
    static int serial = 0;
    // The system's own temporary folder, taken before the first test
    // points it elsewhere.
    static char tmp[PLAT_MAX_PATH];
    if (!tmp[0]) {
        ASSERT_GT(PlatTempFolder(tmp, sizeof tmp), 0u);
    }
    // A folder of our own; a name left by an earlier run (process ids
    // repeat, under Wine especially) is passed over.
    bool made = false;
    for (int attempt = 0; attempt < 1000 && !made; attempt++) {
        char name[64];
        snprintf(name, sizeof name, "lodramtest%d_%d", (int)getpid(), serial++);
        Root = std::string(tmp) + name;
        made = PlatMakeFolder(Root.c_str()) != 0;
    }
    ASSERT_TRUE(made);
    Root += "\\";
    Temp = Root + "tmp\\";
    ASSERT_TRUE(PlatMakeFolder(Temp.substr(0, Temp.size() - 1).c_str()));
    App = Root + "app";
    ASSERT_TRUE(PlatMakeFolder(App.c_str()));

    Shown = Screen();
    InstallRecordingUi();
    // The engine's temporary folder comes from the system (RunPatch asks
    // again on every run): point the system at the test's own folder.
#ifdef _WIN32
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", Temp.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("TEMP", Temp.c_str()));
#else
    setenv("TMPDIR", Native(Temp).c_str(), 1);
#endif
    InitTempFolder();
    ASSERT_EQ(Native(Temp), Native(TempFolder));
    PatchFilePath[0] = SourceRoot[0] = TargetRoot[0] = CurrentName[0] = 0;
    RegistryKey[0] = RegistryValueName[0] = BackupFolderName[0] = 0;
    LastLoadedSize = 0;
    SearchForTarget = false;
    StopRequested = QuitRequested = false;
    LogLineCount = 0;
    LastLogLine[0] = 0;
}

void PatcherTest::TearDown()
{
    ClosePatchFile();
    ReleaseEngineFiles();
    SetUiBackend(NULL);
    std::error_code ec;
    std::filesystem::remove_all(Native(Root), ec);
}

void PatcherTest::UsePayload(const pw::Bytes &payload, const std::string &name)
{
    std::string path = Root + name;
    ASSERT_TRUE(WriteFile(path, payload));
    snprintf(PatchFilePath, TEXT_CAP, "%s", path.c_str());
}

int PatcherTest::Run(const std::string &target, std::string *error)
{
    snprintf(SourceRoot, TEXT_CAP, "%s", target.c_str());
    char text[MESSAGE_CAP];
    int outcome = StartRun(text);
    if (error)
        *error = text;
    return outcome;
}

bool PatcherTest::Pass(const std::string &target, bool checkOnly, bool silent)
{
    LoadPatch();
    snprintf(SourceRoot, TEXT_CAP, "%s", target.c_str());
    snprintf(TargetRoot, TEXT_CAP, "%s", target.c_str());
    return ProcessRecords(checkOnly, silent);
}

struct TrqCount {
    std::string Folder;   // ends with "\"
    const char *Suffix;   // what the names must end with
    int Found;
};

// Counts TRQ entries in a folder and, through its subfolders, below it.
static int CountTrq(const char *name, int isFolder, void *ctx)
{
    TrqCount *c = (TrqCount *)ctx;
    size_t n = strlen(name), k = strlen(c->Suffix);
    if (strncmp(name, "TRQ", 3) == 0 && n >= k && strcmp(name + n - k, c->Suffix) == 0)
        c->Found++;
    else if (isFolder && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
        TrqCount below = {c->Folder + name + "\\", c->Suffix, 0};
        PlatListFolder(below.Folder.c_str(), CountTrq, &below);
        c->Found += below.Found;
    }
    return 0;
}

int PatcherTest::TempFilesLeft() const
{
    // The temporary folder, and the target tree, where the apply pass
    // writes its products beside their targets ("TRQ<n>.tmp"; a
    // replaced version kept in the backup folder as "TRQ<n>.old" is
    // meant to stay).
    TrqCount temp = {Temp, "", 0}, app = {App + "\\", ".tmp", 0};
    PlatListFolder(Temp.c_str(), CountTrq, &temp);
    PlatListFolder(app.Folder.c_str(), CountTrq, &app);
    return temp.Found + app.Found;
}
