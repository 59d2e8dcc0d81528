#include "ZUDLib/Common/ZUDDevice.h"

#include "platform/ui/Device.h"

bool ZUDDevice::isiPadDevice() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}
