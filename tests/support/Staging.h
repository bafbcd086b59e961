#pragma once

// A folder that another user can enter, for the tests that run programs of the build tree as
// that user (nobody, through setpriv or the launcher). The build tree may lie where nobody
// cannot look (root's 0700 home, a user's own), so what such a test runs is copied here first,
// each file at its path relative to the build tree: the build tree's run paths are relative to
// the program ($ORIGIN), so a staged program finds the staged libraries.
//
// The folder's path is fixed when the tree is configured (KX_TEST_STAGE_ROOT, one per build
// tree), since the launcher's test builds have their configuration and log socket compiled in
// below it. It is made afresh by the test (whatever a killed run left there goes first) and
// removed when the test ends, failed or not.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kxtest {

class Stage
{
public:
    // `name` is the test's own folder under the stage root.
    explicit Stage(const std::string& name)
        : m_root(KX_TEST_STAGE_ROOT), m_folder(m_root + "/" + name)
    {
    }
    ~Stage() { remove(); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Makes the folder anew: empty string, or what went wrong in one line.
    std::string make()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        // Another test of this tree removes the root when it leaves last: try again then.
        for (int attempt = 0;; ++attempt) {
            // The stage root lies in a folder every user can write to: it must be this user's
            // own folder, not a link or another user's folder planted under its name.
            if (mkdir(m_root.c_str(), 0755) != 0 && errno != EEXIST)
                return "cannot make " + m_root + ": " + std::strerror(errno);
            struct stat info
            {
            };
            if (lstat(m_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != geteuid() || (info.st_mode & 022) != 0)
                return m_root +
                       " is not a folder of this user's that only it can write to; remove it";
            chmod(m_root.c_str(), 0755);
            fs::remove_all(m_folder, error);
            if (mkdir(m_folder.c_str(), 0755) == 0)
                break;
            if (errno != ENOENT || attempt == 3)
                return "cannot make " + m_folder + ": " + std::strerror(errno);
        }
        chmod(m_folder.c_str(), 0755); // whatever the umask
        m_made = true;
        return {};
    }

    // Copies a file of the build tree (absolute path) to its place in the stage, mode kept and
    // readable by all, links copied as links; returns the staged path. What could not be copied
    // is said by faults().
    std::string put(const std::string& built)
    {
        namespace fs = std::filesystem;
        const fs::path relative = fs::path(built).lexically_relative(KX_TEST_BUILD_DIR);
        const fs::path target = fs::path(m_folder) / relative;
        makeFolders(target.parent_path());
        std::error_code error;
        fs::remove(target, error);
        if (fs::is_symlink(built))
            fs::copy_symlink(built, target, error);
        else
            fs::copy_file(built, target, error);
        if (error)
            m_copyFaults += "cannot stage " + built + ": " + error.message() + "; ";
        if (!fs::is_symlink(target))
            chmod(target.c_str(),
                  (fs::status(built).permissions() & fs::perms::owner_exec) != fs::perms::none
                      ? 0755
                      : 0644);
        return target.string();
    }

    // A library and the links that name it (libx.so.1 -> libx.so.1.0.0), from its folder.
    void putLibrary(const std::string& built)
    {
        namespace fs = std::filesystem;
        const fs::path path(built);
        const std::string stem =
            path.filename().string().substr(0, path.filename().string().find(".so") + 3);
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            if (entry.path().filename().string().rfind(stem, 0) == 0)
                put(entry.path().string());
    }

    // The staged place of a path of the build tree, or of a path below the stage.
    std::string at(const std::string& built) const
    {
        namespace fs = std::filesystem;
        const fs::path relative = fs::path(built).lexically_relative(KX_TEST_BUILD_DIR);
        if (!relative.empty() && *relative.begin() != "..")
            return (fs::path(m_folder) / relative).string();
        return m_folder + "/" + built;
    }

    // Makes the folders of `path` below the stage, each 0755.
    void makeFolders(const std::filesystem::path& path)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::create_directories(path, error);
        for (fs::path p = path; p.string().size() > m_folder.size(); p = p.parent_path())
            chmod(p.c_str(), 0755);
    }

    const std::string& path() const { return m_folder; }
    const std::string& faults() const { return m_copyFaults; }

    void remove()
    {
        if (!m_made)
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        rmdir(m_root.c_str()); // only when no other test's folder is left in it
        m_made = false;
    }

private:
    std::string m_root, m_folder;
    std::string m_copyFaults;
    bool m_made = false;
};

} // namespace kxtest
