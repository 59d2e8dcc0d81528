#pragma once
// Registers the four services with the factory (codes 7 to 10). Called once at launch; again
// is harmless.
#include "cloud/ZUDCloudServiceFactory.h"

void registerCloudServices();
