// Shared support of lodram's engine tests: a user interface that records
// what the window would show, a private folder per test (its own
// temporary folder, so left-over TRQ files can be counted), file helpers
// over the platform layer (Windows paths, as the engine uses them) and
// quick payload fixtures from the payload writer.
#ifndef PATCHER_TEST_SUPPORT_H
#define PATCHER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Messages.h"
#include "PatchEngine.h"
#include "PayloadWriter.h"
#include "RunDriver.h"

// What the window would have shown.
struct Screen {
    std::vector<std::string> Log;
    std::vector<std::string> Boxes;       // caption + "|" + text
    std::vector<std::string> Questions;   // caption + "|" + text
    std::deque<bool> Answers;             // next answers; empty -> No
    std::string Info;
    int InfoSets = 0;
    std::string TargetField;
    std::map<int, bool> Enabled;          // last EnableControl per control
    std::vector<int> Hidden;
    std::string ExitCaption;
    bool Busy = false;
};
extern Screen Shown;
void InstallRecordingUi();

pw::Bytes Data(uint32_t seed, uint32_t size);
pw::Bytes Text(const std::string &s);

class PatcherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Root;      // ends with "\"
    std::string Temp;      // the engine's TempFolder, ends with "\"
    std::string App;       // a target folder (no trailing "\"), created

    std::string Path(const std::string &name) const { return Root + name; }
    std::string InApp(const std::string &name) const { return App + "\\" + name; }

    // The patch file: written and named in PatchFilePath.
    void UsePayload(const pw::Bytes &payload, const std::string &name = "p.patch");
    void UsePayload(const pw::PayloadPlan &plan, const std::string &name = "p.patch")
    {
        UsePayload(pw::BuildPayload(plan), name);
    }

    // One run as the window does it, on the given target.
    int Run(const std::string &target, std::string *error = nullptr);
    // Load, then the given pass with SourceRoot = TargetRoot = target.
    bool Pass(const std::string &target, bool checkOnly, bool silent);
    // The text of the PatchError the call raises ("" when none).
    template <class F> std::string ErrorOf(F f)
    {
        try {
            f();
        } catch (const PatchError &e) {
            return e.Text;
        }
        return "";
    }

    int TempFilesLeft() const;   // TRQ* entries in Temp and below App
};

bool WriteFile(const std::string &path, const pw::Bytes &data);
bool ReadFile(const std::string &path, pw::Bytes *data);
pw::Bytes FileBytes(const std::string &path);
bool Exists(const std::string &path);
bool IsFolder(const std::string &path);

// Message n formatted with the current shared values, and with the log's
// line rules applied (as lines).
std::string Msg(int n);
// 'text' without the line of the system's own words that the engine
// puts right after 'message' where the message does not name the cause
// itself (which differs between systems: Windows refuses a file over a
// folder as "access denied", POSIX as "is a directory").
std::string DropCause(const std::string &text, const std::string &message);
std::vector<std::string> Lines(const std::string &text);

#endif
