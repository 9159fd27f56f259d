#pragma once
// The shape every library store shares: the one owner of a JSON file while a window lives,
// which writes each change before it publishes it. A missing file is created with the
// format's initial document; a file it cannot read is left untouched, the store is unloaded
// and every change is refused (the store's own mutators check isLoaded()) until a reload reads
// it.
//
// `Format` says what the file holds and how:
//   using Document = ...;
//   static DocumentRead<Document> read(const std::filesystem::path& file);  // never throws
//   static std::string encode(const Document& document);  // throws when it may not be written
//   static std::string unreadableMessage(const std::filesystem::path& file);  // translated
//   static std::string saveFailedMessage();  // translated
#include "app/library/library_files.hpp"

#include <sigc++/signal.h>
#include <boost/json/value.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace Nimbrel::Library {

// Reads `file` strictly (at most `maxBytes`) and decodes it with `decode`, which throws for a
// document that breaks its rules; a missing file gives `initial`.
template <class Document>
DocumentRead<Document> readStrictDocument(const std::filesystem::path& file, std::size_t maxBytes,
                                          const std::function<Document(const boost::json::value&)>& decode,
                                          Document initial = {}) {
  using Outcome = typename DocumentRead<Document>::Outcome;
  try {
    const auto value = readJsonFile(file, maxBytes);
    if (!value) return {Outcome::missing, std::move(initial)};
    return {Outcome::loaded, decode(*value)};
  } catch (const std::exception&) {
    return {};
  }
}

template <class Format>
class DocumentStore {
 public:
  using Document = typename Format::Document;

  bool isLoaded() const { return isLoaded_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void clearErrorMessage() { setMessage(std::nullopt); }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  // After every change of the document, the loaded flag or the message.
  sigc::signal<void()> changed;

  // Reads the file again; a missing file is created with the initial document and an older
  // form is written back in the current one.
  void reload() {
    auto read = Format::read(fileURL_);
    using Outcome = typename DocumentRead<Document>::Outcome;
    switch (read.outcome) {
      case Outcome::loaded:
        document_ = std::move(read.document);
        isLoaded_ = true;
        setMessage(std::nullopt);
        return;
      case Outcome::missing:
      case Outcome::migrated:
        isLoaded_ = save(std::move(read.document));
        changed.emit();
        return;
      case Outcome::unreadable:
        isLoaded_ = false;
        setMessage(Format::unreadableMessage(fileURL_));
        return;
    }
  }

 protected:
  explicit DocumentStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) { reload(); }

  const Document& document() const { return document_; }

  // Writes the whole document and takes it over; on any failure sets the save message and
  // changes nothing.
  bool save(Document document) {
    try {
      writeFile(fileURL_, Format::encode(document));
    } catch (const std::exception&) {
      setMessage(Format::saveFailedMessage());
      return false;
    }
    document_ = std::move(document);
    isLoaded_ = true;
    setMessage(std::nullopt);
    return true;
  }

  void setMessage(std::optional<std::string> message) {
    errorMessage_ = std::move(message);
    changed.emit();
  }

 private:
  std::filesystem::path fileURL_;
  Document document_{};
  bool isLoaded_ = false;
  std::optional<std::string> errorMessage_;
};

}  // namespace Nimbrel::Library
