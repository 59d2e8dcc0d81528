#pragma once
// Where documents leaving the library go, and in which form.

enum ZELSharingService : int {
    ZELSharingServiceITunes = 0,
    ZELSharingServiceEmail = 1,
    ZELSharingServiceEmailTo = 2,
    ZELSharingServiceOpenIn = 3,
    ZELSharingServiceOpenInViewer = 4,
    ZELSharingServiceBrowser = 5,
    ZELSharingServicePrint = 6,
    ZELSharingServiceDropbox = 7,
    ZELSharingServiceGoogleDrive = 8,
    ZELSharingServiceSkyDrive = 9,
    ZELSharingServiceBox = 10,
};

enum ZELSharingOption : int {
    ZELSharingOptionAnnotated = 0,
    ZELSharingOptionFlattened = 1,
    ZELSharingOptionOriginal = 2,
};

// Said before a flattened copy of an encrypted document is made: the copy carries no password.
inline constexpr const char* kFlattenedCopyUnprotected = "The flattened copy will not be password-protected.\n";
