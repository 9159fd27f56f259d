/*
 * Matches command-line arguments to registered options and lays out their help text. on() derives
 * from the forms the names that parse() looks up and whether a value is wanted. parse() runs
 * actions as it goes, so those of earlier options have already run when a later argument makes it
 * throw.
 */
#include "server/web/http/option_parser.hpp"

#include "server/web/http/errors.hpp"

namespace Pavona::Http {

namespace {

constexpr std::size_t kFormsWidth = 32;

// "--port PORT" -> "--port", "--output=OUTPUT" -> "--output"; whether a value follows.
std::string name_of(const std::string& form, bool& takes_value) {
  const std::size_t cut = form.find_first_of(" =");
  if (cut != std::string::npos) takes_value = true;
  return form.substr(0, cut);
}

}  // namespace

void OptionParser::on(std::string short_form, std::string long_form, std::string help, Action action) {
  Option option;
  // Set before both calls: name_of() turns it on or leaves it alone, so either form can ask for a
  // value.
  option.takes_value = false;
  option.short_name = name_of(short_form, option.takes_value);
  option.long_name = name_of(long_form, option.takes_value);
  if (short_form.empty()) {
    // Four blanks stand in for "-p, ", so that the long forms line up.
    option.forms = "    " + long_form;
  } else if (long_form.empty()) {
    option.forms = short_form;
  } else {
    option.forms = short_form + ", " + long_form;
  }
  option.help = std::move(help);
  option.action = std::move(action);
  options_.push_back(std::move(option));
}

const OptionParser::Option* OptionParser::find(const std::string& name) const {
  for (const Option& option : options_)
    if (name == option.short_name || name == option.long_name) return &option;
  return nullptr;
}

void OptionParser::parse(const std::vector<std::string>& args) const {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return;
    if (arg.size() < 2 || arg[0] != '-') continue;

    std::string name = arg;
    std::string value;
    bool inline_value = false;
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inline_value = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      inline_value = true;
    }

    const Option* option = find(name);
    // Short flags are not bundled: "-ab" is "-a" with the value "b", refused when "-a" takes none.
    if (!option || (inline_value && !option->takes_value)) throw OptionError("Invalid option: " + arg);
    if (option->takes_value && !inline_value) {
      if (i + 1 >= args.size()) throw OptionError("Missing option: " + name);
      // Taken as it is, even when it starts with "-"; moving i on keeps it from being read as an
      // option.
      value = args[++i];
    }
    option->action(value);
  }
}

std::string OptionParser::help() const {
  std::string out = banner_;
  for (const Option& option : options_) {
    if (!out.empty()) out += '\n';
    out += "    ";
    out += option.forms;
    if (option.forms.size() > kFormsWidth) {
      out += '\n';
      out.append(4 + kFormsWidth + 1, ' ');
    } else {
      out.append(kFormsWidth - option.forms.size() + 1, ' ');
    }
    out += option.help;
  }
  return out;
}

}  // namespace Pavona::Http
