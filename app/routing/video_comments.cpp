/*
 * Turns one page of comments JSON into plain values. The page reader passes the single-comment
 * reader on as the decoder of its list elements, and both pull their fields by key through a
 * RecordReader.
 */
#include "app/routing/video_comments.hpp"

#include "app/api/record_reader.hpp"

namespace Nimbrel {

VideoComment VideoComment::fromJson(const boost::json::value& value, const std::string& path) {
  const VideoAPI::RecordReader read(value, path);
  VideoComment comment;
  comment.commentId = read.text("commentId");
  comment.author = read.text("author");
  comment.content = read.text("content");
  // These two may be missing without failing the comment.
  comment.publishedText = read.optionalText("publishedText");
  comment.likeCount = read.optionalInteger("likeCount");
  return comment;
}

VideoComments VideoComments::fromJson(const boost::json::value& value, const std::string& path) {
  const VideoAPI::RecordReader read(value, path);
  VideoComments page;
  page.comments = read.list<VideoComment>("comments", VideoComment::fromJson);
  page.commentCount = read.optionalInteger("commentCount");
  page.continuation = read.optionalText("continuation");
  return page;
}

}  // namespace Nimbrel
