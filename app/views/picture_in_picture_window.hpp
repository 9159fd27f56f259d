#pragma once
// The window picture in picture plays in: GStreamer's playbin in a small window of its own
// that asks to stay above the others.
#include "app/player/picture_in_picture.hpp"

#include <memory>

namespace Nimbrel::Views {

std::unique_ptr<PictureInPicturePlayer> makePictureInPictureWindow();

}  // namespace Nimbrel::Views
