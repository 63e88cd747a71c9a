#include "testsupport/SelfSignedCertificate.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace lindora::test {

SelfSignedCertificate::SelfSignedCertificate()
{
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting a minute in the past keeps the certificate valid for a verifier whose clock is
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    // Several certificates of one process must not share a file.
    static std::atomic<int> counter{0};
    // Example: the third certificate of process 4242 is lindora-http-ca-4242-2.pem, and its key is
    // lindora-http-ca-4242-2.key.
    pemPath = std::filesystem::temp_directory_path() /
              ("lindora-http-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    FILE* f = std::fopen(pemPath.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);

    keyPemPath = pemPath;
    keyPemPath.replace_extension(".key");
    // The key file is created with mode 0600 by open, so it is readable by the owner only from the
    // moment it exists.
    const int fd = ::open(keyPemPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (FILE* k = fd >= 0 ? ::fdopen(fd, "w") : nullptr) {
        PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(k);
    }
}

SelfSignedCertificate::~SelfSignedCertificate()
{
    std::filesystem::remove(pemPath);
    std::filesystem::remove(keyPemPath);
    X509_free(cert);
    EVP_PKEY_free(key);
}

} // namespace lindora::test
