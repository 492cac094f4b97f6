#pragma once

// Everything a host application needs: the exported classes and the public platform API.

#include <kestrune/KRSDKBase.h>
#include <kestrune/KRSDKBasePermissions.h>
#include <kestrune/KRSDKCoreSDKMainClassUtils.h>
#include <kestrune/KRSDKDecoder.h>
#include <kestrune/KRSDKEncoder.h>
#include <kestrune/KRSDKError.h>
#include <kestrune/KRSDKKROptions.h>
#include <kestrune/KRSDKKRUser.h>
#include <kestrune/KRSDKKRUserCompanion.h>
#include <kestrune/KRSDKKestruneSDK.h>
#include <kestrune/KRSDKPermissions.h>
#include <kestrune/KRSDKSerialDescriptor.h>
#include <kestrune/KRSDKSerializer.h>
#include <kestrune/platform/Device.h>
#include <kestrune/platform/Keychain.h>
#include <kestrune/platform/MainBundle.h>
#include <kestrune/platform/MainRunLoop.h>
#include <kestrune/platform/UrlSessionSettings.h>
