// corvane-pack: builds a content source tree into bundles, the manifest bundle and the
// file list. See docs/content.md.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "Packer.h"
#include "engine/log/Log.h"

// Parses the command line, hands the options to Pack and maps its result to exit status 0 or 1.
// Progress goes to stdout and the error to stderr, so the two can be separated.
int main(int argc, char** argv) {
    CLI::App app{
        "Builds a content source tree into what a package content directory (or a patch "
        "server's release folder) holds: bundles, the manifest bundle \"StreamingAssets\", "
        "\"files.txt\" and, with --confuse, \"confuse.txt\"."};
    pack::Options options;
    std::string source, out;
    app.add_option("--source", source, "content source folder")->required();
    app.add_option("--out", out, "output folder (created; an earlier build in it is replaced)")
        ->required();
    app.add_option("--content-version", options.contentVersion,
                   "content version written on the first line of files.txt")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // For CLI11 an empty string from a validator means the text is accepted; any other
                // string is the error shown.
                return text.starts_with("-") ? std::string("must not be negative") : std::string();
            },
            "N >= 0"));
    app.add_flag("--confuse", options.confuse,
                 "store bundles under mapped names and write confuse.txt (package copy only)");
    // Returns from main on a parse error or a help request, so the lines below run only with the
    // required options present.
    CLI11_PARSE(app, argc, argv);

    options.source = source;
    options.out = out;
    options.progress = [](size_t index, size_t total, const std::string& name) {
        std::printf("[%zu/%zu] %s\n", index, total, name.c_str());
        // Stdout is usually block buffered when piped; flushing shows each step as it begins.
        std::fflush(stdout);
    };
    // Load errors are reported once, below, with the file they concern.
    engine::log::SetEnabled(false);
    std::string error;
    if (!pack::Pack(options, error)) {
        std::fprintf(stderr, "corvane-pack: error: %s\n", error.c_str());
        return 1;
    }
    std::printf("corvane-pack: wrote %s\n", out.c_str());
    return 0;
}
