// The Corvane player.
//   corvane lua DIR [flags]   the script sandbox
#include <CLI/CLI.hpp>

#include "apps/corvane/Options.h"
#include "apps/corvane/Sandbox.h"

int main(int argc, char** argv) {
    CLI::App app{"Corvane: native host of a Lua-scripted mobile game"};
    app.require_subcommand(1);

    corvane_app::CommonOptions options;
    std::string dir;
    CLI::App* lua = app.add_subcommand(
        "lua",
        "Script sandbox: the facade and the script host alone, loose scripts from DIR, "
        "Main.lua and its Main, then frames with the looper attached");
    lua->add_option("DIR", dir, "Folder holding Main.lua")->required();
    corvane_app::AddCommonOptions(*lua, options);

    CLI11_PARSE(app, argc, argv);

    if (!corvane_app::ApplyCommonOptions(options)) {
        return 2;
    }
    if (lua->parsed()) {
        return corvane_app::RunSandbox(dir, options);
    }
    return 2;
}
