#include "cloud/ZUDCloudServiceFactory.h"

#include <map>

#include "cloud/ZELSharing.h"

namespace {

std::map<int, ZUDCloudServiceFactory::Maker>& makers() {
    static std::map<int, ZUDCloudServiceFactory::Maker> table;
    return table;
}

}  // namespace

bool ZUDCloudServiceFactory::isSupportedCloudService(int type) {
    return type >= ZELSharingServiceDropbox && type <= ZELSharingServiceBox;
}

ZUDCloudServicesManagerPtr ZUDCloudServiceFactory::cloudServiceManagerWithType(int type) {
    if (!isSupportedCloudService(type)) return nullptr;
    auto found = makers().find(type);
    return found == makers().end() || !found->second ? nullptr : found->second();
}

std::vector<ZUDCloudServiceItem> ZUDCloudServiceFactory::supportedCloudServices() {
    return {
        {ZELSharingServiceDropbox, "Dropbox", "images/dropbox_icon"},
        {ZELSharingServiceGoogleDrive, "Google Drive", "images/google_drive_icon"},
        {ZELSharingServiceSkyDrive, "SkyDrive", "images/sky_drive_icon"},
        {ZELSharingServiceBox, "Box", "images/box_icon"},
    };
}

bool ZUDCloudServiceFactory::registerService(int type, Maker maker) {
    if (!isSupportedCloudService(type)) return false;
    if (maker) makers()[type] = std::move(maker);
    else makers().erase(type);
    return true;
}
