#pragma once
// A request context as the before-all filter leaves it for a page: the preferences, and what
// a test adds of user, session token, current page and search text, and services with the kept
// answers switched off. The configuration is the default one unless a test changes it; the
// translation tables are the shipped ones.
#include "lib/xml/document.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/router.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PageTest {

// One request's objects together.
struct Request {
  explicit Request(std::string target = "/") : context(request, response, router) {
    request.set_target(target);
    services.kept_answers = &kept_answers;
    services.video_memory = &video_memory;
    services.kept_videos = &kept_videos;
    context.set_services(&services);
    Pavona::Users::Preferences preferences;
    preferences.locale = "en-US";
    preferences.feed_menu = {"Popular", "Trending", "Subscriptions", "Playlists"};
    preferences.default_home.reset();  // "/" shows the search page
    Pavona::Users::state_of(context).preferences = preferences;
    Pavona::Users::state_of(context).current_page = std::string{"%2F"};
  }

  Pavona::Users::Preferences& preferences() { return Pavona::Users::changed_preferences_of(context); }
  // Signs a user in, as the filter does with a valid session.
  Pavona::User& sign_in(std::string email = "someone@example.com") {
    Pavona::User user;
    user.email = std::move(email);
    Pavona::Users::state_of(context).user = user;
    Pavona::Users::state_of(context).sid = std::string{"session-id"};
    Pavona::Users::state_of(context).csrf_token = std::string{"token-1"};
    return Pavona::Users::changed_user_of(context);
  }

  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context;
  Pavona::Http::KeptAnswers kept_answers{Pavona::Http::kKeptAnswerCount, Pavona::Http::kKeptAnswerBytes};
  Pavona::Videos::VideoMemory video_memory;
  Pavona::Videos::KeptVideos kept_videos;
  Pavona::Process::Services services;
};

class PageFixture : public ::testing::Test {
 protected:
  // The shipped tables, with a German one that translates a few texts of the pages.
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("page-locales-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::copy(NIMBREL_SHIPPED_LOCALES, folder);
    std::ofstream(folder / "de.json", std::ios::trunc)
        << R"({"Log in": "Anmelden", "source": "Quelle", "search": "Suche",)"
        << R"( "JavaScript license information": "JavaScript-Lizenzinformationen"})";
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(folder);
    fs::remove_all(folder);
  }
  static void TearDownTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  void SetUp() override { Pavona::set_config(Pavona::Config{}); }
  void TearDown() override { Pavona::set_config(Pavona::Config{}); }

  static Pavona::Config& config() { return Pavona::CONFIG(); }
};

// The parsed page, as a browser's parser reads it.
inline Xml::Document parse(const std::string& page) { return Xml::Document::parse_html(page); }

inline std::vector<std::string> attributes(const Xml::Document& doc, const std::string& xpath,
                                           const std::string& name) {
  std::vector<std::string> out;
  for (const Xml::Node& node : doc.xpath_nodes(xpath)) out.push_back(node.attribute(name).value_or("<none>"));
  return out;
}

inline std::size_t count(const Xml::Document& doc, const std::string& xpath) { return doc.xpath_nodes(xpath).size(); }

}  // namespace PageTest
