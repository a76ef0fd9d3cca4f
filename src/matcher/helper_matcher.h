#pragma once

#include "matcher.h"

#include <memory>
#include <string>

// Windows only: the comparison of a library this program cannot load, done by the helper
// program brevast-comparador.exe (comparador.h) in a process of its own, started at the first
// use. Anything that goes wrong with the helper (it is missing, cannot load the library, or
// ends) makes the comparison unavailable, never a verdict.
namespace brevast::matcher {

class HelperMatcher : public Matcher {
public:
    HelperMatcher(std::string helper, std::string library);
    ~HelperMatcher() override;
    HelperMatcher(const HelperMatcher&) = delete;
    HelperMatcher& operator=(const HelperMatcher&) = delete;

    // Starts the helper at the first call; false from then on once the helper failed.
    bool available() override;
    int AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                 int threshold) override;

private:
    struct Process;
    std::string m_helper;
    std::string m_library;
    std::unique_ptr<Process> m_process;
    bool m_tried = false;
};

} // namespace brevast::matcher
