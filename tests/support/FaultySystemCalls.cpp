/*
 * Keeps running counts of the calls that pass through the hooks and answers each with 0 or an
 * errno, having perhaps lowered its byte count first. The public methods only store rules; Decide
 * reads them on each call, so a fault takes effect from the next call on. Order decides between
 * faults: uncounted refusals come first, then counting, rules by call number, rules for one file's
 * copy, the general write limit, listing faults and last the refused folder.
 */
#include "FaultySystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace fault_testing {

namespace {

bool IsTmpfile(int flags)
{
    // O_TMPFILE contains the O_DIRECTORY bit, so a plain nonzero test would also match the opening
    // of a folder.
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// O_TMPFILE names the folder itself, O_CREAT an entry of it: either way the
// change is in that folder.
bool Creates(int flags)
{
    return (flags & O_CREAT) != 0 || IsTmpfile(flags);
}

std::string ParentOf(const std::string& path)
{
    // "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

FaultySystemCalls::FaultySystemCalls() : m_hooks([this](CallSite& site) { return Decide(site); }) {}

void FaultySystemCalls::FailNth(Call call, int nth, int error)
{
    // Stored as an absolute call number: with 3 calls counted, nth 1 fires at call 4. nth starts
    // at 1, since a stored 0 means every call.
    m_rules.push_back({call, Count(call) + nth, error});
}

void FaultySystemCalls::FailAlways(Call call, int error)
{
    m_rules.push_back({call, 0, error});
}

void FaultySystemCalls::FailInCopy(const std::string& file, Call call, int nth, int error)
{
    // error must not be 0 here, because that marks a row as a byte limit.
    m_copyRules.push_back({file, call, nth, error, 0});
}

void FaultySystemCalls::LimitInCopy(const std::string& file, Call call, int nth, std::size_t maxBytes)
{
    m_copyRules.push_back({file, call, nth, 0, maxBytes});
}

void FaultySystemCalls::RefuseChangesIn(const std::string& folder)
{
    // The folder must exist already. It is kept by device and inode, so a link or another spelling
    // still matches; a second call replaces the first folder.
    struct stat st {};
    if (Real().fstatat(AT_FDCWD, folder.c_str(), &st, 0) != 0)
        std::abort();
    m_refusedFolder = std::make_pair(st.st_dev, st.st_ino);
}

void FaultySystemCalls::FailListingRead(const std::string& folder, int nth, int error)
{
    m_listingFaults.push_back({folder, nth, error});
}

int FaultySystemCalls::Count(Call call) const
{
    const auto it = m_counts.find(call);
    return it == m_counts.end() ? 0 : it->second;
}

int FaultySystemCalls::ChangingCalls() const
{
    int total = 0;
    for (Call c : {Call::Mkdir, Call::CopyFileRange, Call::Write, Call::Fchmod, Call::Futimens,
                   Call::Linkat, Call::Renameat, Call::Renameat2, Call::Unlinkat, Call::Openat})
        total += Count(c);
    return total;
}

int FaultySystemCalls::Decide(CallSite& site)
{
    if ((site.call == Call::Open || site.call == Call::Openat) && IsTmpfile(site.flags) && m_bNoTmpfile)
        return EOPNOTSUPP;
    if (site.call == Call::CopyFileRange && m_bNoCopyRange)
        return EXDEV;
    if (site.call == Call::Fchmod && m_beforeFchmod)
        m_beforeFchmod(site.fd);

    // Counted before the rules are read, so the first call is number 1 and a call that is made to
    // fail counts too.
    const int n = ++m_counts[site.call];
    // Counted within its copy (SeamHooks tells which), whichever thread
    // makes the call.
    const int nInCopy = site.copying.empty() ? 0 : ++m_countsInCopy[{site.copyId, site.call}];
    for (const Rule& rule : m_rules) {
        if (rule.call == site.call && (rule.at == 0 || rule.at == n))
            return Injecting(rule.error);
    }
    if (nInCopy != 0) {
        if (const int error = DecideInCopy(site, nInCopy))
            return error;
    }
    // Applied after any limit of the copy, and the smaller wins: 10 bytes cut to 6 there and
    // limited to 4 here become 4.
    if (site.call == Call::Write && m_nMaxWrite != 0)
        Limit(site, m_nMaxWrite);
    if (site.call == Call::Readdir) {
        for (const ListingFault& fault : m_listingFaults) {
            if (fault.folder == site.path && fault.nth == site.nthInListing)
                return Injecting(fault.error);
        }
    }
    if (RefusesChange(site))
        return Injecting(EACCES);
    return 0;
}

int FaultySystemCalls::DecideInCopy(CallSite& site, int nthInCopy)
{
    int error = 0;
    for (const CopyRule& rule : m_copyRules) {
        if (rule.call != site.call || rule.file != site.copying || (rule.nth != 0 && rule.nth != nthInCopy))
            continue;
        // The first error found is kept, and it outweighs any limit, whichever was added first.
        if (rule.error != 0 && error == 0)
            error = rule.error;
        else if (rule.error == 0 && site.count)
            Limit(site, rule.maxBytes);
    }
    return error ? Injecting(error) : 0;
}

void FaultySystemCalls::Limit(CallSite& site, std::size_t maxBytes)
{
    if (*site.count > maxBytes) {
        *site.count = maxBytes;
        ++m_nShortened;
    }
}

int FaultySystemCalls::Injecting(int error)
{
    ++m_nInjected;
    return error;
}

bool FaultySystemCalls::RefusesChange(const CallSite& site) const
{
    // The two helpers below dereference m_refusedFolder, so this test has to come first.
    if (!m_refusedFolder)
        return false;
    switch (site.call) {
    case Call::Open:
        return Creates(site.flags) && IsRefusedParentOf(site.path);
    case Call::Openat:
        return Creates(site.flags) && IsRefusedFolder(site.fd);
    case Call::Mkdir:
        return IsRefusedParentOf(site.path);
    case Call::Linkat:
    case Call::Unlinkat:
        return IsRefusedFolder(site.fd);
    case Call::Renameat:
    case Call::Renameat2:
        // A rename changes both folders, so either end is enough.
        return IsRefusedFolder(site.fromFd) || IsRefusedFolder(site.fd);
    default:
        return false;
    }
}

bool FaultySystemCalls::IsRefusedFolder(int dirFd) const
{
    struct stat st {};
    // If fstat fails, as on a bad descriptor, the call is not refused here.
    return Real().fstat(dirFd, &st) == 0 && std::make_pair(st.st_dev, st.st_ino) == *m_refusedFolder;
}

bool FaultySystemCalls::IsRefusedParentOf(const std::string& path) const
{
    struct stat st {};
    return Real().fstatat(AT_FDCWD, ParentOf(path).c_str(), &st, 0) == 0 &&
           std::make_pair(st.st_dev, st.st_ino) == *m_refusedFolder;
}

} // namespace fault_testing
