/*
 * Sign.h -- Authenticode signatures for what updatekit ships, made by
 * osslsigncode run as a child process.
 */
#ifndef UPDATEKIT_SIGN_H
#define UPDATEKIT_SIGN_H

#include <string>

struct SigningKey {
    const char *Certificates = nullptr;   /* PEM or DER certificate(s), or SPC */
    const char *Key = nullptr;            /* PEM or DER private key */
    const char *PasswordFile = nullptr;   /* the key's password, when it has one */
    const char *TimestampUrl = nullptr;   /* RFC 3161 time-stamp server, or none */
};

/* Sign the Windows program 'in' into the new file 'out'.  The tool is
 * osslsigncode from the PATH, or the program named by the environment
 * variable UPDATEKIT_OSSLSIGNCODE.  False with *error when it cannot be
 * started, fails, or leaves no signed file; 'out' is then removed. */
bool SignProgram(const SigningKey &key, const char *in, const char *out, std::string *error);

#endif
