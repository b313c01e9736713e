// The ids that the Windows module's resources (resources/zubsfx.rc) and its
// code share: the icon and the side picture, the names of the six dialog
// templates and the controls the code addresses in them. The string table's
// ids come from common/message_ids.h, included here so that the resource
// script needs this one header.
//
// The resource compiler reads this file, so every id is a plain #define,
// written once; the typed constants the code uses are defined from them
// behind RC_INVOKED, which the resource compiler sets.
#pragma once

#include "common/message_ids.h"

// ---- Images --------------------------------------------------------------

#define ZUB_ICON_MODULE 100
#define ZUB_BITMAP_PICTURE 101

// ---- Dialog templates, by resource name ----------------------------------
// Bare names: the resource compiler joins a quoted name to a string just
// before it (a file name ending the previous statement). The code takes them
// as strings through ZUB_RESOURCE_NAME.

#define ZUB_DIALOG_START STARTDLG
#define ZUB_DIALOG_LICENSE LICENSEDLG
#define ZUB_DIALOG_PASSWORD GETPASSWORD1
#define ZUB_DIALOG_NEXT_VOLUME ASKNEXTVOL
#define ZUB_DIALOG_REPLACE REPLACEFILEDLG
#define ZUB_DIALOG_RENAME RENAMEDLG

// ---- Controls --------------------------------------------------------------
// The OK and Cancel buttons of the licence window and of the password,
// next-volume and rename prompts are the system's IDOK and IDCANCEL.

// The start window. Its two buttons are the system's OK and Cancel ids too,
// so that Enter presses Install and Escape or the close box press Cancel;
// the controller, which knows no system headers, names them by number.
#define ZUB_IDC_START_INSTALL 1  // "Install", later "Close"
#define ZUB_IDC_START_CANCEL 2
#define ZUB_IDC_START_DESTINATION 101
#define ZUB_IDC_START_BROWSE 102
#define ZUB_IDC_START_TEXT 103
#define ZUB_IDC_START_PROGRESS 104
#define ZUB_IDC_START_PICTURE 105

// The licence window.
#define ZUB_IDC_LICENSE_TEXT 101
#define ZUB_IDC_LICENSE_PICTURE 102

// The password prompt.
#define ZUB_IDC_PASSWORD_EDIT 101
#define ZUB_IDC_PASSWORD_FILE_NAME 102

// The next-volume prompt.
#define ZUB_IDC_VOLUME_EDIT 101
#define ZUB_IDC_VOLUME_BROWSE 102

// The replace prompt: the existing file's name, then icon, size and time of
// the existing (old) and the archived (new) file, then the six answers.
#define ZUB_IDC_REPLACE_NAME 101
#define ZUB_IDC_REPLACE_OLD_ICON 102
#define ZUB_IDC_REPLACE_NEW_ICON 103
#define ZUB_IDC_REPLACE_OLD_SIZE 104
#define ZUB_IDC_REPLACE_NEW_SIZE 105
#define ZUB_IDC_REPLACE_OLD_TIME 106
#define ZUB_IDC_REPLACE_NEW_TIME 107
#define ZUB_IDC_REPLACE_YES 108
#define ZUB_IDC_REPLACE_NO 109
#define ZUB_IDC_REPLACE_RENAME 110
#define ZUB_IDC_REPLACE_YES_TO_ALL 111
#define ZUB_IDC_REPLACE_NO_TO_ALL 112
#define ZUB_IDC_REPLACE_CANCEL 113

// The rename prompt.
#define ZUB_IDC_RENAME_FROM 101
#define ZUB_IDC_RENAME_TO 102

#ifndef RC_INVOKED

#define ZUB_RESOURCE_NAME(name) ZUB_RESOURCE_NAME_TEXT(name)
#define ZUB_RESOURCE_NAME_TEXT(name) #name

namespace zub {

inline constexpr int kModuleIconId = ZUB_ICON_MODULE;
inline constexpr int kPictureBitmapId = ZUB_BITMAP_PICTURE;

inline constexpr char kStartDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_START);
inline constexpr char kLicenseDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_LICENSE);
inline constexpr char kPasswordDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_PASSWORD);
inline constexpr char kNextVolumeDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_NEXT_VOLUME);
inline constexpr char kReplaceDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_REPLACE);
inline constexpr char kRenameDialog[] = ZUB_RESOURCE_NAME(ZUB_DIALOG_RENAME);

// The start window, whose controls the controller names (installer.h).
inline constexpr int kIdDefaultButton = ZUB_IDC_START_INSTALL;
inline constexpr int kIdCancelButton = ZUB_IDC_START_CANCEL;
inline constexpr int kIdDestinationBox = ZUB_IDC_START_DESTINATION;
inline constexpr int kIdBrowseButton = ZUB_IDC_START_BROWSE;
inline constexpr int kIdTextPane = ZUB_IDC_START_TEXT;
inline constexpr int kIdProgressBar = ZUB_IDC_START_PROGRESS;
inline constexpr int kIdPicture = ZUB_IDC_START_PICTURE;

inline constexpr int kIdLicenseText = ZUB_IDC_LICENSE_TEXT;
inline constexpr int kIdLicensePicture = ZUB_IDC_LICENSE_PICTURE;

inline constexpr int kIdPasswordEdit = ZUB_IDC_PASSWORD_EDIT;
inline constexpr int kIdPasswordFileName = ZUB_IDC_PASSWORD_FILE_NAME;

inline constexpr int kIdVolumeEdit = ZUB_IDC_VOLUME_EDIT;
inline constexpr int kIdVolumeBrowse = ZUB_IDC_VOLUME_BROWSE;

inline constexpr int kIdReplaceName = ZUB_IDC_REPLACE_NAME;
inline constexpr int kIdReplaceOldIcon = ZUB_IDC_REPLACE_OLD_ICON;
inline constexpr int kIdReplaceNewIcon = ZUB_IDC_REPLACE_NEW_ICON;
inline constexpr int kIdReplaceOldSize = ZUB_IDC_REPLACE_OLD_SIZE;
inline constexpr int kIdReplaceNewSize = ZUB_IDC_REPLACE_NEW_SIZE;
inline constexpr int kIdReplaceOldTime = ZUB_IDC_REPLACE_OLD_TIME;
inline constexpr int kIdReplaceNewTime = ZUB_IDC_REPLACE_NEW_TIME;
inline constexpr int kIdReplaceYes = ZUB_IDC_REPLACE_YES;
inline constexpr int kIdReplaceNo = ZUB_IDC_REPLACE_NO;
inline constexpr int kIdReplaceRename = ZUB_IDC_REPLACE_RENAME;
inline constexpr int kIdReplaceYesToAll = ZUB_IDC_REPLACE_YES_TO_ALL;
inline constexpr int kIdReplaceNoToAll = ZUB_IDC_REPLACE_NO_TO_ALL;
inline constexpr int kIdReplaceCancel = ZUB_IDC_REPLACE_CANCEL;

inline constexpr int kIdRenameFrom = ZUB_IDC_RENAME_FROM;
inline constexpr int kIdRenameTo = ZUB_IDC_RENAME_TO;

}  // namespace zub

#endif  // RC_INVOKED
