// The one installed panel host.
#include "ui/PanelHost.h"

namespace tandro {
namespace {

// Keeps a single unowned pointer to the current host; a host's destructor clears it only while
// that host is still the installed one.
PanelHost *installedHost = nullptr;

} // namespace

PanelHost::~PanelHost()
{
    uninstall(this);
}

PanelHost *PanelHost::current()
{
    return installedHost;
}

void PanelHost::install(PanelHost *host)
{
    installedHost = host;
}

void PanelHost::uninstall(PanelHost *host)
{
    if (installedHost == host) {
        installedHost = nullptr;
    }
}

} // namespace tandro
