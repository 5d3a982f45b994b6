/*
 * PatchState.cpp -- the one instance of each value of a patch run (see
 * PatchState.h).
 */
#include "PatchState.h"

char PatchFilePath[TEXT_CAP];
bool PayloadEmbedded;
char SourceRoot[TEXT_CAP];
char TargetRoot[TEXT_CAP];
char CurrentName[TEXT_CAP];
char TempFolder[TEXT_CAP];

bool MultiFileMode;
char BackupFolderName[SHORT_CAP];
char RegistryKey[SHORT_CAP];
char RegistryValueName[SHORT_CAP];
char InfoText[INFO_CAP];
uint32_t RecordsStart;
uint32_t LastLoadedSize;

PayloadHeaderFields LoadedHeader;
RecordState Record;
