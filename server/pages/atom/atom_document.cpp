/*
 * Writes Atom feeds of videos for a channel, a user's subscriptions and a playlist. Each of the
 * three document functions creates a FeedDocument, which opens the root element, then writes the
 * feed's head and one entry per video, and takes the text with finish(). All methods write to one
 * XML writer in call order, so an element lands inside whichever element is open at that moment.
 * Links are built from the `base` address the caller passes in.
 */
#include "server/pages/atom/atom_document.hpp"

#include "lib/percent/percent.hpp"
#include "lib/xml/writer.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/videos/rfc3339.hpp"

namespace Pavona::Atom {

// Defined here so that the header need not know the XML writer.
struct FeedDocument::Impl {
  Xml::Writer xml{{.indent = true, .declaration = true}};
};

// Writes UTC as a numeric offset: "2024-05-01T10:00:00Z" becomes "2024-05-01T10:00:00+00:00". Text
// that does not end in "Z", empty text included, is returned unchanged.
std::string atom_time(Time time) {
  std::string text = Videos::format_rfc3339(time);
  if (!text.empty() && text.back() == 'Z') {
    text.pop_back();
    text += "+00:00";
  }
  return text;
}

// Carries the feed request's extra parameters over to the video's link. The id is set after they
// are parsed and is not encoded by hand, since QueryParams writes the whole query.
std::string watch_link(std::string_view base, std::string_view id, std::string_view params) {
  Web::QueryParams query = Web::QueryParams::parse(params);
  query.set("v", std::string(id));
  return std::string(base) + "/watch?" + query.to_string();
}

// Leaves the "feed" element open so that all later calls write inside it; finish() completes the
// document. The prefixes declared on the root let entries use names such as "yt:videoId" without
// declaring them again.
FeedDocument::FeedDocument() : impl_(std::make_unique<Impl>()) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element("feed");
  xml.attribute("xmlns:yt", kPlatformFeedNamespace);
  xml.attribute("xmlns:media", kMediaNamespace);
  xml.attribute("xmlns", kAtomNamespace);
  xml.attribute("xml:lang", "en-US");
}

// Defaulted here, where Impl is complete, as std::unique_ptr needs in order to delete it.
FeedDocument::~FeedDocument() = default;

void FeedDocument::element(std::string_view name, std::string_view text) { impl_->xml.element(name, text); }

// For a name whose prefix the root does not declare: the namespace is bound on the element itself,
// as "xmlns:pv" is for "pv:playlistId".
void FeedDocument::element(std::string_view name, std::string_view text, std::string_view prefix,
                           std::string_view uri) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element(name);
  xml.attribute("xmlns:" + std::string(prefix), uri);
  xml.text(text);
  xml.end_element();
}

void FeedDocument::link(std::string_view rel, std::string_view href) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element("link");
  xml.attribute("rel", rel);
  xml.attribute("href", href);
  xml.end_element();
}

// The type comes first here, while the shorter overload starts with `rel`. All the parameters are
// strings, so the compiler will not catch a mixed-up order.
void FeedDocument::link(std::string_view type, std::string_view rel, std::string_view href) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element("link");
  xml.attribute("type", type);
  xml.attribute("rel", rel);
  xml.attribute("href", href);
  xml.end_element();
}

// Without an address the "uri" element is left out rather than written empty, as for a playlist's
// author.
void FeedDocument::author(std::string_view name, std::optional<std::string_view> uri) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element("author");
  xml.element("name", name);
  if (uri) xml.element("uri", *uri);
  xml.end_element();
}

void FeedDocument::image(std::string_view title, std::string_view self) {
  Xml::Writer& xml = impl_->xml;
  xml.start_element("image");
  xml.element("url", "");
  xml.element("title", title);
  // Goes through the same writer, so the link becomes a child of the open "image" element, not of
  // the feed.
  link("self", self);
  xml.end_element();
}

void FeedDocument::entry(const VideoEntry& video, std::string_view watch, std::string_view base) {
  Xml::Writer& xml = impl_->xml;
  // The encoded id is for addresses only; the id elements below carry the id as it is.
  const std::string id = Percent::form_encode(video.id);
  const std::string thumbnail = std::string(base) + "/vi/" + id + "/mqdefault.jpg";
  xml.start_element("entry");
  xml.element("id", "yt:video:" + video.id);
  xml.element("yt:videoId", video.id);
  xml.element("yt:channelId", video.ucid);
  xml.element("title", video.title);
  link("alternate", watch);
  author(video.author, std::string(base) + "/channel/" + Percent::form_encode(video.ucid));

  xml.start_element("content");
  xml.attribute("type", "xhtml");
  xml.start_element("div");
  // Atom's "xhtml" content is a single div in the XHTML namespace. Without this declaration the
  // div and the elements in it would inherit the feed's default namespace and be read as Atom
  // elements.
  xml.attribute("xmlns", "http://www.w3.org/1999/xhtml");
  xml.start_element("a");
  xml.attribute("href", watch);
  xml.start_element("img");
  xml.attribute("src", thumbnail);
  xml.end_element();
  xml.end_element();
  // The style keeps the description's line breaks, which HTML would otherwise fold into spaces. A
  // video without a description gets neither this paragraph nor the "media:description" below.
  if (video.description) {
    xml.start_element("p");
    xml.attribute("style", "word-break:break-word;white-space:pre-wrap");
    xml.text(*video.description);
    xml.end_element();
  }
  xml.end_element();
  xml.end_element();

  xml.element("published", atom_time(video.published));
  // Written only when known; the publication time is not put in its place.
  if (video.updated) xml.element("updated", atom_time(*video.updated));

  xml.start_element("media:group");
  xml.element("media:title", video.title);
  xml.start_element("media:thumbnail");
  xml.attribute("url", thumbnail);
  // Fixed figures for the thumbnail address built above, not measured from the picture.
  xml.attribute("width", "320");
  xml.attribute("height", "180");
  xml.end_element();
  if (video.description) xml.element("media:description", *video.description);
  xml.end_element();

  // An unknown view count leaves out the whole block, so that it is not mistaken for a count of 0.
  if (video.views) {
    xml.start_element("media:community");
    xml.start_element("media:statistics");
    xml.attribute("views", std::to_string(*video.views));
    xml.end_element();
    xml.end_element();
  }
  xml.end_element();
}

std::string FeedDocument::finish() { return impl_->xml.finish(); }

std::string channel_document(std::string_view ucid, const std::vector<VideoEntry>& entries, std::string_view base,
                             std::string_view self, std::string_view params) {
  const std::string channel_link = std::string(base) + "/channel/" + Percent::form_encode(ucid);
  // The channel's name is taken from its first video, so a feed without entries has an empty title
  // and author name.
  const std::string name = entries.empty() ? std::string() : entries.front().author;
  FeedDocument feed;
  feed.link("self", self);
  feed.element("id", "yt:channel:" + std::string(ucid));
  feed.element("yt:channelId", ucid);
  feed.element("title", name);
  feed.link("alternate", channel_link);
  feed.author(name, channel_link);
  feed.image(name, self);
  for (const VideoEntry& entry : entries) feed.entry(entry, watch_link(base, entry.id, params), base);
  return feed.finish();
}

// Unlike the other two documents, this one writes no feed id or author, and its links state their
// media types. The page it points to is the subscriptions page.
std::string private_document(std::string_view title, const std::vector<VideoEntry>& entries, std::string_view base,
                             std::string_view self, std::string_view params) {
  FeedDocument feed;
  feed.link("text/html", "alternate", std::string(base) + "/feed/subscriptions");
  feed.link("application/atom+xml", "self", self);
  feed.element("title", title);
  for (const VideoEntry& entry : entries) feed.entry(entry, watch_link(base, entry.id, params), base);
  return feed.finish();
}

std::string playlist_document(const PlaylistHead& playlist, const std::vector<VideoEntry>& entries,
                              std::string_view base, std::string_view self) {
  FeedDocument feed;
  feed.link("self", self);
  feed.element("id", "pv:playlist:" + playlist.id);
  feed.element("pv:playlistId", playlist.id, "pv", kServerPlaylistNamespace);
  feed.element("title", playlist.title);
  feed.link("alternate", std::string(base) + "/playlist?list=" + Percent::form_encode(playlist.id));
  feed.author(playlist.author, std::nullopt);
  // No extra parameters are passed to this document, so the watch link is put together directly
  // from the encoded id, without watch_link.
  for (const VideoEntry& entry : entries)
    feed.entry(entry, std::string(base) + "/watch?v=" + Percent::form_encode(entry.id), base);
  return feed.finish();
}

}  // namespace Pavona::Atom
