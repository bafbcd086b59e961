#pragma once

// A folder of a test's own under /tmp, for what other processes of the test reach (sockets,
// configuration files).

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace servicetest {

// A folder of the test's own, /tmp/kx-enc8d-test-<pid>-XXXXXX, removed when the object goes.
// Folders a killed run left (their pid gone) are removed by the next one.
class TestFolder
{
public:
    TestFolder()
    {
        removeLeftovers();
        std::string pattern = "/tmp/kx-enc8d-test-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TestFolder()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    static void removeLeftovers()
    {
        const std::string prefix = "kx-enc8d-test-";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }
    std::string m_path;
};

} // namespace servicetest
