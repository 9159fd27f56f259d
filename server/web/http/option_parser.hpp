#pragma once
// A command-line parser. Options are registered with their forms ("-p PORT", "--port PORT",
// "--output=OUTPUT"; an empty short form for a long-only option); a form with an argument
// name makes the option take an argument. Parsing walks the arguments in order and runs each
// option's action at once: an option's argument is the next argument, the text after "=" of
// a long form, or the rest of a short one ("-p3000"). "--" ends the options; arguments that
// are not options are ignored.
#include <functional>
#include <string>
#include <vector>

namespace Pavona::Http {

class OptionParser {
 public:
  using Action = std::function<void(const std::string& value)>;

  void set_banner(std::string banner) { banner_ = std::move(banner); }
  void on(std::string short_form, std::string long_form, std::string help, Action action);

  // Throws OptionError "Invalid option: <arg>" for an option that is not registered and
  // "Missing option: <option>" for an option without its argument. Exceptions of the actions
  // pass through.
  void parse(const std::vector<std::string>& args) const;

  // The banner, then per option: four blanks, the forms padded to 32, one blank, the help;
  // forms longer than 32 put the help on the next line, indented by 37.
  std::string help() const;

 private:
  struct Option {
    std::string short_name;  // "-p" or empty
    std::string long_name;   // "--port" or empty
    std::string forms;       // as shown in the help
    std::string help;
    bool takes_value;
    Action action;
  };

  const Option* find(const std::string& name) const;

  std::string banner_;
  std::vector<Option> options_;
};

}  // namespace Pavona::Http
