/*
 * Works from the outside in: the column widths come from the container, the player's size from the
 * room they leave, and its origin from both. The free functions keep a document's height and
 * scroll offset within valid bounds.
 */
#include "app/player/video_detail_layout.hpp"

#include <algorithm>
#include <cmath>

namespace Nimbrel {

VideoDetailLayout::VideoDetailLayout(DetailSize container, bool theaterMode, double aspectRatio) {
  const double w = container.width;
  const double h = container.height;
  usesSideColumn = w >= kSideColumnBreakpoint;
  contentWidth = std::min(std::max(w - 2 * kMargin, 0.0), kMaxContentWidth);
  // A container 1200 wide gives content of 1152 and a main column of 1152 - 308 - 28 = 816; at
  // 1000 both columns are 952 wide.
  mainColumnWidth = usesSideColumn ? std::max(contentWidth - kSideColumnWidth - kColumnSpacing, 0.0) : contentWidth;
  sideColumnWidth = usesSideColumn ? kSideColumnWidth : contentWidth;

  const double roomWidth = theaterMode ? std::max(w, 0.0) : mainColumnWidth;
  const double roomHeight = theaterMode ? std::max(h, 0.0) : std::max(h - 2 * kTopInset, 0.0);
  if (roomWidth > 0 && roomHeight > 0 && std::isfinite(aspectRatio) && aspectRatio > 0) {
    // Fills the width first and falls back to the height when too tall: in theater mode 2000 by
    // 900 at 16:9 would need a height of 1125, so the player becomes 1600 by 900, at x 200.
    double height = roomWidth / aspectRatio;
    double width = roomWidth;
    if (height > roomHeight) {
      height = roomHeight;
      width = aspectRatio * roomHeight;
    }
    playerSize = {width, height};
  }
  if (theaterMode) {
    playerOrigin = {std::max((w - playerSize.width) / 2, 0.0), 0};
  } else {
    playerOrigin = {contentOrigin(w) + std::max((mainColumnWidth - playerSize.width) / 2, 0.0), kTopInset};
  }
}

double VideoDetailLayout::contentOrigin(double containerWidth) const {
  return std::max((containerWidth - contentWidth) / 2, 0.0);
}

double detailDocumentHeight(double contentHeight, double viewHeight) {
  const double content = std::isfinite(contentHeight) ? contentHeight : viewHeight;
  return std::max(content, viewHeight);
}

double clampedDocumentOffset(double rememberedOffset, double documentHeight, double viewHeight) {
  const double last = std::max(documentHeight - viewHeight, 0.0);
  return std::min(last, std::max(rememberedOffset, 0.0));
}

}  // namespace Nimbrel
