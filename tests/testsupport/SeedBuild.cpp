/*
 * Runs shell commands through popen with stderr merged into stdout, and returns their exit status
 * together with all their output. Tests use it to check for node and to run the seed builder over
 * package files written into a temporary folder.
 */
#include "testsupport/SeedBuild.h"

#include <cstdio>
#include <sys/wait.h>

namespace lindora::test {

namespace {

SeedBuild runCommand(const std::string& command)
{
    SeedBuild build;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        // If popen fails, status stays -1 and output stays empty.
        return build;
    }
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) {
        build.output += buffer;
    }
    const int status = pclose(pipe);
    // A command killed by a signal also gives -1.
    build.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return build;
}

} // namespace

bool NodeIsInstalled()
{
    return runCommand("node --version").status == 0;
}

void WriteSeedPackages(const TempDir& dir, std::string_view allJs, std::string_view frequencies)
{
    dir.write("cache/package/data/all.js", allJs);
    dir.write("cache/nodejieba/package/submodules/cppjieba/dict/jieba.dict.utf8", frequencies);
}

SeedBuild RunSeedBuilder(const TempDir& dir, const std::string& out)
{
    return runCommand("node '" LINDORA_SOURCE_DIR "/data/build-terms.mjs' --out '" + out + "' --cache '" +
                      dir.file("cache") + "'");
}

} // namespace lindora::test
