#pragma once
// The platform has moved a channel to another id. Channel pages answer it with a redirect to
// the same page of `channel_id`.
#include <stdexcept>
#include <string>

namespace Pavona {

class ChannelRedirect : public std::runtime_error {
 public:
  explicit ChannelRedirect(std::string channel_id);
  const std::string& channel_id() const { return channel_id_; }

 private:
  std::string channel_id_;
};

}  // namespace Pavona
