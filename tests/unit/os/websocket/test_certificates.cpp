#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vorelix::os::tests {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate step failed: ") + what);
    }
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

CertPtr NewCertificate(EVP_PKEY* key, const char* common_name, long serial) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

void WritePem(const std::filesystem::path& path, const std::vector<X509*>& certs, EVP_PKEY* key) {
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    Check(bio != nullptr, "BIO_new_file");
    for (X509* cert : certs) {
        Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    }
    if (key != nullptr) {
        Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "PEM_write_bio_PrivateKey");
    }
}

}  // namespace

TestCertificates::TestCertificates(const std::string& server_names) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorelix-certs-XXXXXX");
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    folder_ = pattern;
    caFile_ = folder_ / "ca.pem";
    chainFile_ = folder_ / "server-chain.pem";
    keyFile_ = folder_ / "server-key.pem";

    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    Check(caKey && serverKey, "EVP_EC_gen");
    CertPtr ca = NewCertificate(caKey.get(), "vorelix test CA", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "X509_sign");

    CertPtr server = NewCertificate(serverKey.get(), "vorelix test server", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, server_names.c_str());
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "X509_sign");

    WritePem(caFile_, {ca.get()}, nullptr);
    WritePem(chainFile_, {server.get(), ca.get()}, nullptr);
    WritePem(keyFile_, {}, serverKey.get());
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace vorelix::os::tests
