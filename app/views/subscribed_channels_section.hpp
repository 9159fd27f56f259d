#pragma once
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

namespace Nimbrel::Library {
class ChannelSubscriptionStore;
}

namespace Nimbrel::Pages {
class ImageCacheStore;
}

namespace Nimbrel::Views {

// The home page's section of subscribed channels: round avatars with names in a lazy grid,
// two rows while collapsed, with a count control that expands it.
class SubscribedChannelsSection : public Gtk::Box {
 public:
  SubscribedChannelsSection(Library::ChannelSubscriptionStore& subscriptions,
                            std::function<void(const std::string& address)> open, Pages::ImageCacheStore& images);
  ~SubscribedChannelsSection() override;
  void setAvailable(bool available);
  void setAvailableWidth(double width);
  // Draws the header and its count again in the interface language.
  void refreshTexts();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
