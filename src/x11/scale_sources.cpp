// The X11 backend's scale sources (x11/scale_sources.h): the properties read, the XSETTINGS
// manager found with the server grabbed, and the events that change either.
#include "x11/scale_sources.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "x11/scale_settings.h"

namespace zv::x11 {
namespace {

// The most of a settings property read: RESOURCE_MANAGER holds every resource xrdb loaded (tens
// of kilobytes on a busy desktop), an XSETTINGS property a few hundred bytes.
constexpr long kSettingsBytes = 1 << 20;

}  // namespace

ScaleSources::ScaleSources(const Connection& connection) : c_(connection) {
  if (const char* value = platform::environmentValue("GDK_SCALE")) gdkScale_ = value;
  if (gdkScale_ && parseGdkScale(*gdkScale_)) return;
  watching_ = true;
  XSelectInput(c_.display(), c_.root(), PropertyChangeMask | StructureNotifyMask);
  findManager();
}

int ScaleSources::scale() const {
  if (!watching_) return desktopScale(gdkScale_, std::nullopt, std::nullopt);
  Display* d = c_.display();
  std::optional<std::vector<std::uint8_t>> settings;
  if (manager_ != None)
    settings = bytesOf(d, manager_, c_.atom(kXsettingsSettings), kSettingsBytes);
  const auto resources = bytesOf(d, c_.root(), XA_RESOURCE_MANAGER, kSettingsBytes);
  std::optional<std::span<const std::uint8_t>> settingsBytes;
  if (settings) settingsBytes = *settings;
  std::optional<std::string_view> resourceText;
  if (resources)
    resourceText =
        std::string_view(reinterpret_cast<const char*>(resources->data()), resources->size());
  return desktopScale(gdkScale_, settingsBytes, resourceText);
}

bool ScaleSources::changedBy(const XEvent& ev) {
  if (!watching_) return false;
  const Window root = c_.root();
  switch (ev.type) {
    case PropertyNotify:
      return (ev.xproperty.window == root && ev.xproperty.atom == XA_RESOURCE_MANAGER) ||
             (manager_ != None && ev.xproperty.window == manager_ &&
              ev.xproperty.atom == c_.atom(kXsettingsSettings));
    case ClientMessage:
      if (ev.xclient.window != root || ev.xclient.message_type != c_.atom(kManager) ||
          ev.xclient.format != 32 ||
          static_cast<Atom>(ev.xclient.data.l[1]) != c_.atom(kXsettingsSelection))
        return false;
      findManager();
      return true;
    case DestroyNotify:
      if (manager_ == None || ev.xdestroywindow.window != manager_) return false;
      findManager();
      return true;
    default:
      return false;
  }
}

// The selection's owner, watched for its settings and its end. With the server grabbed, as the
// XSETTINGS protocol asks, the owner cannot go between the two requests.
void ScaleSources::findManager() {
  Display* d = c_.display();
  XGrabServer(d);
  manager_ = XGetSelectionOwner(d, c_.atom(kXsettingsSelection));
  if (manager_ != None) XSelectInput(d, manager_, PropertyChangeMask | StructureNotifyMask);
  XUngrabServer(d);
}

}  // namespace zv::x11
