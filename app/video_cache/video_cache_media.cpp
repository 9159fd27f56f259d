/*
 * Measures, joins and rewrites media files with libavformat, copying encoded samples without
 * encoding them again. mux joins the picture track of one file with the sound track of another;
 * exportMedia copies the picture and sound tracks of one file up to a given length. Both add
 * tracks to an Output, begin it, let copySamples feed it through Routes, finish it and then verify
 * the written file by reading it back. Lengths come either from the sample timestamps (duration)
 * or from what the container reports (containerDuration).
 */
#include "app/video_cache/video_cache_media.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace Nimbrel {

namespace {

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

[[noreturn]] void corrupt(const std::filesystem::path& file, const std::string& why) {
  throw VideoCacheMediaError("Video cache: " + file.string() + ": " + why);
}

// An opened input file.
// libavformat reports on standard error by default; the cache reports through its errors.
void quietLibraries() {
  // The log level belongs to the whole process, so the first Input or Output silences the
  // libraries for other users of them too.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class Input {
 public:
  explicit Input(const std::filesystem::path& file) : file_(file) {
    quietLibraries();
    const int opened = avformat_open_input(&context_, file.c_str(), nullptr, nullptr);
    if (opened < 0) corrupt(file, "cannot open: " + averror(opened));
    const int found = avformat_find_stream_info(context_, nullptr);
    if (found < 0) corrupt(file, "cannot read the tracks: " + averror(found));
  }
  ~Input() { avformat_close_input(&context_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  AVFormatContext* get() const { return context_; }
  const std::filesystem::path& file() const { return file_; }

  // The first track of `type` (a picture track that is only a cover image does not count).
  int firstStream(AVMediaType type) const {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      const AVStream* stream = context_->streams[i];
      if (stream->codecpar->codec_type != type) continue;
      if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
      return static_cast<int>(i);
    }
    return -1;
  }

 private:
  std::filesystem::path file_;
  AVFormatContext* context_ = nullptr;
};

// Owns one packet that is reused for sample after sample. Freeing it also drops a sample it still
// holds, which covers errors thrown between a read and its av_packet_unref.
class Packet {
 public:
  Packet() : packet_(av_packet_alloc()) {}
  ~Packet() { av_packet_free(&packet_); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  AVPacket* get() const { return packet_; }

 private:
  AVPacket* packet_;
};

// The timestamps of one track's samples, in the track's time base.
struct TrackSpan {
  // The lowest 64-bit value, so the first timestamp added compares greater. AV_NOPTS_VALUE has the
  // same value, which is why scan must reject samples without a timestamp before calling add.
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
  AVRational timeBase{1, 1};
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = kNone;
  std::int64_t last = kNone;
  std::int64_t previous = kNone;
  bool any = false;

  // Samples come in decoding order, so timestamps may go back and forth; `last` and `previous`
  // keep the two greatest distinct ones. Starts 0, 3000, 1000, 2000 with a duration of 1000 end as
  // last 3000, previous 2000, end 4000. A repeated greatest timestamp changes neither, and with a
  // single distinct one `previous` stays kNone.
  void add(std::int64_t t, std::int64_t d) {
    any = true;
    if (t < first) first = t;
    if (t + d >= end) end = t + d;
    if (t > last) {
      previous = last;
      last = t;
    } else if (t < last && t > previous) {
      previous = t;
    }
  }
  double seconds(std::int64_t value) const { return static_cast<double>(value) * av_q2d(timeBase); }
};

// Reads every sample of `input` once and gives the span of each track in `tracks`.
std::map<int, TrackSpan> scan(const Input& input, const std::vector<int>& tracks,
                              const Platform::Cancellation& cancellation) {
  std::map<int, TrackSpan> spans;
  // Making the entries up front means a track without samples is still in the result, with `any`
  // false, so duration can use at().
  for (const int track : tracks) spans[track].timeBase = input.get()->streams[track]->time_base;
  Packet packet;
  // Reads to the end of the file and leaves `input` there, so the same Input cannot feed
  // copySamples afterwards without a seek.
  for (;;) {
    const int read = av_read_frame(input.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) corrupt(input.file(), "cannot read a sample: " + averror(read));
    cancellation.check();
    const AVPacket* p = packet.get();
    const auto span = spans.find(p->stream_index);
    // Packets without bytes are not measured and may lack a timestamp without failing the file.
    if (span != spans.end() && p->size > 0) {
      if (p->pts == AV_NOPTS_VALUE || p->duration <= 0) {
        av_packet_unref(packet.get());
        corrupt(input.file(), "a sample without a timestamp or a duration");
      }
      span->second.add(p->pts, p->duration);
    }
    av_packet_unref(packet.get());
  }
  return spans;
}

// Where packets of one input go in the output.
struct Route {
  int input = -1;
  AVStream* output = nullptr;
  // Samples from here on (in the input's time base) are left out; a sample that starts before
  // it and lasts beyond it is shortened to end there.
  std::int64_t cut = std::numeric_limits<std::int64_t>::max();
};

// An MP4 file being written. The order is fixed: addTrack for each track, then begin, write for
// the samples, finish. The file on disk is first opened by begin, so errors before that leave the
// target untouched.
class Output {
 public:
  explicit Output(const std::filesystem::path& file) : file_(file) {
    quietLibraries();
    const int made = avformat_alloc_output_context2(&context_, nullptr, "mp4", file.c_str());
    if (made < 0 || !context_)
      throw VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::exportFailed,
                                      "Video cache: no MP4 writer: " + averror(made));
  }
  ~Output() {
    // Closes the file when writing was abandoned. After finish the pointer is already null, so it
    // is not closed twice.
    if (context_ && context_->pb) avio_closep(&context_->pb);
    avformat_free_context(context_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  AVStream* addTrack(const AVStream* source) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream)
      throw VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::missingTrack, "Video cache: cannot add a track");
    if (avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
      throw VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::missingTrack,
                                      "Video cache: cannot copy a track");
    // The tag belongs to the source's container; zero lets the MP4 writer choose one that it
    // accepts.
    stream->codecpar->codec_tag = 0;
    // Just a hint: avformat_write_header may pick another time base, so timestamps must be
    // rescaled with the value the stream has after begin.
    stream->time_base = source->time_base;
    stream->disposition = source->disposition;
    // The display matrix keeps a rotated picture upright.
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(source, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
      if (std::uint8_t* copy = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size))
        std::copy(matrix, matrix + size, copy);
    }
    return stream;
  }

  void begin() {
    // The libav error code is turned back into an errno value, so a full disk reaches the caller
    // as ENOSPC.
    int opened = avio_open(&context_->pb, file_.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0)
      throw std::system_error(AVUNERROR(opened), std::generic_category(),
                              "Video cache: cannot write " + file_.string());
    AVDictionary* options = nullptr;
    // Moves the index in front of the samples when the trailer is written, so that playback can
    // start before the whole file is read. It makes finish a second pass over the data.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(context_, &options);
    // Freed before the result is checked, because check may throw.
    av_dict_free(&options);
    check(written, "cannot begin");
  }

  // The writer takes over the sample's reference and leaves the packet blank, so its fields must
  // not be read after this call.
  void write(AVPacket* packet) { check(av_interleaved_write_frame(context_, packet), "cannot write a sample"); }

  // Closing is checked as well, since bytes still buffered may fail to reach the disk only then.
  void finish() {
    check(av_write_trailer(context_), "cannot finish");
    check(avio_closep(&context_->pb), "cannot close");
  }

  AVFormatContext* get() const { return context_; }

 private:
  void check(int code, const char* what) const {
    if (code >= 0) return;
    // A full disk is told as such, so that the user hears about the space.
    if (code == AVERROR(ENOSPC))
      throw std::system_error(ENOSPC, std::generic_category(), "Video cache: " + file_.string() + ": " + what);
    throw VideoCacheWorker::Failure(VideoCacheWorker::Failure::Kind::exportFailed,
                                    "Video cache: " + file_.string() + ": " + what + ": " + averror(code));
  }

  std::filesystem::path file_;
  AVFormatContext* context_ = nullptr;
};

std::int64_t totalSize(const std::vector<const Input*>& inputs) {
  std::int64_t total = 0;
  // A size that cannot be told is negative and counts as 0; the minimum of 1 below keeps the
  // progress division from dividing by zero.
  for (const Input* input : inputs) total += std::max<std::int64_t>(avio_size(input->get()->pb), 0);
  return std::max<std::int64_t>(total, 1);
}

// Copies the routed samples of `inputs` into `output`, reading the inputs side by side in
// decoding order so that the writer interleaves them closely.
void copySamples(const std::vector<const Input*>& inputs, const std::vector<std::vector<Route>>& routes, Output& output,
                 const VideoCacheWorker::ProgressCallback& onProgress, const Platform::Cancellation& cancellation) {
  // The next routed sample of one input, held until its turn comes. Each input has at most one
  // waiting.
  struct Pending {
    Packet packet;
    bool has = false;
    bool done = false;
  };
  std::vector<Pending> pending(inputs.size());
  const std::int64_t total = totalSize(inputs);
  std::int64_t count = 0;
  const auto refill = [&](std::size_t i) {
    while (!pending[i].done && !pending[i].has) {
      const int read = av_read_frame(inputs[i]->get(), pending[i].packet.get());
      if (read == AVERROR_EOF) {
        pending[i].done = true;
      } else if (read < 0) {
        corrupt(inputs[i]->file(), "cannot read a sample: " + averror(read));
      } else {
        const int track = pending[i].packet.get()->stream_index;
        // Samples of tracks without a route are dropped here, so the lookup of the route further
        // down finds one for each waiting sample.
        const bool routed =
            std::any_of(routes[i].begin(), routes[i].end(), [&](const Route& r) { return r.input == track; });
        if (routed) {
          pending[i].has = true;
        } else {
          av_packet_unref(pending[i].packet.get());
        }
      }
    }
  };
  const auto when = [&](std::size_t i) {
    const AVPacket* p = pending[i].packet.get();
    const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    return static_cast<double>(t) * av_q2d(inputs[i]->get()->streams[p->stream_index]->time_base);
  };
  for (;;) {
    cancellation.check();
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      refill(i);
      // The strict comparison lets the earlier input win a tie.
      if (pending[i].has && (!next || when(i) < when(*next))) next = i;
    }
    if (!next) break;
    AVPacket* packet = pending[*next].packet.get();
    const Route& route = *std::find_if(routes[*next].begin(), routes[*next].end(),
                                       [&](const Route& r) { return r.input == packet->stream_index; });
    // A sample past the cut is skipped without ending the loop, because a later one in decoding
    // order may be shown before the cut.
    const bool keep = packet->pts == AV_NOPTS_VALUE || packet->pts < route.cut;
    if (keep) {
      // With a cut at 90000, a sample at 88500 lasting 3003 is shortened to 1500.
      if (packet->pts != AV_NOPTS_VALUE && route.cut != std::numeric_limits<std::int64_t>::max() &&
          packet->duration > route.cut - packet->pts)
        packet->duration = route.cut - packet->pts;
      // Must be read before stream_index is overwritten with the output's track number, which may
      // name a different track in the input.
      const AVRational from = inputs[*next]->get()->streams[packet->stream_index]->time_base;
      packet->stream_index = route.output->index;
      av_packet_rescale_ts(packet, from, route.output->time_base);
      // The byte position refers to the input file and means nothing in the output.
      packet->pos = -1;
      output.write(packet);
    }
    // Needed for samples that were cut; a written one is already blank and this does nothing.
    av_packet_unref(packet);
    pending[*next].has = false;
    // Reports once per 64 samples, cut ones included. With 30 of 100 MB read the value is 0.27; it
    // stops at 0.9, and the callers report 1.0 after verification.
    if (onProgress && ++count % 64 == 0) {
      std::int64_t read = 0;
      for (const Input* input : inputs) read += std::max<std::int64_t>(avio_tell(input->get()->pb), 0);
      // Reading is half the work: the writer moves the index to the front at the end.
      onProgress(std::min(0.9, 0.9 * static_cast<double>(read) / static_cast<double>(total)));
    }
  }
}

// Goes through whole microseconds to stay in integer arithmetic: 2.5 s becomes 2500000 and, at
// 1/90000, 225000.
std::int64_t cutAt(const AVStream* stream, double seconds) {
  return av_rescale_q(static_cast<std::int64_t>(std::llround(seconds * 1'000'000.0)), AVRational{1, 1'000'000},
                      stream->time_base);
}

// Reads the finished file back, so it must run after Output::finish has closed it. The size is
// asked for just for the exception it throws on a missing or empty file.
void verify(const std::filesystem::path& target, double seconds) {
  using VideoCacheWorker::Failure;
  VideoCacheWorker::fileSize(target);
  const double written = VideoCacheMediaTiming::containerDuration(target);
  // NaN needs its own test, since comparing it with the tolerance is false and would let an
  // unreadable file pass.
  if (std::isnan(written) || std::fabs(written - seconds) >= VideoCacheWorker::kTimingTolerance)
    throw Failure(Failure::Kind::exportFailed, "Video cache: the written file lasts " + std::to_string(written) +
                                                   " s instead of " + std::to_string(seconds) + " s");
  try {
    const Input check(target);
    const int video = check.firstStream(AVMEDIA_TYPE_VIDEO);
    if (video < 0 || check.get()->streams[video]->codecpar->codec_id == AV_CODEC_ID_NONE)
      throw Failure(Failure::Kind::exportFailed, "Video cache: the written file has no playable picture");
  } catch (const VideoCacheMediaError& error) {
    // Reported as a failed export, because the unreadable file is the one just written and not the
    // source.
    throw Failure(Failure::Kind::exportFailed, error.what());
  }
}

}  // namespace

namespace VideoCacheMediaTiming {

// The container's own figure in seconds, without reading the samples: 2500000 units give 2.5. A
// file that cannot be opened, or that states no positive length, gives NaN instead of an
// exception.
double containerDuration(const std::filesystem::path& file) {
  try {
    const Input input(file);
    if (input.get()->duration == AV_NOPTS_VALUE || input.get()->duration <= 0) return std::nan("");
    return static_cast<double>(input.get()->duration) / AV_TIME_BASE;
  } catch (const VideoCacheMediaError&) {
    return std::nan("");
  }
}

// The picture track's span from its first timestamp to its latest sample end. With
// correctingLegacyTail, a last picture sample stretched to double the length is recognised, but
// the shorter length is used only when a sound track ends near it.
double duration(const std::filesystem::path& file, bool correctingLegacyTail,
                const Platform::Cancellation& cancellation) {
  const Input input(file);
  const int video = input.firstStream(AVMEDIA_TYPE_VIDEO);
  if (video < 0) corrupt(file, "no picture track");
  std::vector<int> tracks{video};
  if (correctingLegacyTail) {
    for (unsigned i = 0; i < input.get()->nb_streams; ++i)
      if (input.get()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) tracks.push_back(static_cast<int>(i));
  }
  const std::map<int, TrackSpan> spans = scan(input, tracks, cancellation);
  const TrackSpan& picture = spans.at(video);
  if (!picture.any || picture.end <= picture.first) corrupt(file, "no usable picture sample");
  if (!correctingLegacyTail || picture.previous == TrackSpan::kNone)
    return picture.seconds(picture.end - picture.first);

  // The gap between the last two pictures stands for the normal length of one, which the last
  // sample would have had without the stretch.
  const std::int64_t spacing = picture.last - picture.previous;
  const double frame = picture.seconds(spacing);
  const std::int64_t correctedEnd = picture.last + spacing;
  const double tail = picture.seconds(picture.end - picture.last);
  const double tolerance = std::max(3 * frame, 0.1);
  std::int64_t candidate = picture.end;
  // Take pictures each 40 ms from 0 to 9.96 s, the last lasting 10.04 s. The tail exceeds 1 s, raw
  // is 20 s and shortened is 10 s; raw is twice shortened within the 0.12 s tolerance, so the
  // candidate end becomes 10 s.
  if (tail > std::max(10 * frame, 1.0)) {
    const double raw = picture.seconds(picture.end - picture.first);
    const double shortened = picture.seconds(correctedEnd - picture.first);
    if (std::fabs(raw - 2 * shortened) <= tolerance) candidate = correctedEnd;
  }
  const double candidateSeconds = picture.seconds(candidate);
  std::optional<double> soundEnd;
  for (const auto& [track, span] : spans) {
    if (track == video || !span.any || span.end == TrackSpan::kNone) continue;
    const double end = span.seconds(span.end);
    // Of the sound tracks that end close to the candidate, the latest end counts. In the example,
    // sound ending at 10.05 s matches and the result is 10.05 s.
    if (std::fabs(end - candidateSeconds) <= tolerance && (!soundEnd || end >= *soundEnd)) soundEnd = end;
  }
  const double first = picture.seconds(picture.first);
  // Without a matching sound track the correction is dropped and the measured end stands, 20 s in
  // the example.
  if (!soundEnd) return picture.seconds(picture.end) - first;
  return std::max(*soundEnd, candidateSeconds) - first;
}

}  // namespace VideoCacheMediaTiming

namespace VideoCacheWorker {

// Unlike a plain size query, this never returns 0: a missing path, something other than a regular
// file and an empty file are all Failure::emptyFile. Other file system errors keep their own type.
std::int64_t fileSize(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error && error != std::errc::no_such_file_or_directory)
    throw std::filesystem::filesystem_error("Video cache: size", file, error);
  if (!std::filesystem::is_regular_file(status))
    throw Failure(Failure::Kind::emptyFile, "Video cache: no file at " + file.string());
  const auto size = std::filesystem::file_size(file, error);
  if (error) throw std::filesystem::filesystem_error("Video cache: size", file, error);
  if (size < 1) throw Failure(Failure::Kind::emptyFile, "Video cache: " + file.string() + " is empty");
  return static_cast<std::int64_t>(size);
}

void mux(const std::filesystem::path& video, const std::filesystem::path& audio, const std::filesystem::path& target,
         const ProgressCallback& onProgress, const Platform::Cancellation& cancellation) {
  const Input picture(video);
  const Input sound(audio);
  const int videoTrack = picture.firstStream(AVMEDIA_TYPE_VIDEO);
  if (videoTrack < 0)
    throw Failure(Failure::Kind::missingTrack, "Video cache: " + video.string() + " has no picture track");
  const int audioTrack = sound.firstStream(AVMEDIA_TYPE_AUDIO);
  if (audioTrack < 0)
    throw Failure(Failure::Kind::missingTrack, "Video cache: " + audio.string() + " has no sound track");

  // Opens the file a second time by its path, so `picture` stays at its start for copySamples.
  const double videoSeconds = VideoCacheMediaTiming::duration(video, false, cancellation);
  const AVStream* soundStream = sound.get()->streams[audioTrack];
  double audioSeconds = soundStream->duration != AV_NOPTS_VALUE
                            ? static_cast<double>(soundStream->duration) * av_q2d(soundStream->time_base)
                            : static_cast<double>(sound.get()->duration) / AV_TIME_BASE;
  // Also catches an unknown container length, since AV_NOPTS_VALUE is a large negative number; the
  // picture's length is used then.
  if (!(audioSeconds > 0)) audioSeconds = videoSeconds;

  Output output(target);
  const AVStream* pictureStream = picture.get()->streams[videoTrack];
  Route pictureRoute{videoTrack, output.addTrack(pictureStream)};
  // The cut lies on the track's own time line: starting at 80 in milliseconds and lasting 10 s, it
  // is cut at 10080.
  pictureRoute.cut = pictureStream->start_time == AV_NOPTS_VALUE
                         ? cutAt(pictureStream, videoSeconds)
                         : pictureStream->start_time + cutAt(pictureStream, videoSeconds);
  Route soundRoute{audioTrack, output.addTrack(soundStream)};
  // Sound of 10.2 s beside a picture of 10 s gets its cut at 10 s; shorter sound is not padded.
  soundRoute.cut = cutAt(soundStream, std::min(audioSeconds, videoSeconds));
  output.begin();
  copySamples({&picture, &sound}, {{pictureRoute}, {soundRoute}}, output, onProgress, cancellation);
  // The last chance to cancel, as finish and verify take no cancellation.
  cancellation.check();
  output.finish();
  verify(target, videoSeconds);
  if (onProgress) onProgress(1.0);
}

void exportMedia(const std::filesystem::path& source, double seconds, const std::filesystem::path& target,
                 const ProgressCallback& onProgress, const Platform::Cancellation& cancellation) {
  const Input input(source);
  Output output(target);
  std::vector<Route> routes;
  for (unsigned i = 0; i < input.get()->nb_streams; ++i) {
    const AVStream* stream = input.get()->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    Route route{static_cast<int>(i), output.addTrack(stream)};
    // A negative start, as encoder delay in sound can give, counts as 0, so the samples before
    // zero do not shorten the part that is kept.
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(stream->start_time, 0);
    route.cut = start + cutAt(stream, seconds);
    routes.push_back(route);
  }
  // Checked before begin, so a source without usable tracks does not create or empty the target.
  if (routes.empty())
    throw Failure(Failure::Kind::missingTrack, "Video cache: " + source.string() + " has no media track");
  output.begin();
  copySamples({&input}, {routes}, output, onProgress, cancellation);
  cancellation.check();
  output.finish();
  // The written length must match the requested one, so asking for more seconds than the source
  // holds fails here once the difference reaches the tolerance.
  verify(target, seconds);
  if (onProgress) onProgress(1.0);
}

}  // namespace VideoCacheWorker

}  // namespace Nimbrel
