// The floor for an up-to-date check: a walk of the source tree that makes
// the two file-status calls of each entry (the entry in its folder, the same
// name in the target folder) and nothing else — no status line, no paths
// built, no comparison beyond descending into folders. With workers, each
// folder's calls go to the file layer's own pool (StatPool), taken back by
// the walk where no worker has started them, as the mirroring's prefetch
// does; without, the walk makes them one after the other.
//
//   meronval-bench-bare SOURCE TARGET
//   meronval-bench-bare --workers      prints the machine's number of workers
//
// Environment: MERONVAL_BENCH_STAT_WORKERS=N workers (0: none); without it,
// as many as the file layer chooses for this machine.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "StatPool.h"
#include "StatPrefetchSettings.h"

namespace {

using platform::linux_os::StatPool;
using platform::linux_os::StatTask;
using platform::linux_os::StatTaskOwner;

std::uint64_t g_nEntries = 0;

void Walk(const std::string& source, const std::string& target, StatPool* pool)
{
    DIR* dir = ::opendir(source.c_str());
    if (dir == nullptr)
        return;
    const int targetFd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const std::size_t count = names.size();
    const auto tasks = std::make_unique<StatTask[]>(2 * count);
    StatTaskOwner owner;
    std::vector<StatPool::Handout> handed;
    for (std::size_t i = 0; i < count; ++i) {
        tasks[2 * i].dirFd = ::dirfd(dir);
        tasks[2 * i + 1].dirFd = targetFd;
        tasks[2 * i].name = tasks[2 * i + 1].name = names[i].c_str();
        handed.push_back({&tasks[2 * i], &owner});
        handed.push_back({&tasks[2 * i + 1], &owner});
    }
    if (pool != nullptr)
        pool->Submit(handed.data(), handed.size());
    for (std::size_t i = 0; i < 2 * count; ++i) {
        if (pool == nullptr || !StatPool::Claim(tasks[i]))
            StatPool::Run(tasks[i]);
        ++g_nEntries;
        if (i % 2 == 1 && tasks[i - 1].error == 0 && S_ISDIR(tasks[i - 1].st.st_mode))
            Walk(source + "/" + names[i / 2], target + "/" + names[i / 2], pool);
    }
    if (pool != nullptr)
        pool->Forget(owner);
    if (targetFd >= 0)
        ::close(targetFd);
    ::closedir(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--workers") {
        std::printf("%u\n", platform::linux_os::CurrentStatPrefetchSettings().nWorkers);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: meronval-bench-bare SOURCE TARGET\n");
        return 2;
    }
    unsigned workers = platform::linux_os::CurrentStatPrefetchSettings().nWorkers;
    if (const char* value = std::getenv("MERONVAL_BENCH_STAT_WORKERS"); value && *value)
        workers = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    Walk(argv[1], argv[2], StatPool::Get(workers));
    return g_nEntries > 0 ? 0 : 1;
}
