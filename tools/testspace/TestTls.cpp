/*
 * Builds a throwaway certificate authority with OpenSSL and hands its results to Qt as PEM. The
 * constructor makes one self-signed root, and each issue() call signs a fresh key pair with that
 * root's key. Both follow the same order: create the certificate, set the issuer, add extensions,
 * sign. Signing comes last because the signature covers all the rest.
 */
#include "TestTls.h"

#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testspace {

namespace {

// The caller owns the returned key and must release it with EVP_PKEY_free.
EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) {
        throw std::runtime_error("no key");
    }
    return key;
}

QByteArray pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The bytes still belong to the BIO, so they are copied before BIO_free releases them.
    QByteArray pem(data, qsizetype(size));
    BIO_free(bio);
    return pem;
}

QByteArray pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // The null cipher and passphrase arguments leave the key unencrypted, so QSslKey can load it
    // without a passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, qsizetype(size));
    BIO_free(bio);
    return pem;
}

void addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    // The context supplies what some values refer to: "hash" reads the subject's public key, and
    // "keyid:always" reads the issuer's key identifier.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension) {
        throw std::runtime_error("bad extension");
    }
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

X509* newCertificate(const QByteArray& commonName, EVP_PKEY* key, long serial, int notBeforeDays,
                     int notAfterDays) {
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Offsets are in seconds from now: -1 day becomes -86400, so the certificate is already valid
    // when made.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long(notBeforeDays) * 86'400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(notAfterDays) * 86'400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    return certificate;
}

} // namespace

struct TestAuthority::Keys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

TestAuthority::TestAuthority()
    : m_keys(new Keys) {
    m_keys->key = newKey();
    m_keys->certificate = newCertificate("Test authority", m_keys->key, 1, -1, 30);
    // Issuer equal to subject makes this the self-signed root.
    X509_set_issuer_name(m_keys->certificate, X509_get_subject_name(m_keys->certificate));
    addExtension(m_keys->certificate, m_keys->certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_keys->certificate, m_keys->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Leaves copy this identifier into their authority key identifier, so issue() depends on it
    // being here.
    addExtension(m_keys->certificate, m_keys->certificate, NID_subject_key_identifier, "hash");
    X509_sign(m_keys->certificate, m_keys->key, EVP_sha256());
    m_certificate = QSslCertificate(pemOf(m_keys->certificate), QSsl::Pem);
}

TestAuthority::~TestAuthority() {
    X509_free(m_keys->certificate);
    EVP_PKEY_free(m_keys->key);
    delete m_keys;
}

TestAuthority::Issued TestAuthority::issue(const QStringList& names, int notBeforeDays,
                                           int notAfterDays) const {
    // Shared by all authorities in the process; the first leaf gets 101, clear of the root's 1.
    static long serial = 100;
    EVP_PKEY* key = newKey();
    X509* certificate = newCertificate(names.value(0).toUtf8(), key, ++serial, notBeforeDays, notAfterDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(m_keys->certificate));
    QStringList alternatives;
    for (const QString& name : names) {
        alternatives << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
    }
    addExtension(certificate, m_keys->certificate, NID_subject_alt_name, alternatives.join(u',').toUtf8());
    addExtension(certificate, m_keys->certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, m_keys->certificate, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, m_keys->certificate, NID_authority_key_identifier, "keyid:always");
    X509_sign(certificate, m_keys->key, EVP_sha256());
    // The PEM round trip gives Qt its own copies, so the OpenSSL objects can be freed below.
    Issued issued{QSslCertificate(pemOf(certificate), QSsl::Pem), QSslKey(pemOf(key), QSsl::Ec, QSsl::Pem)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return issued;
}

} // namespace testspace
