#pragma once

#include <filesystem>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace lindora::test {

// A self-signed certificate for 127.0.0.1 with its key, also written as PEM so
// that it can serve as a CA bundle (SetHttpCaBundle). For HTTPS test servers
// (httplib::SSLServer takes cert and key; a service program the two files).
struct SelfSignedCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::filesystem::path pemPath;
    std::filesystem::path keyPemPath; // readable by the owner only

    SelfSignedCertificate();
    ~SelfSignedCertificate();
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;
};

} // namespace lindora::test
