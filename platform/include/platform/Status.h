#pragma once
#include <string>

namespace platform {

// The result of a platform operation. The code is the platform's own error
// number (errno on Linux, GetLastError on Windows); 0 means success.
class Status {
public:
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Failure(int code) { return Status(code == 0 ? -1 : code); }

    explicit operator bool() const { return m_nCode == 0; }
    int Code() const { return m_nCode; }
    // A human-readable description of the failure, in the platform's words.
    std::string Describe() const;

private:
    explicit Status(int code) : m_nCode(code) {}
    int m_nCode = 0;
};

} // namespace platform
