/*
 * FixtureFiles.h -- what the fixture programs of the patcher's end-to-end
 * suites (patchtool_fixtures, lodram_fixtures) write their versions with:
 * reproducible file contents and a writer that makes the folders on the
 * way and stops the program when a file cannot be written, so a suite
 * never runs on half a fixture.
 */
#ifndef FIXTURE_FILES_H
#define FIXTURE_FILES_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "PatchEngine.h"
#include "PayloadWriter.h"
#include "platform.h"

/* Folder the fixture files go to (Windows path). */
static std::string FixtureFolder;

/* Bytes that deflate well enough to look like data, the same for a seed. */
static inline pw::Bytes Data(uint32_t seed, uint32_t size)
{
    std::mt19937 rng(seed);
    pw::Bytes b(size);
    for (auto &c : b)
        c = (uint8_t)(rng() % 61);
    return b;
}

static inline pw::Bytes Text(const char *s) { return pw::Bytes(s, s + strlen(s)); }

/* The program's one argument, OUT, becomes FixtureFolder (made if
 * missing); a wrong command line ends the program with the usage. */
static inline void OpenFixtureFolder(int argc, char **argv, const char *program)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT\n", program);
        exit(64);
    }
    FixtureFolder = argv[1];
    PlatMakeFolder(FixtureFolder.c_str());
}

/* FixtureFolder\name := data, folders made as needed. */
static inline void Write(const std::string &name, const pw::Bytes &data)
{
    std::string path = FixtureFolder + "\\" + name;
    ForceFolders(path.c_str());
    PlatFile *f = PlatCreate(path.c_str());
    bool ok = f && (data.empty() || PlatWrite(f, data.data(), (uint32_t)data.size()));
    if (!PlatClose(f) || !ok) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

#endif
