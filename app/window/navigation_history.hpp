#pragma once
// What the main window shows (Home, one folder of saved videos, one page of the local server)
// and its own back and forward history of them, apart from the web page's history. Plain
// values: the window keeps one history for its life and changes it whole on the main thread.
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Window {

class AppDestination {
 public:
  enum class Case { folder, page, home };

  static AppDestination home() { return {Case::home, {}}; }
  // A folder by its id.
  static AppDestination folder(std::string id) { return {Case::folder, std::move(id)}; }
  // A page of the local server by its absolute address; two pages are equal only when their
  // addresses are equal character for character.
  static AppDestination page(std::string url) { return {Case::page, std::move(url)}; }

  Case kind() const { return kind_; }
  bool isHome() const { return kind_ == Case::home; }
  bool isFolder() const { return kind_ == Case::folder; }
  bool isPage() const { return kind_ == Case::page; }
  // The folder's id or the page's address; empty for Home.
  const std::string& value() const { return value_; }

  bool operator==(const AppDestination&) const = default;

 private:
  AppDestination(Case kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  Case kind_;
  std::string value_;
};

class AppNavigationHistory {
 public:
  // [home], the first entry current. The list is never empty and has no cap.
  AppNavigationHistory() : entries_{AppDestination::home()} {}

  const std::vector<AppDestination>& entries() const { return entries_; }
  std::ptrdiff_t index() const { return index_; }
  const AppDestination& current() const { return entries_[static_cast<std::size_t>(index_)]; }

  // Makes `destination` current, cutting off the forward entries, unless it is current already.
  void visit(const AppDestination& destination);
  // Overwrites the current entry when it equals `from`, then folds an equal neighbour into it.
  bool replaceCurrent(const AppDestination& from, const AppDestination& with);
  // Makes the nearest equal entry at or before (after) the current one current.
  bool moveBackward(const AppDestination& to);
  bool moveForward(const AppDestination& to);
  // One entry back (forward) and the new current entry; nothing at the first (last) entry.
  std::optional<AppDestination> stepBackward();
  std::optional<AppDestination> stepForward();
  bool canStepBackward() const { return index_ > 0; }
  bool canStepForward() const { return index_ < static_cast<std::ptrdiff_t>(entries_.size()) - 1; }

  bool operator==(const AppNavigationHistory&) const = default;

 private:
  std::vector<AppDestination> entries_;
  std::ptrdiff_t index_ = 0;
};

}  // namespace Nimbrel::Window
