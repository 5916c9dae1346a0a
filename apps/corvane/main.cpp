// The Corvane player.
//   corvane run [flags]       the full boot of the application
//   corvane lua DIR [flags]   the script sandbox
//   corvane api               the script API reference, from the registration code
#include <CLI/CLI.hpp>

#include "apps/corvane/Api.h"
#include "apps/corvane/Options.h"
#include "apps/corvane/Run.h"
#include "apps/corvane/Sandbox.h"

// Parses the command line, applies the shared options, hands control to the chosen subcommand and
// returns its status as the process exit code.
int main(int argc, char** argv) {
    CLI::App app{"Corvane: native host of a Lua-scripted mobile game"};
    app.require_subcommand(1);

    // Bound to both run and lua; exactly one subcommand is accepted, so only one of them fills it.
    corvane_app::CommonOptions options;
    corvane_app::RunOptions runOptions;
    CLI::App* run = app.add_subcommand(
        "run",
        "The full boot: the start-up component, the managers, the script bundles extracted "
        "from the package content (--content-dir) into the per-install directory, then the "
        "main script; frames run until --frames N or until the scripts end the run");
    corvane_app::AddCommonOptions(*run, options);
    corvane_app::AddRunOptions(*run, runOptions);

    std::string dir;
    CLI::App* lua = app.add_subcommand(
        "lua",
        "Script sandbox: the facade and the script host alone, loose scripts from DIR, "
        "Main.lua and its Main, then frames with the looper attached");
    lua->add_option("DIR", dir, "Folder holding Main.lua")->required();
    corvane_app::AddCommonOptions(*lua, options);

    CLI::App* api = app.add_subcommand(
        "api", "Print the script API reference (Markdown) produced from the registration code");

    // Returns from main on a parse error, and also for --help, which exits with 0.
    CLI11_PARSE(app, argc, argv);

    // Handled before the platform setup because api takes none of the common options.
    if (api->parsed()) {
        return corvane_app::PrintApiReference();
    }

    // Must precede RunGame, which reads its content directory from the platform settings filled
    // here, not from options.
    if (!corvane_app::ApplyCommonOptions(options)) {
        return 2;
    }
    int status = 2;
    if (run->parsed()) {
        status = corvane_app::RunGame(runOptions, options);
    } else if (lua->parsed()) {
        status = corvane_app::RunSandbox(dir, options);
    }
    // Reached on failed runs too, since the status is kept rather than returned at once; a
    // script's os.exit skips it.
    corvane_app::ReleaseCommonOptions();
    return status;
}
