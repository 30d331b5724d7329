// netpane: a resizable window around the connection view; one instance, started with -Start.
#include <windows.h>

#include "netpane/network_view_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    CVexilNetworkViewApp app;
    return app.Run(instance, commandLine);
}
