/*
 * Sign.cpp -- runs osslsigncode (Sign.h).
 *
 * The tool gets its arguments as a vector, never through a shell, so a
 * certificate path with blanks or quotes means just that path.  Its exit
 * status is the verdict; a zero status without a signed file (a wrapper
 * that forgot to sign) is a failure too, and so is an output no longer
 * than its input: a signature adds a certificate table.
 */
#include "Sign.h"

#include <stdlib.h>

#include "platform.h"
#include "platform_process.h"

static uint64_t SizeOf(const char *path)
{
    uint64_t size = 0;
    PlatFile *f = PlatOpenRead(path, PlatShareRead);
    if (!f)
        return 0;
    if (!PlatSize(f, &size))
        size = 0;
    PlatClose(f);
    return size;
}

bool SignProgram(const SigningKey &key, const char *in, const char *out, std::string *error)
{
    const char *tool = getenv("UPDATEKIT_OSSLSIGNCODE");
    if (!tool || !*tool)
        tool = "osslsigncode";
    const char *argv[20];
    int n = 0;
    for (const char *a : {tool, "sign", "-certs", key.Certificates, "-key", key.Key, "-h", "sha256"})
        argv[n++] = a;
    if (key.PasswordFile) {
        argv[n++] = "-readpass";
        argv[n++] = key.PasswordFile;
    }
    /* A signature with a time stamp stays valid after the certificate
     * expires; without one, the download stops verifying that day. */
    if (key.TimestampUrl) {
        argv[n++] = "-ts";
        argv[n++] = key.TimestampUrl;
    }
    for (const char *a : {"-in", in, "-out", out})
        argv[n++] = a;
    argv[n] = NULL;
    PlatDeleteFile(out);     /* a leftover of ours from an interrupted run */
    int status = 0;
    if (!PlatRunProgram(argv, &status)) {
        *error = std::string("cannot start the signing tool \"") + tool +
                 "\" (install osslsigncode, or name it in UPDATEKIT_OSSLSIGNCODE)";
        return false;
    }
    if (status != 0) {
        *error = std::string("signing failed: ") + tool + " exited with status " +
                 std::to_string(status);
    } else if (SizeOf(out) <= SizeOf(in)) {
        *error = std::string("signing failed: ") + tool + " reported success but wrote no signed file";
    } else {
        return true;
    }
    PlatDeleteFile(out);
    return false;
}
