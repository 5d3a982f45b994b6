/*
 * platform_native.h -- what each OS backend provides to the buffered file
 * core (platform_file.cpp).  Unbuffered, positioned explicitly.
 */
#ifndef PLATFORM_NATIVE_H
#define PLATFORM_NATIVE_H

#include <stddef.h>
#include <stdint.h>

typedef intptr_t NativeHandle;

enum NativeOpenMode { NativeOpenExisting, NativeCreateAlways, NativeCreateNew, NativeOpenUpdate };

/* Open per mode; share applies to NativeRead (PlatShare bits).  A folder
 * never opens as a file.  False on failure. */
int NativeOpen(const char *path, int mode, int share, NativeHandle *h);
int NativeClose(NativeHandle h);
/* One read call at 'position'; *got 0 at end of file.  Where the
 * system can read at a position in one call (pread), the core's every
 * jump costs one call, not a seek and a read. */
int NativeReadAt(NativeHandle h, uint64_t position, void *buf, uint32_t n, uint32_t *got);
/* All n bytes at 'position', or failure. */
int NativeWriteAt(NativeHandle h, uint64_t position, const void *buf, uint32_t n);
int NativeSize(NativeHandle h, uint64_t *size);
int NativeSetDosTime(NativeHandle h, uint32_t dosDateTime);

/* The backend's one translation of the system's error numbers: the
 * kind of a number, and the system's words for it.  NativeErrorCode is
 * the number of the native call that just failed. */
int NativeErrorCode(void);
int NativeErrorKind(int code);
uint32_t NativeErrorText(int code, char *buf, uint32_t cap);

/* Record the failure of the native call just made (kept in
 * platform_file.cpp, read with PlatLastFailure).  Backends call it on
 * every failing path of an operation that acts on a file or name. */
void NoteNativeFailure(void);

#ifndef _WIN32
/* The POSIX spelling of a Windows path: each "\" that is not the trail
 * byte of a double-byte character becomes "/".  False when it does not
 * fit in cap.  (Also used by the fuzz targets' sandbox, which must see
 * a name exactly as the backend will.) */
int PosixPath(const char *path, char *out, size_t cap);
#endif

#endif
