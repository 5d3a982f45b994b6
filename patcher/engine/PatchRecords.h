/*
 * PatchRecords.h -- one pass over the file records.
 */
#ifndef PATCH_RECORDS_H
#define PATCH_RECORDS_H

/* One pass over the file records: the applicability test (checkOnly and
 * silent), the logged check pass (checkOnly) or the apply pass.  False
 * when a required file cannot be produced. */
bool ProcessRecords(bool checkOnly, bool silent);

#endif
