/*
 * FuzzSfxUi.h -- the silent self-extractor dialogs of the fuzz targets.
 */
#ifndef FUZZ_SFX_UI_H
#define FUZZ_SFX_UI_H

extern const char FuzzPassword[];

/* Select every member the last list walk added. */
void SelectAllMembers(void);

#endif
