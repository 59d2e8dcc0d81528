#pragma once
// The service object for a destination code (7 Dropbox, 8 Google Drive, 9 SkyDrive, 10 Box)
// and the rows describing the supported services. Each service registers its maker; a code
// whose service is not registered yet gives no object. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/ZUDCloudServicesManager.h"

struct ZUDCloudServiceItem {
    int type = 0;
    std::string name;
    std::string iconName;
};

class ZUDCloudServiceFactory {
public:
    using Maker = std::function<ZUDCloudServicesManagerPtr()>;

    // A new service object for 7 to 10 when its service is registered; nullptr otherwise.
    static ZUDCloudServicesManagerPtr cloudServiceManagerWithType(int type);
    // True exactly for 7 to 10.
    static bool isSupportedCloudService(int type);
    // (7, "Dropbox"), (8, "Google Drive"), (9, "SkyDrive"), (10, "Box") with their icons.
    static std::vector<ZUDCloudServiceItem> supportedCloudServices();
    // Installs (or, with an empty maker, removes) the maker of a supported code; false for
    // any other code.
    static bool registerService(int type, Maker maker);
};
