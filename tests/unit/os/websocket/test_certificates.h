#pragma once
// Test certificates made at test time with OpenSSL: a CA and a server certificate it signs,
// written as PEM files into a fresh temporary folder that is removed again.

#include <filesystem>
#include <string>

namespace vorelix::os::tests {

class TestCertificates {
  public:
    // `serverNames` is the server certificate's subjectAltName, e.g. "IP:127.0.0.1,DNS:localhost".
    explicit TestCertificates(const std::string& server_names);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::filesystem::path& caFile() const { return caFile_; }
    const std::filesystem::path& chainFile() const { return chainFile_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    std::filesystem::path chainFile_;
    std::filesystem::path keyFile_;
};

}  // namespace vorelix::os::tests
