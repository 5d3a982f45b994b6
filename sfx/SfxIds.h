/*
 * SfxIds.h -- resource names and control IDs of sfxstub, shared by the
 * resource script (sfxstub.rc) and the dialog procedures, so that every
 * number lives once.  Plain #defines only: windres reads this file too.
 */
#ifndef SFXIDS_H
#define SFXIDS_H

/* ---- "MainDialog" ----------------------------------------------------- */
#define IDC_MAIN_PANEL      102     /* the empty static behind the fields */
#define IDC_FOLDER_LABEL    100
#define IDC_FOLDER          101     /* destination folder field */
#define IDC_BROWSE          775     /* "..." */
#define IDC_SELECT_LIST     301     /* member list, several lines selectable */
#define IDC_VIEW_LIST       302     /* member list for viewing only */
#define IDC_EXISTING_LABEL  509
#define IDC_MODE_OVERWRITE  501     /* radio ID - 501 = OverwriteMode */
#define IDC_MODE_SKIP       502
#define IDC_MODE_ASK        503
#define IDC_RUN             1007    /* run the command afterwards */
#define IDC_ABOUT           103
#define IDC_EXTRACT         1       /* IDOK: the default button */
#define IDC_CLOSE           2       /* IDCANCEL: also the Escape key */

/* ---- "FILEEXIST" -------------------------------------------------------- */
#define IDC_EXIST_QUESTION  101
#define IDC_DONT_ASK        401

/* ---- "PASSWD" ----------------------------------------------------------- */
#define IDC_PASSWORD        101

/* ---- "DLGNEW" ----------------------------------------------------------- */
#define IDC_PARENT_FOLDER   3001
#define IDC_NEW_NAME        3002

/* ---- the folder browser's extra button ------------------------------- */
#define IDC_BROWSE_NEW      1277

/* Application manifest resource (RT_MANIFEST, ID for a program). */
#define SFX_MANIFEST_ID     1
#define SFX_RT_MANIFEST     24

#endif
