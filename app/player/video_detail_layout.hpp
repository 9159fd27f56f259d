#pragma once
// The geometry of a video's detail page: whether the recommendations stand beside the details
// or below them, the widths of the content and its columns, and where the player sits and how
// large it is, from the size of the area the page is given, theater mode and the video's
// aspect ratio. Points are logical pixels; y grows downward.
namespace Nimbrel {

struct DetailSize {
  double width = 0;
  double height = 0;
  bool operator==(const DetailSize&) const = default;
};

struct DetailPoint {
  double x = 0;
  double y = 0;
  bool operator==(const DetailPoint&) const = default;
};

struct VideoDetailLayout {
  static constexpr double kSideColumnBreakpoint = 1080;
  static constexpr double kTopInset = 24;
  static constexpr double kMargin = 24;
  static constexpr double kMaxContentWidth = 1440;
  static constexpr double kSideColumnWidth = 308;
  static constexpr double kColumnSpacing = 28;

  bool usesSideColumn = false;
  double topInset = kTopInset;
  double contentWidth = 0;
  double mainColumnWidth = 0;
  double sideColumnWidth = 0;
  DetailSize playerSize;
  DetailPoint playerOrigin;

  VideoDetailLayout() = default;
  VideoDetailLayout(DetailSize container, bool theaterMode, double aspectRatio);
  // Where the content starts: the content is centred in the container.
  double contentOrigin(double containerWidth) const;
  bool operator==(const VideoDetailLayout&) const = default;
};

// The height of the page's document: the content's height (the view's when the content gives
// no finite height), never shorter than the view.
double detailDocumentHeight(double contentHeight, double viewHeight);
// The scroll offset after the document changed its height: the offset it had, pulled back to
// the last valid offset when the document now ends above it, never below 0.
double clampedDocumentOffset(double rememberedOffset, double documentHeight, double viewHeight);

}  // namespace Nimbrel
