/*
 * Turns the launches this simulated machine knows, PowerShell running a script and Explorer
 * opening an address, into simulated effects; other launches fail with an error. start() picks the
 * case by the program's file name. For PowerShell, scriptArguments() splits the arguments into
 * names and values, helperCommandOf() binds them to the script's two parameters, and the result
 * becomes the command line of a real child started through system_. Where nothing is left to run,
 * the caller gets an EndedChild instead.
 */
#include "sim/sim_launcher.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <vector>

#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace quorvane::sim {
namespace {

// Explorer hands the address to the shell and ends at once.
class EndedChild final : public ChildProcess {
  public:
    // A refused PowerShell command line gets this child as well, so the caller sees a successful
    // start followed by a failed write, an empty read and exit code 0.
    std::expected<void, Error> writeLine(std::string_view) override {
        return std::unexpected(Error{"パイプは終了しました。"});
    }
    std::expected<std::size_t, Error> read(std::span<char>) override { return 0; }
    void kill() override {}
    int wait() override { return 0; }
};

// Keeps only the last path component, so start() recognises a program whatever directory it is
// launched from.
std::string fileNameOf(const std::string& program) {
    return pathToUtf8(pathFromUtf8(program).filename());
}

}  // namespace

namespace {

// One argument after the script as powershell.exe hands it to the script: a parameter name with
// or without its value, or a value by position.
struct ScriptArgument {
    // At least one of the two is set: no name means a value by position, and no value means the
    // name still has to find one.
    std::optional<std::string> name;
    std::optional<std::string> value;
};

// PowerShell counts the en dash, em dash and horizontal bar as dashes too.
bool startsWithDash(std::string_view arg) {
    for (const std::string_view dash : {"-", "\u2013", "\u2014", "\u2015"}) {
        if (arg.starts_with(dash)) {
            return true;
        }
    }
    return false;
}

std::string_view withoutDash(std::string_view arg) {
    // The argument must already have passed startsWithDash(), so it is not empty. The hyphen is
    // one byte, while the other three dashes take three bytes each in UTF-8.
    return arg.substr(arg.front() == '-' ? 1 : 3);
}

// "-Name:" or "-Name:value": a dash, a name of word characters, a colon.
std::optional<std::size_t> nameColon(std::string_view arg) {
    // The index returned counts from after the dash, not from the start of the argument:
    // "-Title:Call" gives 5.
    const std::string_view rest = withoutDash(arg);
    std::size_t i = 0;
    while (i < rest.size() &&
           (std::isalnum(static_cast<unsigned char>(rest[i])) != 0 || rest[i] == '_')) {
        ++i;
    }
    // A colon right after the dash, or a character such as '.' before the colon, rules this form
    // out, and scriptArguments() then takes the whole text as a name.
    if (i == 0 || i >= rest.size() || rest[i] != ':') {
        return std::nullopt;
    }
    return i;
}

std::vector<ScriptArgument> scriptArguments(std::span<const std::string> args) {
    std::vector<ScriptArgument> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone hyphen names nothing, so it counts as a value.
        if (!startsWithDash(arg) || arg.size() == 1) {
            out.push_back({std::nullopt, arg});
            continue;
        }
        const std::string_view rest = withoutDash(arg);
        if (const auto colon = nameColon(arg)) {
            std::string name(rest.substr(0, *colon));
            // For "Title:Call" the colon is at 5 and the size is 10, so the value starts at 6; for
            // "Title:" 5 + 1 equals the size and no value is attached.
            if (*colon + 1 == rest.size()) {
                // "-Name:" takes the next argument as its value, whatever it looks like.
                if (i + 1 < args.size()) {
                    out.push_back({std::move(name), args[++i]});
                } else {
                    out.push_back({std::move(name), std::nullopt});
                }
            } else {
                out.push_back({std::move(name), std::string(rest.substr(*colon + 1))});
            }
            continue;
        }
        // Without a colon it is still open whether a value follows; helperCommandOf() decides that
        // from the next entry.
        out.push_back({std::string(rest), std::nullopt});
    }
    return out;
}

}  // namespace

std::expected<HelperCommand, std::string> helperCommandOf(const ProcessLaunch& powershell) {
    HelperCommand command;
    const auto& args = powershell.args;
    std::size_t file = 0;
    while (file < args.size() && !equalsIgnoringCase(args[file], "-File")) {
        ++file;
    }
    // Holds both when -File is absent (file equals the size) and when it is the last argument.
    // Past this point file + 2 is at most the size, so the subspan below is valid even if empty.
    if (file + 1 >= args.size()) {
        return std::unexpected(std::string("The -File parameter requires an argument."));
    }
    command.script = args[file + 1];

    // The script's parameters in their positions; a name may be shortened to any unambiguous
    // start, in any letter case.
    struct Parameter {
        std::string_view name;
        std::string* value;
        bool bound = false;
    };
    // This order is the one in which positional values are handed out. The pointers lead into
    // command, so a parameter left unbound keeps its default there.
    std::vector<Parameter> parameters = {{"ProcName", &command.procName},
                                         {"TitlePart", &command.titlePart}};
    std::vector<std::string> positional;
    const auto given = scriptArguments(std::span(args).subspan(file + 2));
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!given[i].name) {
            positional.push_back(*given[i].value);
            continue;
        }
        const std::string& name = *given[i].name;
        std::vector<Parameter*> matches;
        for (Parameter& p : parameters) {
            // So "t" finds TitlePart and "PROC" finds ProcName, while "TitleParts" finds nothing
            // because it is longer than the parameter's name.
            if (lowerCase(p.name).starts_with(lowerCase(name))) {
                matches.push_back(&p);
            }
        }
        if (matches.empty()) {
            return std::unexpected("A parameter cannot be found that matches parameter name '" +
                                   name + "'.");
        }
        if (matches.size() > 1) {
            return std::unexpected("Parameter cannot be processed because the parameter name '" +
                                   name + "' is ambiguous.");
        }
        Parameter& p = *matches.front();
        if (p.bound) {
            return std::unexpected("Cannot bind parameter because parameter '" +
                                   std::string(p.name) + "' is specified more than once.");
        }
        std::optional<std::string> value = given[i].value;
        // Only an entry without a name can serve as the value; ++i consumes it so that it is not
        // bound again by position.
        if (!value && i + 1 < given.size() && !given[i + 1].name) {
            value = given[++i].value;
        }
        if (!value) {
            return std::unexpected("Missing an argument for parameter '" + std::string(p.name) +
                                   "'. Specify a parameter of type 'System.String' and try again.");
        }
        *p.value = std::move(*value);
        p.bound = true;
    }
    // Positional values wait until the named ones are bound: with "Call -ProcName Phone", Phone
    // goes to ProcName and Call to TitlePart, although ProcName comes first in the list.
    for (std::string& value : positional) {
        const auto free = std::find_if(parameters.begin(), parameters.end(),
                                       [](const Parameter& p) { return !p.bound; });
        if (free == parameters.end()) {
            return std::unexpected(
                "A positional parameter cannot be found that accepts argument '" + value + "'.");
        }
        *free->value = std::move(value);
        free->bound = true;
    }
    return command;
}

SimProcessLauncher::SimProcessLauncher(std::shared_ptr<SimPhoneLink> phoneLink,
                                       std::filesystem::path simProgram,
                                       std::filesystem::path relaySocket,
                                       std::unique_ptr<ProcessLauncher> system)
    : phoneLink_(std::move(phoneLink)),
      simProgram_(std::move(simProgram)),
      relaySocket_(std::move(relaySocket)),
      system_(std::move(system)) {}

std::expected<std::shared_ptr<ChildProcess>, Error> SimProcessLauncher::start(
    const ProcessLaunch& invocation) {
    const std::string program = fileNameOf(invocation.program);
    if (equalsIgnoringCase(program, "powershell.exe")) {
        // Checked before the arguments are parsed, so even a malformed command line fails as a
        // missing file.
        if (powerShellMissing_) {
            return std::unexpected(Error{"指定されたファイルが見つかりません。"});
        }
        const auto command = helperCommandOf(invocation);
        if (!command) {
            // PowerShell writes its refusal to standard error (which the program discards) and
            // ends before the script runs.
            return std::make_shared<EndedChild>();
        }
        return system_->start(ProcessLaunch{
            .program = pathToUtf8(simProgram_),
            .args = {"--helper-mode", "--relay", pathToUtf8(relaySocket_), "--script",
                     command->script, "--proc", command->procName, "--title", command->titlePart}});
    }
    // open() is called only when there is exactly one argument; if it returns false, the launch
    // fails just like that of an unknown program.
    if (equalsIgnoringCase(program, "explorer.exe") && invocation.args.size() == 1 &&
        phoneLink_->open(invocation.args.front())) {
        return std::make_shared<EndedChild>();
    }
    return std::unexpected(Error{"指定されたファイルが見つかりません。"});
}

}  // namespace quorvane::sim
