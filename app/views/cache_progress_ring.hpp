#pragma once
#include <gtkmm/drawingarea.h>

#include <optional>

namespace Nimbrel::Views {

// The small ring of a video being stored: the fraction when one is known, else a turning arc.
class CacheProgressRing : public Gtk::DrawingArea {
 public:
  explicit CacheProgressRing(int size);
  ~CacheProgressRing() override;
  void setProgress(std::optional<double> progress);

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  void startTurning();
  void stopTurning();
  std::optional<double> progress_;
  double angle_ = 0;
  guint tick_ = 0;
};

}  // namespace Nimbrel::Views
