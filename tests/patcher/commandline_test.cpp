// lodram's command line: how the raw text (program path first) becomes
// the patch file and the target, and which texts are misuse.
#include "PatcherTestSupport.h"

#include <string.h>

#include "CommandLine.h"

namespace {

struct Case {
    bool Embedded;
    const char *CommandLine;
    int Result;
    const char *PatchFile;      // expected PatchFilePath (when Ok)
    const char *Target;         // expected SourceRoot and TargetRoot (when Ok)
};

TEST(CommandLineTest, ArgumentsBecomePatchFileAndTarget)
{
    const char *self = "C:\\dl\\fix.exe";
    const Case cases[] = {
        // Embedded payload: the only argument is the target.
        {true, "fix.exe", CommandLineOk, self, "."},
        {true, "\"C:\\dl\\fix.exe\"", CommandLineOk, self, "."},
        {true, "fix.exe C:\\App", CommandLineOk, self, "C:\\App"},
        {true, "fix.exe \"C:\\Program Files\\App\"", CommandLineOk, self,
         "C:\\Program Files\\App"},
        {true, "\"C:\\my dl\\fix.exe\" C:\\App", CommandLineOk, self, "C:\\App"},
        {true, "fix.exe   C:\\App   ", CommandLineOk, self, "C:\\App"},
        // A quoted part joins the text around it; tabs are ordinary.
        {true, "fix.exe C:\\\"Program Files\"\\App", CommandLineOk, self,
         "C:\\Program Files\\App"},
        {true, "fix.exe a\tb", CommandLineOk, self, "a\tb"},
        // An argument whose quote is never closed is dropped.
        {true, "fix.exe \"C:\\Program Files", CommandLineOk, self, "."},
        // Big5 path whose trail byte is 0x5C.
        {true, "fix.exe C:\\\xA5\\\\App", CommandLineOk, self, "C:\\\xA5\\\\App"},
        {true, "fix.exe C:\\App extra", CommandLineUsage, NULL, NULL},
        {true, "fix.exe -h", CommandLineUsage, NULL, NULL},
        {true, "fix.exe C:\\App -h", CommandLineUsage, NULL, NULL},
        {true, "fix.exe \"-h\"", CommandLineUsage, NULL, NULL},
        {true, "fix.exe -H", CommandLineOk, self, "-H"},
        {true, "fix.exe /h", CommandLineOk, self, "/h"},
        // Separate patch file: first the patch file, then the target.
        {false, "lodram.exe", CommandLineUsage, NULL, NULL},
        {false, "lodram.exe fix.pat", CommandLineOk, "fix.pat", "."},
        {false, "lodram.exe \"my fix.pat\" \"C:\\App\"", CommandLineOk, "my fix.pat", "C:\\App"},
        {false, "lodram.exe fix.pat C:\\App more", CommandLineUsage, NULL, NULL},
        {false, "lodram.exe -h fix.pat", CommandLineUsage, NULL, NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.CommandLine);
        PayloadEmbedded = c.Embedded;
        strcpy(PatchFilePath, c.Embedded ? self : "");
        strcpy(SourceRoot, "stale");
        strcpy(TargetRoot, "stale");
        EXPECT_EQ(ParseCommandLine(c.CommandLine), c.Result);
        if (c.Result == CommandLineOk) {
            EXPECT_STREQ(PatchFilePath, c.PatchFile);
            EXPECT_STREQ(SourceRoot, c.Target);
            EXPECT_STREQ(TargetRoot, c.Target);
        }
    }
    PayloadEmbedded = false;
    PatchFilePath[0] = 0;
}

TEST(CommandLineTest, ArgumentLongerThanAnyPathIsMisuse)
{
    PayloadEmbedded = true;
    strcpy(PatchFilePath, "C:\\dl\\fix.exe");
    std::string line = "fix.exe C:\\" + std::string(TEXT_CAP + 10, 'a');
    EXPECT_EQ(ParseCommandLine(line.c_str()), CommandLineUsage);
    PayloadEmbedded = false;
    PatchFilePath[0] = 0;
}

}  // namespace
