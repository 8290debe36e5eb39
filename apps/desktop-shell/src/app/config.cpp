/*
 * Fills an AppConfig from the compiled identity constants, with one window of default settings and
 * a single update endpoint. Builds with KYD_DEV_SERVER start at the development server URL; all
 * other builds start at the asset origin followed by "/".
 */
#include "app/config.hpp"

namespace kyd::app {

AppConfig buildConfig() {
    AppConfig config;
    config.identifier = kIdentifier;
    config.productName = kProductName;
    config.version = kVersion;
    config.windows.push_back(WindowSettings{});
    config.updater.endpoints = {"https://kyd.vantorbix.com/desktop/updates/latest.json"};
#ifdef KYD_DEV_SERVER
    config.devServer = true;
    config.startUrl = kDevServerUrl;
#else
    config.startUrl = std::string(kAssetOrigin) + "/";
#endif
    return config;
}

}  // namespace kyd::app
