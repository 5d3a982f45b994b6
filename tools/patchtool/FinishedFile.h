/*
 * FinishedFile.h -- how patchtool's commands put a file they wrote into
 * place: written completely under a temporary name beside it, then an
 * existing file of that name replaced by a rename, so a failure never
 * leaves a half-written or missing output.
 */
#ifndef FINISHED_FILE_H
#define FINISHED_FILE_H

/* Move the complete file 'temporary' to 'out', replacing a file there.
 * On failure the temporary file is deleted and *why (if given) says
 * what failed; an existing 'out' is then left as it was unless only the
 * final rename failed after it was removed. */
bool PutInPlace(const char *temporary, const char *out, const char **why);

#endif
