/*
 * platform_process.cpp -- PlatRunProgram (platform_process.h), both
 * backends.
 *
 * POSIX hands an argument vector to the new program, so nothing needs
 * quoting.  Win32 hands over one command line, which the program splits
 * again with the C runtime's rules: each argument is quoted, and
 * backslashes are doubled only where they come before a quote (the one
 * place those rules read them as escapes), so a path such as
 * "C:\My Certs\" survives intact.
 */
#include "platform_process.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

static void AppendQuoted(std::string *line, const char *arg)
{
    line->push_back('"');
    size_t backslashes = 0;
    for (const char *p = arg; *p; p++) {
        if (*p == '\\') {
            backslashes++;
            continue;
        }
        /* Before a quote, each backslash and the quote itself escaped. */
        line->append(*p == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line->push_back(*p);
    }
    line->append(backslashes * 2, '\\');   /* before the closing quote */
    line->push_back('"');
}

int PlatRunProgram(const char *const *argv, int *exitCode)
{
    std::string line;
    for (int i = 0; argv[i]; i++) {
        if (i)
            line.push_back(' ');
        AppendQuoted(&line, argv[i]);
    }
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return 0;
    DWORD code = 1;
    bool waited = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!waited)
        return 0;
    *exitCode = (int)code;
    return 1;
}

#else
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int PlatRunProgram(const char *const *argv, int *exitCode)
{
    pid_t pid;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    int spawned = posix_spawn_file_actions_adddup2(&actions, 2, 1) == 0 &&
                  posix_spawnp(&pid, argv[0], &actions, NULL, (char *const *)argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return 0;
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 0;
    if (WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else
        *exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}
#endif
