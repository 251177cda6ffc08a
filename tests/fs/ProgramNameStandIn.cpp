// A stand-in main application for the path tests: writes the name it was
// started under (its argv[0]) into "started" in the folder it was started
// from, so a test sees both which file ran and what it was told it is.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int, char** argv)
{
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    {
        std::ofstream(folder / "started.part") << argv[0];
    }
    std::filesystem::rename(folder / "started.part", folder / "started");
    return 0;
}
