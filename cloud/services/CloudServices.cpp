/*
 * Ties the four ZELSharingService codes to functions that build their services, so the factory can
 * make a Dropbox, Google Drive, SkyDrive or Box service from its code. Each call of a function
 * makes a new object held by a shared pointer.
 */
#include "cloud/services/CloudServices.h"

#include "cloud/ZELSharing.h"
#include "cloud/services/ZUDBoxNetService.h"
#include "cloud/services/ZUDDropBoxService.h"
#include "cloud/services/ZUDGoogleDriveService.h"
#include "cloud/services/ZUDSkyDriveService.h"

void registerCloudServices() {
    ZUDCloudServiceFactory::registerService(ZELSharingServiceDropbox, [] { return std::make_shared<ZUDDropBoxService>(); });
    ZUDCloudServiceFactory::registerService(ZELSharingServiceGoogleDrive,
                                            [] { return std::make_shared<ZUDGoogleDriveService>(); });
    ZUDCloudServiceFactory::registerService(ZELSharingServiceSkyDrive, [] { return std::make_shared<ZUDSkyDriveService>(); });
    ZUDCloudServiceFactory::registerService(ZELSharingServiceBox, [] { return std::make_shared<ZUDBoxNetService>(); });
}
